#include "blocks/Blocks.h"

namespace qxsim {

// The curve transfer is not part of this build yet: a stream or block gets
// no curve entries.
void GetHeatCurves(IResultSet&, const std::string&, const std::string&) {}

}  // namespace qxsim

#include "blocks/Blocks.h"
#include "transfer/Log.h"

namespace qxsim {

// Not part of this build yet: the block gets no entries of its own.
void GetFlashResults(SimObjectRef&, IResultSet&) { WriteLog("GetFlashResults is not part of this build"); }

}  // namespace qxsim

#include "streams/Stream.h"
#include "transfer/Log.h"

namespace qxsim {

// Not part of this build yet: the stream gets no entries from this transfer.
void WriteTwoLiquidProperties(const std::string&, SimObjectRef&, IStreamResultSet&) { WriteLog("WriteTwoLiquidProperties is not part of this build"); }

}  // namespace qxsim

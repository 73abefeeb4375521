#include "streams/Stream.h"
#include "transfer/Log.h"

namespace qxsim {

// Not part of this build yet: the stream gets no entries from this transfer.
void WriteHydrocarbonWaterProperties(const std::string&, SimObjectRef&, IStreamResultSet&) { WriteLog("WriteHydrocarbonWaterProperties is not part of this build"); }

}  // namespace qxsim

#include "streams/Stream.h"
#include "transfer/Log.h"

namespace qxsim {

// Not part of this build yet: the stream gets no entries from this transfer.
void WriteRefineryProperties(SimObjectRef&, IStreamResultSet&) { WriteLog("WriteRefineryProperties is not part of this build"); }

}  // namespace qxsim

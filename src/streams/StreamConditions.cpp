#include "streams/Stream.h"
#include "transfer/Log.h"

namespace qxsim {

// Not part of this build yet: the stream gets no entries from this transfer.
void WriteStreamConditions(SimObjectRef&, IStreamResultSet&) { WriteLog("WriteStreamConditions is not part of this build"); }

}  // namespace qxsim

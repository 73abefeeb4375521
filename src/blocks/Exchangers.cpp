#include "blocks/Blocks.h"
#include "transfer/Log.h"

namespace qxsim {

// Not part of this build yet: the block gets no entries of its own.
void GetHxResults(SimObjectRef&, IResultSet&) { WriteLog("GetHxResults is not part of this build"); }

// Not part of this build yet: the block gets no entries of its own.
void GetLngHxResults(SimObjectRef&, IResultSet&) { WriteLog("GetLngHxResults is not part of this build"); }

// Not part of this build yet: the block gets no entries of its own.
void GetHxRigResults(SimObjectRef&, IResultSet&) { WriteLog("GetHxRigResults is not part of this build"); }

}  // namespace qxsim

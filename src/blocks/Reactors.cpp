#include "blocks/Blocks.h"
#include "transfer/Log.h"

namespace qxsim {

// Not part of this build yet: the block gets no entries of its own.
void GetPlugReactorResults(SimObjectRef&, IResultSet&) { WriteLog("GetPlugReactorResults is not part of this build"); }

// Not part of this build yet: the block gets no entries of its own.
void GetConReactorResults(SimObjectRef&, IResultSet&) { WriteLog("GetConReactorResults is not part of this build"); }

// Not part of this build yet: the block gets no entries of its own.
void GetEquReactorResults(SimObjectRef&, IResultSet&) { WriteLog("GetEquReactorResults is not part of this build"); }

// Not part of this build yet: the block gets no entries of its own.
void GetGibbsReactorResults(SimObjectRef&, IResultSet&) { WriteLog("GetGibbsReactorResults is not part of this build"); }

}  // namespace qxsim

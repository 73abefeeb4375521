#pragma once
// The block transfers: each receives the activated simulator object and the
// block result set and only adds entries. The column routine also takes the
// block identifier, so every routine has that shape here.
#include <string>

#include "interfaces/HostLibrary.h"
#include "transfer/Utilities.h"

namespace qxsim {

using BlockRoutine = void (*)(const std::string& blockId, SimObjectRef& object,
                              IResultSet& resultSet);

// Heating and cooling curves of a stream or block ("STREAM" or "BLOCK").
void GetHeatCurves(IResultSet& resultSet, const std::string& objectId, const std::string& kind);

}  // namespace qxsim

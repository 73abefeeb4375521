#pragma once
// The block transfers: each receives the activated simulator object and the
// block result set and only adds entries. The column routine takes the block
// identifier in front of the usual two arguments; BlockRoutine gives every
// routine that shape so the dispatch table holds them all.
#include <string>

#include "interfaces/HostLibrary.h"
#include "transfer/Utilities.h"

namespace qxsim {

using BlockRoutine = void (*)(const std::string& blockId, SimObjectRef& object,
                              IResultSet& resultSet);

void GetFlashResults(SimObjectRef& object, IResultSet& resultSet);
void GetPumpResults(SimObjectRef& object, IResultSet& resultSet);
void GetValveResults(SimObjectRef& object, IResultSet& resultSet);
void GetMixerResults(SimObjectRef& object, IResultSet& resultSet);
void GetSplitterResults(SimObjectRef& object, IResultSet& resultSet);
void GetPipeResults(SimObjectRef& object, IResultSet& resultSet);
void GetExpanderResults(SimObjectRef& object, IResultSet& resultSet);
void GetCompressorResults(SimObjectRef& object, IResultSet& resultSet);
void GetHxResults(SimObjectRef& object, IResultSet& resultSet);
void GetLngHxResults(SimObjectRef& object, IResultSet& resultSet);
void GetHxRigResults(SimObjectRef& object, IResultSet& resultSet);
void GetColumnResults(const std::string& blockId, SimObjectRef& object, IResultSet& resultSet);
void GetPlugReactorResults(SimObjectRef& object, IResultSet& resultSet);
void GetConReactorResults(SimObjectRef& object, IResultSet& resultSet);
void GetEquReactorResults(SimObjectRef& object, IResultSet& resultSet);
void GetGibbsReactorResults(SimObjectRef& object, IResultSet& resultSet);

// Heating and cooling curves of a stream or block (kind "STREAM" or "BLOCK").
void GetHeatCurves(IResultSet& resultSet, const std::string& objectId, const std::string& kind);

}  // namespace qxsim

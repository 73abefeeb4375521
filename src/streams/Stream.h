#pragma once
// The stream transfer: all results of one stream. GetStreamResults runs the
// class transfers in a fixed order over one object reference and one result
// set; the transfers share the stream state of the thread context.
//
// Wherever a stream formula uses a value a writer handed back, or the stream
// state stores one, a missing value (PresentNumber gives none) counts as 0:
// the simulator's marker is no quantity, and used as one it would turn an
// unread weight or rate into results like "-3.5E+39" that the host maps as
// real values.
#include <memory>
#include <string>

#include "interfaces/HostLibrary.h"
#include "transfer/AttributeWriters.h"
#include "transfer/Context.h"

namespace qxsim {

// Never none; called with a non-empty identifier while a run is open.
std::shared_ptr<IStreamResultSet> GetStreamResults(const std::string& streamId);

void EnsureStreamProperties(const std::string& streamId);
bool HasTwoLiquidMethod(const std::string& streamId);
void WriteStreamName(SimObjectRef& object, IStreamResultSet& resultSet);
// The liquid totals from the rates the state holds.
void WriteLiquidRates(const std::string& streamId, SimObjectRef& object,
                      IStreamResultSet& resultSet, const StreamState& state);

// Class transfers, each given the current object and the result set. Those
// that store rates and phase data for later transfers, or compute with what
// earlier ones stored, are given the stream state of the request.
void WriteStreamConditions(SimObjectRef& object, IStreamResultSet& resultSet,
                           StreamState& state);
void WriteBulkAndPhaseProperties(SimObjectRef& object, IStreamResultSet& resultSet,
                                 StreamState& state);
void WriteHydrocarbonWaterProperties(const std::string& streamId, SimObjectRef& object,
                                     IStreamResultSet& resultSet, StreamState& state);
void WriteStreamCompositions(const std::string& streamId, SimObjectRef& object,
                             IStreamResultSet& resultSet, const StreamState& state);
void WriteTwoLiquidProperties(const std::string& streamId, SimObjectRef& object,
                              IStreamResultSet& resultSet);
void WriteRefineryProperties(SimObjectRef& object, IStreamResultSet& resultSet);

}  // namespace qxsim

// Assembly of one stream's results: the class transfers in their fixed
// order over one object reference and one result set, the liquid totals,
// the curves, and the listing of everything into the log.
#include "streams/Stream.h"

#include "curves/HeatCurves.h"
#include "platform/AutomationError.h"
#include "platform/ClassRegistry.h"
#include "streams/StreamListing.h"
#include "streams/StreamRows.h"
#include "transfer/Context.h"
#include "transfer/Log.h"

namespace qxsim {

namespace {

ISimDatabase& Database(std::shared_ptr<ISimDatabase>& holder, const char* call) {
  holder = CurrentReader().Database();
  return deref(holder, call);
}

}  // namespace

// Every entry in one visit of the set (a stream with its curves holds
// thousands), each line logged from its parts.
void ListStreamResults(const std::string& streamId, const IStreamResultSet& results) {
  WriteLog(" Results for Stream " + streamId + " <<<");
  results.ForEachEntry([](const ResultTexts& e) {
    if (e.qualifier.empty()) WriteLog({"    ", e.name, " = ", e.value, "(", e.units, ")"});
    else WriteLog({"    ", e.name, "(", e.qualifier, ") = ", e.value, "(", e.units, ")"});
  });
}

std::shared_ptr<IStreamResultSet> GetStreamResults(const std::string& streamId) {
  ThreadContext& ctx = Context();
  ctx.currentObjectId = streamId;
  ctx.stream = StreamState{};
  StreamState& state = ctx.stream;
  WriteLog(" GetStreamResults for " + streamId);

  EnsureStreamProperties(streamId);
  if (HasTwoLiquidMethod(streamId)) {
    state.phaseMode = StreamState::kTwoLiquidMethod;
    state.liquidPrefix = "Liq";
  }

  auto results = createObjectAs<IStreamResultSet>(progid::kStreamResultSet);
  IStreamResultSet& rs = *results;
  SimObjectRef object;

  if (ClassHasResults(streamId, "StreamIn", object)) WriteStreamName(object, rs);
  const bool hasConditions = ClassHasResults(streamId, "Stream", object);
  if (hasConditions) WriteStreamConditions(object, rs, state);
  const bool hasBulk = ClassHasResults(streamId, "SrBulkProp", object);
  if (hasBulk) WriteBulkAndPhaseProperties(object, rs, state);
  if (ClassHasResults(streamId, "SrDecProp", object))
    WriteHydrocarbonWaterProperties(streamId, object, rs, state);
  // Compositions turn fractions into rates with the rates stored above.
  if (hasConditions && hasBulk) WriteStreamCompositions(streamId, object, rs, state);
  if (state.UnderTwoLiquidMethod()) WriteTwoLiquidProperties(streamId, object, rs);
  if (ClassHasResults(streamId, "SrRefProp", object)) WriteRefineryProperties(object, rs);
  WriteLiquidRates(streamId, object, rs, state);
  GetHeatCurves(rs, streamId, "STREAM");

  ListStreamResults(streamId, rs);
  return results;
}

void EnsureStreamProperties(const std::string& streamId) {
  std::shared_ptr<ISimDatabase> db;
  bool earlierError = false;
  try {
    SimObjectRef bulk = Database(db, "EnsureStreamProperties").ActivateObject("SrBulkProp", streamId);
    if (bulk) {
      const Variant density = bulk->GetAttribute("BulkDensityAct");
      std::string dataType = "REAL";
      if (!IsEmptyValue(density, dataType) && density.toDouble() != 0) return;
    }
  } catch (const AutomationError&) {
    earlierError = true;
  }
  // A calculation that fails is asked for once more; a second failure, or a
  // failure after the check itself already failed, reaches the caller.
  if (earlierError) {
    Database(db, "EnsureStreamProperties").CalculateStreamProps(streamId);
    return;
  }
  try {
    Database(db, "EnsureStreamProperties").CalculateStreamProps(streamId);
  } catch (const AutomationError&) {
    Database(db, "EnsureStreamProperties").CalculateStreamProps(streamId);
  }
}

bool HasTwoLiquidMethod(const std::string& streamId) {
  std::string method;
  try {
    std::shared_ptr<ISimDatabase> db;
    SimObjectRef stream = Database(db, "HasTwoLiquidMethod").ActivateObject("Stream", streamId);
    if (stream) method = stream->GetAttribute("StreamThermoMethod").toText();
  } catch (const AutomationError&) {
    method.clear();
  }
  if (method.empty()) method = CurrentReader().DefaultThermoMethod();

  ReaderState& reader = CurrentReader();
  const std::shared_ptr<const Collection> sets = reader.ThermoSets();
  if (!sets) return false;
  // The set list comes from GetObjectCount, so its positions fit 16 bits.
  const int32_t n = sets->Count();
  for (int32_t i = 1; i <= n; ++i) {
    // Exact: only the reader's own keyed lookups ignore case.
    if (sets->Item(i) == method) return reader.GetLLEFlag(static_cast<int16_t>(i));
  }
  return false;
}

void WriteStreamName(SimObjectRef& object, IStreamResultSet& resultSet) {
  WriteScalarAttribute(resultSet, "StreamName", object, "StreamIn");
}

void WriteLiquidRates(const std::string& streamId, SimObjectRef& object,
                      IStreamResultSet& resultSet, const StreamState& s) {
  if (s.HasLiquid()) {
    const double L = s.firstLiquidRate + s.secondLiquidRate;
    for (const LiquidRateRow& row : kLiquidRates) {
      if (!row.applies(s)) continue;
      WriteCalcAttribute(resultSet, std::string(row.attribute), object, "", row.value(s, L),
                         s.liquidPrefix + std::string(row.suffix));
    }
  }
  // Only activates the object and logs its line; the answer is not needed.
  ClassHasResults(streamId, "StreamCalc", object);
}

}  // namespace qxsim

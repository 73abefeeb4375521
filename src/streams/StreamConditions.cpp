// The stream's state variables from its "Stream" object, the total enthalpy
// rate, and the decision which liquid phases the stream has: the phase-mode
// bits and the liquid prefix that every later stream transfer names its
// liquid results with.
#include <span>
#include <string>

#include "streams/Stream.h"
#include "streams/StreamRows.h"
#include "transfer/Context.h"

namespace qxsim {

namespace {

constexpr const char* kTag = "Stream";

void WriteConditionRows(std::span<const ConditionRow> rows, SimObjectRef& object,
                        IStreamResultSet& resultSet, StreamState& state) {
  for (const ConditionRow& row : rows) {
    const Variant value = WriteScalarAttribute(resultSet, std::string(row.attribute), object, kTag);
    if (row.store) state.*row.store = PresentNumber(value).value_or(0);
  }
}

void DecideLiquidPhases(SimObjectRef& object, IStreamResultSet& resultSet, StreamState& state) {
  for (const PhaseFractionRow& row : kLiquidPhases) {
    const std::string attribute(row.attribute);
    // A fraction the simulator does not hold counts as 0: no such liquid.
    const double fraction =
        PresentNumber(ReadScalarAttribute(attribute, object, kTag)).value_or(0);
    if (fraction > 0) {
      WriteCalcAttribute(resultSet, attribute, object, kTag, fraction);
      state.phaseMode = static_cast<int16_t>(state.phaseMode + row.bit);
    }
  }
  state.liquidPrefix = LiquidPrefix(state);
}

}  // namespace

void WriteStreamConditions(SimObjectRef& object, IStreamResultSet& resultSet,
                           StreamState& state) {
  WriteConditionRows(kStateRows, object, resultSet, state);
  // A two-liquid method has decided the phases already (mode 4, "Liq").
  if (!state.UnderTwoLiquidMethod()) DecideLiquidPhases(object, resultSet, state);
  WriteConditionRows(kEnergyRows, object, resultSet, state);
  WriteCalcAttribute(resultSet, std::string(kTotalEnthalpyRate), object, kTag,
                     TotalEnthalpyRate(state));
}

}  // namespace qxsim

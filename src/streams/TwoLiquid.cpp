// The two liquid phases of a stream under a two-liquid method: fractions,
// enthalpies and compositions from "StreamLLE", phase properties from
// "SrLLEProp", and the component rates and mass fractions of each phase.
#include <string>
#include <utility>
#include <vector>

#include "platform/AutomationError.h"
#include "streams/ComponentRates.h"
#include "streams/CompositionRows.h"
#include "streams/Stream.h"
#include "streams/TwoLiquidRows.h"
#include "transfer/Context.h"

namespace qxsim {

namespace {

// Both phases are taken from one activated object at a time: "StreamLLE" gives fraction, enthalpy
// and composition, then "SrLLEProp" gives the rows and the rates computed from them. The tags
// serve as class name and log tag at once. A writer that fails activates the object again under
// the tag it was passed, so the tag must name the class `object` currently holds, or later reads
// would go to the other class.
constexpr const char* kPhasesTag = "StreamLLE";
constexpr const char* kPropertiesTag = "SrLLEProp";

struct LiquidPhase {
  explicit LiquidPhase(std::string p) : prefix(std::move(p)) {}
  std::string prefix;  // "L1" or "L2"
  // Set once the fraction proves above 0; compositions, rows and component rates are skipped
  // without it.
  bool present = false;
  PhaseValues values;
  std::vector<double> composition;  // positions 1..n
};

// Fraction, and for a phase that is there its enthalpy.
void WriteFractionAndEnthalpy(IStreamResultSet& resultSet, SimObjectRef& object,
                              LiquidPhase& phase) {
  const std::string fractionName = phase.prefix + std::string(kLiquidPhaseFractionSuffix);
  // Read without adding an entry, so an absent phase leaves no zero fraction in the results. A
  // missing value or failed read counts as 0.
  const double fraction =
      PresentNumber(ReadScalarAttribute(fractionName, object, kPhasesTag)).value_or(0);
  // Written as a negation so that a NaN fraction also counts as absent.
  if (!(fraction > 0)) return;
  phase.present = true;
  WriteCalcAttribute(resultSet, fractionName, object, kPhasesTag, fraction);
  phase.values.enthalpy =
      PresentNumber(WriteScalarAttribute(
                        resultSet, phase.prefix + std::string(kLiquidPhaseEnthalpySuffix), object,
                        kPhasesTag))
          .value_or(0);
}

// A formula sees only what earlier rows stored, so table order matters: "MassRate", the fourth
// row, runs with rate, entropy and molWeight filled but density not yet read.
void WritePhaseRows(IStreamResultSet& resultSet, SimObjectRef& object, LiquidPhase& phase) {
  for (const LiquidPhaseRow& row : kLiquidPhaseRows) {
    const std::string name = phase.prefix + std::string(row.suffix);
    if (row.calc) {
      if (const auto value = row.calc(phase.values))
        WriteCalcAttribute(resultSet, name, object, kPropertiesTag, *value);
      continue;
    }
    const Variant value = WriteScalarAttribute(resultSet, name, object, kPropertiesTag);
    // Text that is no number raises here and ends the whole transfer, not just this row.
    if (row.store) phase.values.*row.store = PresentNumber(value).value_or(0);
  }
}

}  // namespace

void WriteTwoLiquidProperties(const std::string& streamId, SimObjectRef& object,
                              IStreamResultSet& resultSet) {
  if (!ClassHasResults(streamId, kPhasesTag, object)) return;
  const char* logTag = kPhasesTag;
  try {
    LiquidPhase first{std::string(kLiquidPhasePrefixes[0])};
    LiquidPhase second{std::string(kLiquidPhasePrefixes[1])};
    LiquidPhase* const phases[] = {&first, &second};
    for (LiquidPhase* phase : phases) WriteFractionAndEnthalpy(resultSet, object, *phase);

    ReaderState& reader = CurrentReader();
    auto idList = reader.ComponentIDsProperty();
    const Collection& ids = deref(idList, "WriteTwoLiquidProperties: ComponentIDs");
    const int32_t n = ids.Count();
    // One extra slot lets composition[d] share the 1-based index of ids.Item(d); slot 0 stays
    // unused.
    for (LiquidPhase* phase : phases) phase->composition.assign(static_cast<size_t>(n) + 1, 0.0);

    // Component by component, the first liquid's element before the second's.
    for (int32_t d = 1; d <= n; ++d) {
      for (LiquidPhase* phase : phases) {
        if (!phase->present) continue;
        // The position is built from a 0-based number, the name from a 1-based one: d = 1 pairs
        // ComponentPosition(0) with ids.Item(1).
        const Variant value =
            WriteCompAttribute(resultSet, phase->prefix + std::string(kCompositionSuffix), object,
                               kPhasesTag, ComponentPosition(d - 1), ids.Item(d),
                               std::string(kReferenceWord) + phase->prefix, "");
        // A failed read returns "", which becomes 0 here, so the loop goes on.
        phase->composition[d] = PresentNumber(value).value_or(0);
      }
    }

    // Replaces `object`, so the "StreamLLE" reads must be finished by now.
    if (!ClassHasResults(streamId, kPropertiesTag, object)) return;
    logTag = kPropertiesTag;
    for (LiquidPhase* phase : phases)
      if (phase->present) WritePhaseRows(resultSet, object, *phase);
    ComponentWeights weights(reader, n);
    std::string workingOn;
    // A second loop, so both phases' rows precede the first phase's rates; values.rate comes from
    // the "MoleRate" row.
    for (LiquidPhase* phase : phases)
      if (phase->present)
        WriteComponentRates(resultSet, ids, weights, phase->prefix, phase->values.rate,
                            phase->composition, workingOn);
  } catch (const AutomationError&) {
    // What was added stays; the request goes on with its next transfer.
    ReportAttributeError(object, logTag, Context().currentObjectId, "");
  }
}

}  // namespace qxsim

// Compositions of the whole stream, its vapour, its liquid and its solid,
// with the component molar rates, mass rates and mass fractions computed
// from each composition and the phase's molar rate in the stream state.
#include <array>
#include <string>
#include <vector>

#include "platform/AutomationError.h"
#include "streams/ComponentRates.h"
#include "streams/CompositionRows.h"
#include "streams/Stream.h"
#include "transfer/Context.h"

namespace qxsim {

namespace {

constexpr const char* kLogTag = "Stream";

// One pass over the components: which composition is read, how its entries
// are named, and the phase's molar rate.
struct CompositionPass {
  std::string attribute;   // composition attribute of "Stream"; names the zero rows too
  std::string resultName;  // name of the composition entries
  std::string phaseWord;   // q: "Comp" + q, q + "CompMoleRate", …
  double rate = 0;         // r
  // A pass without a rate writes zero rows unless the phase is known to be
  // absent.
  bool zeroRowsWithoutRate = true;
};

CompositionPass Pass(const CompositionPassNames& names, double rate) {
  return {std::string(names.attribute), std::string(names.attribute),
          std::string(names.phaseWord), rate};
}

CompositionPass BulkPass(const StreamState& s) { return Pass(kBulkComposition, s.totalMolarRate); }

CompositionPass VaporPass(const StreamState& s) {
  return Pass(kVaporComposition, s.vapourMolarRate);
}

// Both liquids together are "Liquid"; a single liquid is named by the liquid
// prefix ("L1", "L2"). Under a two-liquid method (mode 4, neither bit) the
// liquid compositions belong to the two-liquid transfer, so the rate is 0
// and, like any stream without a first liquid, the pass writes nothing.
CompositionPass LiquidPass(const StreamState& s) {
  const bool bothLiquids = s.BothLiquids();
  const bool anyLiquid = s.FirstLiquidFound() || s.SecondLiquidFound();
  CompositionPass pass = Pass(kLiquidComposition, 0);
  if (!bothLiquids) {
    pass.resultName = s.liquidPrefix + std::string(kCompositionSuffix);
    pass.phaseWord = s.liquidPrefix;
  }
  pass.rate = anyLiquid ? s.firstLiquidRate + s.secondLiquidRate : 0;
  pass.zeroRowsWithoutRate = s.FirstLiquidFound();
  return pass;
}

// The simulator's solid composition is never read: the stream state has no
// solid rate.
CompositionPass SolidPass(const StreamState&) { return Pass(kSolidComposition, 0); }

std::array<CompositionPass, 4> CompositionPasses(const StreamState& s) {
  return {BulkPass(s), VaporPass(s), LiquidPass(s), SolidPass(s)};
}

// Runs the passes; `workingOn` names the attribute or entry in hand, for the
// error report of the caller.
void WritePasses(IStreamResultSet& resultSet, SimObjectRef& object, const StreamState& state,
                 std::string& workingOn) {
  ReaderState& reader = CurrentReader();
  auto idList = reader.ComponentIDsProperty();
  const Collection& ids = deref(idList, "WriteStreamCompositions: ComponentIDs");
  const int32_t n = ids.Count();
  ComponentWeights weights(reader, n);
  std::vector<double> x(static_cast<size_t>(n) + 1, 0.0);  // positions 1..n

  for (const CompositionPass& pass : CompositionPasses(state)) {
    const std::string& q = pass.phaseWord;
    const double r = pass.rate;

    if (r > 0) {
      const std::string referencePrefix = std::string(kReferenceWord) + q;
      workingOn = pass.attribute;
      for (int32_t d = 1; d <= n; ++d) {
        const Variant v =
            WriteCompAttribute(resultSet, pass.attribute, object, kLogTag,
                               ComponentPosition(d - 1), ids.Item(d), referencePrefix,
                               pass.resultName);
        x[d] = PresentNumber(v).value_or(0);
      }
      WriteComponentRates(resultSet, ids, weights, q, r, x, workingOn);
    } else if (pass.zeroRowsWithoutRate) {
      const std::string moleRateName = q + std::string(kComponentMoleRateSuffix);
      const std::string massRateName = q + std::string(kComponentMassRateSuffix);
      const std::string fractionName = q + std::string(kMassCompositionSuffix);
      for (int32_t d = 1; d <= n; ++d) {
        const std::string& component = ids.Item(d);
        for (const std::string* name :
             {&pass.attribute, &moleRateName, &massRateName, &fractionName}) {
          workingOn = *name;
          resultSet.Add(*name, std::string(kZeroText), "", component);
        }
      }
    }
  }
}

}  // namespace

void WriteStreamCompositions(const std::string& streamId, SimObjectRef& object,
                             IStreamResultSet& resultSet, const StreamState& state) {
  if (!ClassHasResults(streamId, kLogTag, object)) return;
  std::string workingOn;  // "" before the first pass
  try {
    WritePasses(resultSet, object, state, workingOn);
    deref(object, "Stream.Status").Status();
  } catch (const AutomationError&) {
    // What was added stays; the stream's other transfers still run.
    ReportAttributeError(object, kLogTag, Context().currentObjectId, workingOn);
    deref(object, "Stream.Status").Status();
  }
}

}  // namespace qxsim

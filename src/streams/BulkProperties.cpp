// Physical properties of the whole stream, its vapour and its liquid from
// the stream's "SrBulkProp" object, with the mass-, volume- and rate-based
// values computed from them, zero placeholders for a phase the stream does
// not have, and the liquid values that the liquid totals need later.
#include <span>
#include <string>

#include "streams/BulkPropertyRows.h"
#include "streams/Stream.h"
#include "transfer/Context.h"

namespace qxsim {

namespace {

constexpr const char* kTag = "SrBulkProp";

// How a section turns a row name into its attribute and entry name. The
// whole-stream and vapour rows are named by their attribute; the liquid rows
// read "Liq" + name and are entered under the liquid prefix + name.
struct SectionNaming {
  std::string_view attributePrefix;
  const std::string* resultPrefix = nullptr;  // none: the entry takes the attribute's name

  std::string attribute(std::string_view name) const {
    return std::string(attributePrefix) + std::string(name);
  }
  std::string result(std::string_view name) const {
    return resultPrefix ? *resultPrefix + std::string(name) : std::string();
  }
};

void WriteSection(std::span<const BulkRow> rows, const SectionNaming& naming, PhaseValues& values,
                  SimObjectRef& object, IStreamResultSet& resultSet, StreamState& state) {
  for (const BulkRow& row : rows) {
    const std::string attribute = naming.attribute(row.name);
    const std::string result = naming.result(row.name);
    switch (row.kind) {
      case BulkRowKind::Scalar: {
        const Variant value = WriteScalarAttribute(resultSet, attribute, object, kTag, result);
        if (!row.keep && !row.store) break;
        const double x = PresentNumber(value).value_or(0);
        if (row.keep) values.*row.keep = x;
        if (row.store) state.*row.store = x;
        break;
      }
      case BulkRowKind::Calculated:
        if (const std::optional<double> x = row.formula(values))
          WriteCalcAttribute(resultSet, attribute, object, kTag, *x, result);
        break;
      case BulkRowKind::Preset:
        // Entered only when the simulator holds a value of its own too.
        if (const std::optional<double> x = row.formula(values))
          WriteScalarAttribute(resultSet, attribute, object, kTag, result, numberText(*x));
        break;
    }
  }
}

PhaseValues AtStreamConditions(const StreamState& state) {
  PhaseValues v;
  v.temperature = state.temperature;
  v.pressure = state.pressure;
  return v;
}

void WriteWholeStream(SimObjectRef& object, IStreamResultSet& resultSet, StreamState& state) {
  PhaseValues v = AtStreamConditions(state);
  v.rate = state.totalMolarRate;
  v.enthalpy = state.totalMolarEnthalpy;
  v.entropy = state.totalMolarEntropy;
  WriteSection(kBulkRows, SectionNaming{}, v, object, resultSet, state);
}

void WriteVapour(SimObjectRef& object, IStreamResultSet& resultSet, StreamState& state) {
  const std::string rateAttribute(kVapourRateAttribute);
  state.vapourMolarRate =
      PresentNumber(WriteScalarAttribute(resultSet, rateAttribute, object, kTag)).value_or(0);
  if (!(state.vapourMolarRate > 0)) {
    for (const BulkRow& row : kVapourRows) resultSet.Add(std::string(row.name), std::string(kZeroText));
    return;
  }
  PhaseValues v = AtStreamConditions(state);
  v.rate = state.vapourMolarRate;
  WriteSection(kVapourRows, SectionNaming{}, v, object, resultSet, state);
}

void WriteLiquid(SimObjectRef& object, IStreamResultSet& resultSet, StreamState& state) {
  if (state.FirstLiquidFound()) {
    state.firstLiquidRate = PresentNumber(WriteScalarAttribute(
        resultSet, std::string(kFirstLiquidRateAttribute), object, kTag,
        std::string(kFirstLiquidRateResult))).value_or(0);
  }
  const std::string& prefix = state.liquidPrefix;
  if (!state.HasLiquid()) {
    for (std::string_view name : kLiquidZeroNames)
      resultSet.Add(prefix + std::string(name), std::string(kZeroText));
    return;
  }
  PhaseValues v = AtStreamConditions(state);
  WriteSection(kLiquidRows, SectionNaming{kLiquidAttributePrefix, &prefix}, v, object, resultSet,
               state);
}

}  // namespace

void WriteBulkAndPhaseProperties(SimObjectRef& object, IStreamResultSet& resultSet,
                                 StreamState& state) {
  WriteWholeStream(object, resultSet, state);
  WriteVapour(object, resultSet, state);
  WriteLiquid(object, resultSet, state);
}

}  // namespace qxsim

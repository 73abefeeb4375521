// Properties of the hydrocarbon part of a stream and of its decanted free
// water, from the stream's "SrDecProp" object. The decanted water's molar
// rate becomes the stream's second-liquid rate.
#include <string>

#include "streams/ComponentWeights.h"
#include "streams/HydrocarbonWaterRows.h"
#include "streams/Stream.h"
#include "transfer/Context.h"

namespace qxsim {

namespace {

constexpr const char* kLogTag = "SrDecProp";

// Hands the written value back so that the caller can keep a rate from it.
Variant WriteRow(IStreamResultSet& resultSet, std::string_view attribute, SimObjectRef& object,
                 const std::string& resultName = "") {
  return WriteScalarAttribute(resultSet, std::string(attribute), object, kLogTag, resultName);
}

}  // namespace

void WriteHydrocarbonWaterProperties(const std::string& streamId, SimObjectRef& object,
                                     IStreamResultSet& resultSet, StreamState& state) {
  if (!ClassHasResults(streamId, kLogTag, object)) return;

  for (std::string_view attribute : kHydrocarbonTotalRows) WriteRow(resultSet, attribute, object);
  for (std::string_view attribute : kHydrocarbonVapourRows) WriteRow(resultSet, attribute, object);

  if (state.FirstLiquidFound()) {
    const std::string word(state.FirstLiquidAlone() ? kHydrocarbonLiquidAlone
                                                    : kHydrocarbonLiquidBesideWater);
    for (const HydrocarbonLiquidRow& row : kHydrocarbonLiquidRows)
      WriteRow(resultSet, row.attribute, object, word + std::string(row.suffix));
  }

  if (!state.SecondLiquidFound()) return;
  if (state.SecondLiquidAlone()) {
    state.secondLiquidRate =
        PresentNumber(WriteRow(resultSet, kDecantedWaterRate, object)).value_or(0);
    return;
  }
  for (std::string_view attribute : kDecantedWaterRows) {
    const Variant value = WriteRow(resultSet, attribute, object);
    if (attribute == kDecantedWaterRate) state.secondLiquidRate = PresentNumber(value).value_or(0);
  }
}

}  // namespace qxsim

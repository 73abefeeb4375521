/*
 * Serves molecular weights from the reader's store and fills a gap through one calculation-object
 * lookup per component and instance.
 */
#include "streams/ComponentWeights.h"

#include "platform/AutomationError.h"
#include "transfer/AttributeWriters.h"

namespace qxsim {

// The extra slot lets 1-based positions index directly; a count of zero or less leaves only unused
// index 0.
ComponentWeights::ComponentWeights(ReaderState& reader, int32_t componentCount)
    : reader_(reader),
      lookedUp_(static_cast<size_t>(componentCount > 0 ? componentCount : 0) + 1) {}

double ComponentWeights::At(int16_t position) {
  double weight = reader_.GetMolWeight(position);
  // The lower bound is tested before the cast and the indexing, so a negative position never
  // reaches the vector.
  if (weight != kUnknownMolWeight || position < 1 ||
      static_cast<size_t>(position) >= lookedUp_.size() || lookedUp_[position])
    return weight;
  // Marked before the attempt, so a failed lookup is not repeated by later calls.
  lookedUp_[position] = true;
  try {
    auto database = reader_.Database();
    if (!database) return weight;
    auto calc = database->ActivateObject("CompCalc", "1");
    if (!calc) return weight;
    std::string dataType = calc->GetAttributeDataType("MolWeight");
    const Variant value =
        calc->GetAttribute("MolWeight", Variant(static_cast<int32_t>(position - 1)));
    if (IsEmptyValue(value, dataType)) return weight;
    reader_.SetMolWeight(position, PresentNumber(value).value_or(0));
  } catch (const AutomationError&) {
    // The weight stays unknown; the transfer computes with it as it is.
  }
  return reader_.GetMolWeight(position);
}

}  // namespace qxsim

// Flash drum results: conditions and duty, then the entrainment lists.
#include "blocks/UnitOperationRows.h"

namespace qxsim {

namespace {

// The three entrainment vectors are read independently, each with its own
// item count, so a shorter list is never filled up to the others' length.
constexpr std::array<BlockRow, 7> kFlashRows = {
    ScalarRow("TempCalc"),
    ScalarRow("PressCalc"),
    ScalarRow("DutyCalc"),
    ScalarRow("PressGainCalc"),
    VectorRow("EntrNames", "EntrName"),
    VectorRow("EntrMolarRates", "EntrMolarRate"),
    VectorRow("EntrWeightRates", "EntrWeightRate"),
};

}  // namespace

std::span<const BlockRow> FlashRows() { return kFlashRows; }

}  // namespace qxsim

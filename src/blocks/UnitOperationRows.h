#pragma once
// The row tables of the unit operations whose transfer is rows alone (flash
// drums, pumps, valves, mixers, splitters, expanders, compressors, the three
// exchangers, the four reactors and pipes), reached through one function per
// table for the block registry (BlockKinds.h), which runs them. Each table
// lives in its unit operation's own file; the one that three kinds share
// lives here.
#include <array>
#include <span>

#include "blocks/BlockRows.h"

namespace qxsim {

// Valves, mixers and splitters write the same rows; only their log tags differ.
inline constexpr std::array<BlockRow, 3> kPressureDropRows = {
    ScalarRow("TempCalc"), ScalarRow("PressCalc"), ScalarRow("PressDropCalc")};
inline std::span<const BlockRow> PressureDropRows() { return kPressureDropRows; }

std::span<const BlockRow> FlashRows();
std::span<const BlockRow> PumpRows();
std::span<const BlockRow> ExpanderRows();
std::span<const BlockRow> CompressorRows();
std::span<const BlockRow> HxRows();
std::span<const BlockRow> LngHxRows();
std::span<const BlockRow> HxRigRows();
std::span<const BlockRow> EquReactorRows();
std::span<const BlockRow> ConReactorRows();
std::span<const BlockRow> PlugReactorRows();
std::span<const BlockRow> GibbsReactorRows();
std::span<const BlockRow> PipeRows();

}  // namespace qxsim

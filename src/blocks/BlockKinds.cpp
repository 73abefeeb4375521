/*
 * Keeps one constant table that ties a simulator class name to a log tag and to either a row list
 * or a routine. A caller walks the span or looks a class up, then hands the entry on with the
 * activated object to have its results added. Each entry sets exactly one of its two function
 * pointers, and the transfer relies on that.
 */
#include "blocks/BlockKinds.h"

#include <array>

#include "blocks/ColumnTransfer.h"
#include "blocks/UnitOperationRows.h"

namespace qxsim {

namespace {

// Listing and dispatch order. A row transfer logs under its own class name,
// so the object it activates again after an attribute error is the block's
// own; both column classes log as "Column".
constexpr std::array<BlockKind, 17> kBlockKinds = {{
    {"Flash",      "Flash",       FlashRows,        nullptr},
    {"Pump",       "Pump",        PumpRows,         nullptr},
    {"Valve",      "Valve",       PressureDropRows, nullptr},
    {"Mixer",      "Mixer",       PressureDropRows, nullptr},
    {"Splitter",   "Splitter",    PressureDropRows, nullptr},
    {"Pipe",       "Pipe",        PipeRows,         nullptr},
    {"Expander",   "Expander",    ExpanderRows,     nullptr},
    {"Compressor", "Compressor",  CompressorRows,   nullptr},
    {"Hx",         "Hx",          HxRows,           nullptr},
    {"LngHx",      "LngHx",       LngHxRows,        nullptr},
    {"HxRig",      "HxRig",       HxRigRows,        nullptr},
    {"Column",     kColumnLogTag, nullptr,          GetColumnResults},
    {"SideColumn", kColumnLogTag, nullptr,          GetColumnResults},
    {"Plug",       "Plug",        PlugReactorRows,  nullptr},
    {"ConReactor", "ConReactor",  ConReactorRows,   nullptr},
    {"EquReactor", "EquReactor",  EquReactorRows,   nullptr},
    {"Gibbs",      "Gibbs",       GibbsReactorRows, nullptr},
}};

}  // namespace

std::span<const BlockKind> BlockKinds() { return kBlockKinds; }

// Searches by class name, not log tag, because "Column" and "SideColumn" share a tag. The pointer
// refers to the static table, so callers neither free it nor copy the entry.
const BlockKind* FindBlockKind(std::string_view className) {
  for (const BlockKind& kind : kBlockKinds)
    if (kind.className == className) return &kind;
  return nullptr;
}

void RunBlockTransfer(const BlockKind& kind, const std::string& blockId, SimObjectRef& object,
                      IResultSet& resultSet) {
  if (kind.routine) {
    kind.routine(blockId, object, resultSet);
  } else {
    // Reached whenever routine is null, so rows must be set; blockId plays no part here.
    WriteBlockRows(kind.rows(), object, resultSet, kind.logTag);
  }
}

}  // namespace qxsim

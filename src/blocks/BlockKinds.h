#pragma once
// The block kinds the reader knows, in one table: the simulator class, the
// tag the transfer logs under (and activates the object again under after an
// attribute error), and either the rows of a transfer that is rows alone or
// the routine of one that computes. The catalogue lists blocks in this
// order, the dispatch tries classes in it, and the tests walk it; a unit
// operation of any other class is never listed nor transferred.
#include <span>
#include <string>
#include <string_view>

#include "blocks/BlockRows.h"
#include "blocks/Blocks.h"

namespace qxsim {

struct BlockKind {
  std::string_view className;
  std::string_view logTag;
  // The transfer's rows, run top to bottom under the log tag; nullptr for a
  // kind whose routine reads tables of its own (the columns).
  std::span<const BlockRow> (*rows)();
  // The routine of a kind without rows; nullptr for a kind that is rows alone.
  BlockRoutine routine;
};

std::span<const BlockKind> BlockKinds();

// The kind of a simulator class (exact, case counts); nullptr for a class
// that is not a known block kind.
const BlockKind* FindBlockKind(std::string_view className);

// The transfer of one kind: its rows, or its routine. Adds entries only; an
// error that escapes a writer's own failure path reaches the caller.
void RunBlockTransfer(const BlockKind& kind, const std::string& blockId, SimObjectRef& object,
                      IResultSet& resultSet);

}  // namespace qxsim

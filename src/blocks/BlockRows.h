#pragma once
// A block transfer written as data: a fixed list of rows, run top to bottom,
// each row one attribute writer call on the block object. Row order is the
// order of the entries in the result set. A row never stops the list: the
// writers handle and log a failing attribute themselves and hand back the
// object activated again, which the following rows then use.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "interfaces/HostLibrary.h"
#include "transfer/AttributeWriters.h"

namespace qxsim {

enum class RowKind : uint8_t { Scalar, Vector };

// Scalar rows write one entry named after the attribute, with the
// attribute's own value. Vector rows write one entry per item the object
// holds (its UnitCount), items with missing values skipped, named
// base(k) — or prefix(k).base when the row has a prefix — with k the
// simulator's zero-based index plus one; an empty base name means the
// attribute name.
struct BlockRow {
  RowKind kind = RowKind::Scalar;
  std::string_view attribute;
  std::string_view baseName;
  std::string_view prefix;
};

constexpr BlockRow ScalarRow(std::string_view attribute) {
  return {RowKind::Scalar, attribute, {}, {}};
}

constexpr BlockRow VectorRow(std::string_view attribute, std::string_view baseName = {},
                          std::string_view prefix = {}) {
  return {RowKind::Vector, attribute, baseName, prefix};
}

// Scalar rows from a list of attribute names, for the long all-scalar lists.
template <std::size_t N>
constexpr std::array<BlockRow, N> ScalarRows(const std::string_view (&attributes)[N]) {
  std::array<BlockRow, N> rows{};
  for (std::size_t i = 0; i < N; ++i) rows[i] = ScalarRow(attributes[i]);
  return rows;
}

// One table after the other, for transfers that share a run of rows.
template <std::size_t N, std::size_t M>
constexpr std::array<BlockRow, N + M> JoinRows(const std::array<BlockRow, N>& first,
                                               const std::array<BlockRow, M>& second) {
  std::array<BlockRow, N + M> rows{};
  std::copy(first.begin(), first.end(), rows.begin());
  std::copy(second.begin(), second.end(), rows.begin() + N);
  return rows;
}

// Runs the rows against the block object under one log tag. The writers
// may replace `object` after an attribute error; the caller sees the last
// one. An error inside a writer's own failure path (the object cannot be
// activated again) is not caught here and ends the list.
inline void WriteBlockRows(std::span<const BlockRow> rows, SimObjectRef& object,
                           IResultSet& resultSet, std::string_view logTag) {
  const std::string tag(logTag);
  for (const BlockRow& row : rows) {
    const std::string attribute(row.attribute);
    if (row.kind == RowKind::Scalar) {
      WriteScalarAttribute(resultSet, attribute, object, tag, "", "");
    } else {
      WriteVectorAttribute(resultSet, attribute, object, tag, std::string(row.baseName),
                           std::string(row.prefix), !row.prefix.empty(), kUnitCountMarker);
    }
  }
}

}  // namespace qxsim

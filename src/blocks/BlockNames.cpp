// The catalogue rows of the block results, from the block registry and the
// row tables its transfers run.
#include "blocks/BlockKinds.h"
#include "blocks/BlockNames.h"
#include "blocks/ColumnTransfer.h"

namespace qxsim {

// Fills the fields that both row shapes share. BlockVectorPattern starts from this row and
// overwrites pattern, value, unit and condition. Placeholders stay empty, since a scalar's name
// holds no item number.
ResultNamePattern BlockScalarPattern(std::string_view className, std::string_view logTag,
                                     std::string_view attribute) {
  ResultNamePattern row;
  row.kind = "block";
  row.objectClass = std::string(className);
  row.logTag = std::string(logTag);
  row.pattern = std::string(attribute);
  row.value = ReadFromWords(attribute);
  row.unit = ScalarUnitWords(attribute);
  row.condition = std::string(kPresentCondition);
  return row;
}

// The same item letter goes into the name, the placeholder and the wording, so they agree. With
// prefix "Stage", item "n" and base "X" the name is Stage(n).X; without a prefix and with item "k"
// it is X(k).
ResultNamePattern BlockVectorPattern(std::string_view className, std::string_view logTag,
                                     std::string_view attribute, std::string_view baseName,
                                     std::string_view prefix, std::string_view item,
                                     std::string meaning) {
  ResultNamePattern row = BlockScalarPattern(className, logTag, attribute);
  row.pattern = IndexedNameOf(attribute, baseName, item, prefix, !prefix.empty());
  row.placeholders.push_back({std::string("(").append(item).append(")"), {}, std::move(meaning)});
  // Names count from 1 and the simulator from 0, so the entry numbered 1 comes from item 0.
  row.value = "item " + std::string(item) + " - 1 of " + std::string(attribute);
  row.unit = std::string(kUnitAsRead);
  row.condition = std::string(item) + " = 1 to UnitCount(" + std::string(attribute) + "); " +
                  std::string(kPresentCondition);
  return row;
}

std::vector<ResultNamePattern> BlockNamePatterns() {
  std::vector<ResultNamePattern> rows;
  for (const BlockKind& kind : BlockKinds()) {
    // Each kind without rows gets the column's catalogue, so a new routine kind that is not a
    // column needs its own branch here.
    if (!kind.rows) {
      for (ResultNamePattern& row : ColumnNamePatterns(kind.className)) rows.push_back(std::move(row));
      continue;
    }
    for (const BlockRow& r : kind.rows()) {
      if (r.kind == RowKind::Scalar)
        rows.push_back(BlockScalarPattern(kind.className, kind.logTag, r.attribute));
      else
        rows.push_back(BlockVectorPattern(kind.className, kind.logTag, r.attribute, r.baseName,
                                          r.prefix, "k", "the item, from 1"));
    }
  }
  return rows;
}

}  // namespace qxsim

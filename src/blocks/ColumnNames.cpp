// The catalogue rows of the column transfer, from the tables and names that
// Columns.cpp and ColumnSections.cpp write, in the order they write them.
#include "blocks/BlockNames.h"
#include "blocks/ColumnTransfer.h"

namespace qxsim {

namespace {

constexpr const char* kStageMeaning = "the stage, from 1";

// Collects catalogue rows in call order. The adding methods return a reference into rows_ so that
// the caller can adjust the new row, but it must be used before the next row is added, since
// growth of the vector can move the rows.
class ColumnRows {
 public:
  // Only a view of the name is kept, so the caller's text must outlive the builder.
  explicit ColumnRows(std::string_view className) : class_(className) {}

  ResultNamePattern& scalar(std::string_view attribute) {
    rows_.push_back(BlockScalarPattern(class_, kColumnLogTag, attribute));
    return rows_.back();
  }

  ResultNamePattern& vector(std::string_view logTag, std::string_view attribute,
                            std::string_view baseName, std::string_view prefix,
                            std::string meaning) {
    rows_.push_back(
        BlockVectorPattern(class_, logTag, attribute, baseName, prefix, "n", std::move(meaning)));
    return rows_.back();
  }

  // Starts from a scalar row and gives it a stage number, so "X" becomes Stage(n).X. Value, unit
  // and condition still read as for a scalar until the caller replaces them.
  ResultNamePattern& stageEntry(std::string_view name) {
    ResultNamePattern& row = scalar(name);
    row.pattern = IndexedNameOf(name, "", "n", kStagePrefix, true);
    row.placeholders.push_back({"(n)", {}, kStageMeaning});
    return row;
  }

  // Adds two rows per section kind, top tray before bottom. Type 0 has an empty name, so its row
  // stays plain TopTray, while type 2 gives SideStripper(i).TopTray. The number i counts sections
  // of all types together, so a stripper that is the third section is SideStripper(3).
  void sections() {
    for (const SectionKind& kind : SectionKinds()) {
      for (std::string_view tray : {kTopTrayEntry, kBottomTrayEntry}) {
        ResultNamePattern& row = scalar(tray);
        const std::string type = std::to_string(kind.type);
        if (!kind.name.empty()) {
          row.pattern = std::string(kind.name) + "(i)." + std::string(tray);
          row.placeholders.push_back({"(i)", {}, "the section's position among all sections"});
        }
        row.value = std::string(tray) + " of the section, read at its index, as the simulator "
                    "numbers it (no missing-value test)";
        row.unit = "";
        row.condition = "a section (one of " + std::string(kSectionCountAttribute) +
                        ") whose " + std::string(kSectionTypeAttribute) + " is " + type;
      }
    }
  }

  // Adds three rows per composition vector: the value, then the component's reference and database
  // names. The vector is stage-major: with K = 3, stage 2 and component 1 give item (2 - 1)·3 + 1
  // - 1 = 3, the first after stage 1's items 0 to 2.
  void trayCompositions() {
    const std::string reference(kTrayReferencePrefix);
    for (const ColumnVectorRow& r : TrayCompositionRows()) {
      ResultNamePattern& value = stageEntry(r.baseName);
      value.qualifier = "the component identifier";
      value.value = "item (n - 1)·K + d - 1 of " + std::string(r.attribute) +
                    ", K the number of components, d the component's position";
      value.unit = std::string(kUnitAsRead);
      value.condition = "stages while items last; " + std::string(kPresentCondition);
      // Built as a separate string while `value` is still valid; the next stageEntry call may
      // reallocate rows_.
      const std::string when = "after each " + value.pattern + " entry";
      ResultNamePattern& ref = stageEntry(reference + std::string(kRefNameSuffix));
      ref.qualifier = "the component identifier";
      ref.value = "the component identifier";
      ref.unit = std::string("!").append(kRefNameSuffix);
      ref.condition = when;
      ResultNamePattern& db = stageEntry(reference + std::string(kDbNameSuffix));
      db.qualifier = "the component identifier";
      db.value = "empty";
      db.unit = std::string("!").append(kDbNameSuffix);
      db.condition = when;
    }
  }

  void stageProperties() {
    for (std::string_view attribute : StagePropertyAttributes()) {
      ResultNamePattern& row = stageEntry(attribute);
      // Called preset because WriteStageProperties reads the number first and passes its text to
      // the scalar writer, which also explains the -32767 for a missing number.
      row.value = "preset: " + std::string(attribute) + " of \"SrBulkProp\" of the stream \"" +
                  std::string(kTempStream) + "\" after tray n is copied into it and calculated, "
                  "-32767 for a missing number";
      row.unit = ScalarUnitWords(attribute);
      row.condition = "n = 1 to " + std::string(kTrayCountAttribute) +
                      "; the tray's copy succeeds; the value is read and present";
    }
  }

  void traySizing() {
    const std::string sizing(kTraySizingClass);
    for (std::string_view attribute : TraySizingAttributes()) {
      // The class name serves as both log tag and prefix, giving names such as
      // TraySizRat(n).DumSR13.
      ResultNamePattern& row = vector(sizing, attribute, "", sizing, "the item, from 1");
      row.value += " of \"" + sizing + "\"";
      // Put in front of the vector's own condition, which still applies.
      row.condition = "the block has a \"" + sizing + "\" object; " + row.condition;
    }
  }

  // Moves the rows out, so it must be the last call on the builder.
  std::vector<ResultNamePattern> take() { return std::move(rows_); }

 private:
  std::string_view class_;
  std::vector<ResultNamePattern> rows_;
};

}  // namespace

// The order of these calls is the catalogue's order, so a change in the order the transfer writes
// its entries has to be repeated here.
std::vector<ResultNamePattern> ColumnNamePatterns(std::string_view className) {
  ColumnRows rows(className);
  rows.scalar(kSectionCountAttribute);
  rows.sections();
  rows.scalar(kTrayCountAttribute);
  rows.scalar(kTrayEfficiencyAttribute);
  for (const ColumnVectorRow& r : StageProfileRows())
    rows.vector(kColumnLogTag, r.attribute, r.baseName, kStagePrefix, kStageMeaning);
  rows.scalar(kPumparoundCountAttribute);
  // The extra condition is appended to the row just added, keeping the item range and presence
  // test that BlockVectorPattern wrote.
  for (const ColumnVectorRow& r : PumparoundRows())
    rows.vector(kColumnLogTag, r.attribute, r.baseName, kPumparoundPrefix, "the pumparound, from 1")
        .condition += "; " + std::string(kPumparoundCountAttribute) + " above 0";
  rows.trayCompositions();
  rows.stageProperties();
  rows.traySizing();
  return rows.take();
}

}  // namespace qxsim

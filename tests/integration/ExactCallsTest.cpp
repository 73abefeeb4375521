// The calls a transfer makes, as the recording wrappers write them to the
// trace: where a vector's count and a routine's own loop disagree (a
// composition vector that is not a whole number of stages, a curve without
// points), the reader still asks exactly what the routine asks, so a
// recording made by any faithful reader replays here and ours replays there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "columns/ColumnFixture.h"
#include "curves/CurveFixture.h"

namespace qxsim::testing {
namespace {

using ::testing::ElementsAreArray;

// Each log line written after `mark`: a trace element as
// "Function ClassName PropName Index" (the attributes it has, in that order),
// a comment line as its trimmed text.
std::vector<std::string> TraceSince(const std::string& log, size_t mark) {
  std::vector<std::string> out;
  size_t pos = mark;
  while (pos < log.size()) {
    size_t eol = log.find("\r\n", pos);
    if (eol == std::string::npos) eol = log.size();
    const std::string line = log.substr(pos, eol - pos);
    pos = eol + 2;
    if (line == "<!--" || line == "     -->" || line.empty()) continue;
    if (line.rfind("<Database", 0) == 0 || line.rfind("<Object", 0) == 0) {
      pugi::xml_document doc;
      EXPECT_TRUE(doc.load_string(line.c_str())) << line;
      const pugi::xml_node e = doc.first_child();
      std::string summary = e.attribute("Function").value();
      for (const char* a : {"ClassName", "PropName", "Index"})
        if (const pugi::xml_attribute v = e.attribute(a)) summary += std::string(" ") + v.value();
      out.push_back(summary);
    } else {
      out.push_back(trimBlanks(line));
    }
  }
  return out;
}

std::string Get(const char* attribute, int index) {
  return std::string("GetAttribute Column ") + attribute + " " + std::to_string(index);
}

TEST_F(ColumnTest, TrayCompositionsAskEveryComponentOfTheLastGroup) {
  // 23 items over 4 components: stages 1 to 5 from item 0, 4, …, 20, and the
  // last one asks for items 20 to 23, one beyond the vector. Only a few items
  // hold a value, so the unit is asked for those alone.
  Json doc;
  Json items = Json::array();
  for (int i = 0; i < 23; ++i) items.push_back(i == 0 || i == 6 || i == 22 ? 0.25 : -1e35);
  doc["classes"]["Column"]["C1"]["TrayVaporMoleFracs"] = items;
  open(doc, {"C1", "C2", "C3", "C4"});

  Context().currentObjectId = "C1";
  SimObjectRef column = reader_.Database()->ActivateObject("Column", "C1");
  ASSERT_NE(column, nullptr);
  auto results = createObjectAs<IBlockResultSet>(progid::kBlockResultSet);
  markLog();
  WriteTrayCompositions(*results, "TrayVaporMoleFracs", column, "Column", "VaporMoleFrac");

  const char* a = "TrayVaporMoleFracs";
  std::vector<std::string> expected = {
      "GetAttributeDataType Column TrayVaporMoleFracs",
      "UnitCount Column TrayVaporMoleFracs",
      Get(a, 0), "GetAttributeUOM Column TrayVaporMoleFracs",
      Get(a, 1), Get(a, 2), Get(a, 3), Get(a, 4), Get(a, 5),
      Get(a, 6), "GetAttributeUOM Column TrayVaporMoleFracs",
      Get(a, 7), Get(a, 8), Get(a, 9), Get(a, 10), Get(a, 11), Get(a, 12), Get(a, 13),
      Get(a, 14), Get(a, 15), Get(a, 16), Get(a, 17), Get(a, 18), Get(a, 19), Get(a, 20),
      Get(a, 21),
      Get(a, 22), "GetAttributeUOM Column TrayVaporMoleFracs",
      // Item 23 does not exist: the refused read is recorded at its place,
      // the object's own failure path logs it and activates again; the
      // routine goes on with an empty value.
      Get(a, 23),
      "Error: The attribute (TrayVaporMoleFracs) for object C1 defined on COLUMN can not be "
      "accessed",
      "ActivateObject Column",
  };
  EXPECT_THAT(TraceSince(readText(logPath()), mark_), ElementsAreArray(expected));

  // Stage 2 holds item 6 (C3), stage 6 item 22 (C3 of the last group).
  std::vector<std::string> values;
  for (const Entry& e : entriesOf(*results))
    if (e.units != "!RefName" && e.units != "!DbName") values.push_back(e.name + "@" + e.qualifier);
  EXPECT_THAT(values, ElementsAreArray({"Stage(1).VaporMoleFrac@C1", "Stage(2).VaporMoleFrac@C3",
                                        "Stage(6).VaporMoleFrac@C3"}));
}

TEST_F(CurveRun, ACurveWithoutPointsReadsBothEndsAndCountsAsCold) {
  Open(CurveRunJson(R"j({"A1": {"StreamID": ["S1"]}})j",
                    R"j({"A1.X(0)": {"NumberOfPoints": 0, "EnthalpyTotal": [5, 1]}})j"));
  Context().currentObjectId = "A1.X(0)";
  SimObjectRef curve = reader_->Database()->ActivateObject("HcurveCalc", "A1.X(0)");
  ASSERT_NE(curve, nullptr);
  MarkLog();
  // Index -1 asks for the whole vector, which has no single number: the
  // read fails, and the caller counts a side it cannot read as cold.
  EXPECT_THROW(GetCurveSide(curve), AutomationError);
  EXPECT_THAT(TraceSince(readText(logPath()), mark_),
              ElementsAreArray({
                  "GetAttribute HcurveCalc NumberOfPoints -1",
                  "GetAttribute HcurveCalc EnthalpyTotal 0",
                  "Error: The attribute (EnthalpyTotal) for object A1.X(0) defined on HCURVECALC "
                  "can not be accessed",
                  "ActivateObject HcurveCalc",
              }));

  const auto names = EntryNames(*Curves("S1", "STREAM"));
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names[0], "ColdSideCurves(1).CURVENAME");
}

}  // namespace
}  // namespace qxsim::testing

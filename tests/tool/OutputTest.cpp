// The three output forms: exact JSON shape, RFC 4180 CSV, aligned table.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "qxsimread/Output.h"
#include "tool/FakeReader.h"

namespace qxsim::tool {
namespace {

using testing::FakeReader;

// A run with one of each awkward case: a component whose result set is none,
// a block without connectivity, a qualifier, an entry without units.
DumpResult smallDump() {
  FakeReader r;
  r.components = {{"C1", "1001"}, {"C2", ""}};
  r.streams = {"S1"};
  r.blocks = {{"B1", "Flash"}, {"B2", "Mixer"}};
  r.results["C1"] = {{"MolWeight", " 16.043", "MW", ""}};
  r.nullResults = {"C2", "Connectivity B2"};
  r.results["S1"] = {{"Temperature", " 300", "TEMP", "Total"}, {"Phase", "V", "", ""}};
  r.results["B1"] = {{"Pressure", " 101.3", "PRES", ""}};
  r.feeds["B1"] = {"S1"};
  r.products["B1"] = {"S2", "S3"};
  std::ostringstream err;
  Diagnostics diag{err};
  DumpResult d = collectResults(r, Selection{}, diag);
  d.file = "run.prz";
  return d;
}

TEST(JsonOutput, HasExactlyTheDocumentedShape) {
  const char* expected = R"({
  "file": "run.prz",
  "run": {
    "name": "Run",
    "date": "2024-01-01",
    "description": "Desc"
  },
  "components": [
    {
      "name": "C1",
      "libraryId": "1001",
      "results": [
        {
          "name": "MolWeight",
          "value": " 16.043",
          "units": "MW",
          "qualifier": ""
        }
      ]
    },
    {
      "name": "C2",
      "libraryId": "",
      "results": []
    }
  ],
  "streams": [
    {
      "id": "S1",
      "results": [
        {
          "name": "Temperature",
          "value": " 300",
          "units": "TEMP",
          "qualifier": "Total"
        },
        {
          "name": "Phase",
          "value": "V",
          "units": "",
          "qualifier": ""
        }
      ]
    }
  ],
  "blocks": [
    {
      "id": "B1",
      "class": "Flash",
      "results": [
        {
          "name": "Pressure",
          "value": " 101.3",
          "units": "PRES",
          "qualifier": ""
        }
      ],
      "feeds": [
        "S1"
      ],
      "products": [
        "S2",
        "S3"
      ]
    },
    {
      "id": "B2",
      "class": "Mixer",
      "results": [],
      "feeds": [],
      "products": []
    }
  ]
}
)";
  EXPECT_EQ(toJson(smallDump()), expected);
}

TEST(JsonOutput, EmptyRunStillHasEveryKey) {
  const auto j = nlohmann::ordered_json::parse(toJson(DumpResult{}));
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"file", "run", "components", "streams", "blocks"}));
  EXPECT_TRUE(j["blocks"].is_array());
  EXPECT_EQ(j["run"]["description"], "");
}

TEST(JsonOutput, TextThatIsNotUtf8StaysValidJson) {
  DumpResult d;
  d.streams.push_back({"S\xE9", {{"Name", "caf\xE9", "", ""}}});  // Latin-1 bytes
  std::string text;
  ASSERT_NO_THROW(text = toJson(d));
  const auto j = nlohmann::json::parse(text);
  EXPECT_EQ(j["streams"][0]["results"][0]["value"], "caf\xEF\xBF\xBD");
}

TEST(JsonOutput, EscapesQuotesAndControlCharacters) {
  DumpResult d;
  d.run.name = "a \"b\"\\c\nd\te";
  const auto j = nlohmann::json::parse(toJson(d));
  EXPECT_EQ(j["run"]["name"], d.run.name);
}

struct CsvCase {
  const char* in;
  const char* out;
};

class CsvQuoting : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvQuoting, QuotesOnlyWhatMustBeQuoted) {
  EXPECT_EQ(csvField(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Rfc4180, CsvQuoting,
                         ::testing::Values(CsvCase{"plain", "plain"}, CsvCase{"", ""},
                                           CsvCase{" 16.043", " 16.043"},
                                           CsvCase{"a,b", "\"a,b\""},
                                           CsvCase{"say \"hi\"", "\"say \"\"hi\"\"\""},
                                           CsvCase{"\"", "\"\"\"\""},
                                           CsvCase{"line\nbreak", "\"line\nbreak\""},
                                           CsvCase{"cr\r", "\"cr\r\""},
                                           CsvCase{"Stage(3).Pressure", "Stage(3).Pressure"}));

TEST(CsvOutput, OneRecordPerEntryUnderTheHeader) {
  DumpResult d = smallDump();
  d.blocks[0].results.push_back({"Note", "x,\"y\"", "", ""});
  const std::string expected =
      "kind,id,name,value,units,qualifier\r\n"
      "component,C1,MolWeight, 16.043,MW,\r\n"
      "stream,S1,Temperature, 300,TEMP,Total\r\n"
      "stream,S1,Phase,V,,\r\n"
      "block,B1,Pressure, 101.3,PRES,\r\n"
      "block,B1,Note,\"x,\"\"y\"\"\",,\r\n";
  EXPECT_EQ(toCsv(d), expected);
}

TEST(CsvOutput, QuotesIdentifiersToo) {
  DumpResult d;
  d.streams.push_back({"S,1", {{"T", "1", "", ""}}});
  EXPECT_EQ(toCsv(d), "kind,id,name,value,units,qualifier\r\nstream,\"S,1\",T,1,,\r\n");
}

TEST(TableOutput, ColumnsLineUpWhateverTheCellWidths) {
  DumpResult d = smallDump();
  d.streams[0].results.push_back({"Gr\xC3\xBC\xC3\x9F" "e", "two\nlines", "", ""});
  const std::string t = toTable(d);
  std::vector<std::string> lines;
  std::istringstream in(t);
  for (std::string l; std::getline(in, l);) lines.push_back(l);

  // In the entry section, every VALUE cell begins in the header's column,
  // counted in characters (the umlauts are two bytes each).
  auto headerIt = std::find_if(lines.begin(), lines.end(),
                               [](const std::string& l) { return l.rfind("KIND", 0) == 0; });
  ASSERT_NE(headerIt, lines.end()) << t;
  const size_t valueCol = headerIt->find("VALUE");
  auto charsBefore = [](const std::string& l, size_t bytes) {
    size_t n = 0;
    for (size_t i = 0; i < bytes && i < l.size(); ++i)
      if ((static_cast<unsigned char>(l[i]) & 0xC0) != 0x80) ++n;
    return n;
  };
  bool sawUmlauts = false, sawNoResults = false;
  for (auto it = headerIt + 1; it != lines.end() && !it->empty(); ++it) {
    if (it->find("Gr\xC3\xBC") != std::string::npos) {
      sawUmlauts = true;
      const size_t at = it->find("two lines");
      ASSERT_NE(at, std::string::npos) << "line break kept in a cell: " << *it;
      EXPECT_EQ(charsBefore(*it, at), valueCol) << *it;
    }
    if (it->find("(no results)") != std::string::npos) sawNoResults = true;
  }
  EXPECT_TRUE(sawUmlauts);
  EXPECT_TRUE(sawNoResults) << "an object without results must still show up";
  EXPECT_NE(t.find("S2, S3"), std::string::npos) << t;
  for (const auto& l : lines) EXPECT_TRUE(l.empty() || l.back() != ' ') << "[" << l << "]";
}

}  // namespace
}  // namespace qxsim::tool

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
  // The fake gives no result set for C2 and no connectivity for B2. The tests expect both to come
  // out as empty lists, so an object with nothing to show keeps its place in the output.
  r.nullResults = {"C2", "Connectivity B2"};
  r.results["S1"] = {{"Temperature", " 300", "TEMP", "Total"}, {"Phase", "V", "", ""}};
  r.results["B1"] = {{"Pressure", " 101.3", "PRES", ""}};
  r.feeds["B1"] = {"S1"};
  r.products["B1"] = {"S2", "S3"};
  std::ostringstream err;
  Diagnostics diag{err};
  DumpResult d = collectResults(r, Selection{}, diag);
  // Set after collecting, because the fake run has no path of its own. Every form compared against
  // this dump depends on this fixed name.
  d.file = "run.prz";
  return d;
}

TEST(JsonOutput, HasExactlyTheDocumentedShape) {
  // Compared byte for byte: two-space indent, key order, [] for an empty list and a line feed at
  // the end. Values stay strings with their leading blank, so " 16.043" must not be trimmed or
  // turned into a number.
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
  // ordered_json keeps the keys in the order of the text. Plain nlohmann::json would sort them,
  // putting "blocks" first, and the comparison below could not check the writer's order.
  const auto j = nlohmann::ordered_json::parse(toJson(DumpResult{}));
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"file", "run", "components", "streams", "blocks"}));
  EXPECT_TRUE(j["blocks"].is_array());
  EXPECT_EQ(j["run"]["description"], "");
}

TEST(JsonOutput, TextThatIsNotUtf8StaysValidJson) {
  DumpResult d;
  // E9 opens a three-byte sequence in UTF-8, but nothing valid follows it here, so the byte is
  // ill-formed on its own.
  d.streams.push_back({"S\xE9", {{"Name", "caf\xE9", "", ""}}});  // Latin-1 bytes
  std::string text;
  ASSERT_NO_THROW(text = toJson(d));
  const auto j = nlohmann::json::parse(text);
  // The single bad byte becomes one U+FFFD, which is EF BF BD in UTF-8, and the text before it is
  // kept.
  EXPECT_EQ(j["streams"][0]["results"][0]["value"], "caf\xEF\xBF\xBD");
}

TEST(JsonOutput, EscapesQuotesAndControlCharacters) {
  DumpResult d;
  d.run.name = "a \"b\"\\c\nd\te";
  const auto j = nlohmann::json::parse(toJson(d));
  // Checked by a round trip: parsing must undo the escapes and give back the quotes, backslash,
  // newline and tab that went in.
  EXPECT_EQ(j["run"]["name"], d.run.name);
}

// The same document built as a library tree and dumped by the library: the
// writer must give its bytes for every kind of text and every empty list.
std::string treeJson(const DumpResult& r) {
  using Json = nlohmann::ordered_json;
  auto entries = [](const std::vector<Entry>& list) {
    // Starts as an explicit array because a default Json is null, and an empty list would then be
    // dumped as null instead of [].
    Json a = Json::array();
    for (const auto& e : list)
      a.push_back(Json{{"name", e.name}, {"value", e.value}, {"units", e.units},
                       {"qualifier", e.qualifier}});
    return a;
  };
  auto texts = [](const std::vector<std::string>& list) {
    Json a = Json::array();
    for (const auto& t : list) a.push_back(t);
    return a;
  };
  // Keys are dumped in the order they are assigned here, so these statements must follow the order
  // the writer uses.
  Json doc = Json::object();
  doc["file"] = r.file;
  doc["run"] = {{"name", r.run.name}, {"date", r.run.date}, {"description", r.run.description}};
  doc["components"] = Json::array();
  for (const auto& c : r.components)
    doc["components"].push_back(
        Json{{"name", c.name}, {"libraryId", c.libraryId}, {"results", entries(c.results)}});
  doc["streams"] = Json::array();
  for (const auto& s : r.streams)
    doc["streams"].push_back(Json{{"id", s.id}, {"results", entries(s.results)}});
  doc["blocks"] = Json::array();
  for (const auto& b : r.blocks)
    doc["blocks"].push_back(Json{{"id", b.id},
                                 {"class", b.blockClass},
                                 {"results", entries(b.results)},
                                 {"feeds", texts(b.feeds)},
                                 {"products", texts(b.products)}});
  // Indents by two spaces, leaves characters beyond ASCII unescaped and replaces ill-formed UTF-8,
  // where the library's default would throw. The library ends without a line feed, so one is added
  // to match the writer.
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

TEST(JsonOutput, GivesTheBytesOfTheLibraryDumpForAnyText) {
  // The length 5 keeps the NUL and the x after it, since a plain literal would stop at the NUL.
  // The later texts cover a lone lead byte, a sequence cut after two of its three bytes, a
  // four-byte character, a lead byte followed by an ordinary one, and bytes that UTF-8 does not
  // use.
  const std::vector<std::string> texts = {
      "", " 1.5", "plain", "quote \" and \\ back", "tab\tnew\nline\r", std::string("nul\0x", 5),
      "\x01\x1f\x7f", "caf\xC3\xA9 \xE2\x82\xAC", "lone \xE9 byte", "cut \xE2\x82",
      "\xF0\x9F\x98\x80 four", "\xC3\x28 bad pair", "\xFF\xFE"};
  DumpResult d;
  d.file = texts[7];
  d.run = {texts[3], texts[0], texts[4]};
  for (size_t i = 0; i < texts.size(); ++i) {
    std::vector<Entry> e;
    // Gives 0 to 3 entries in turn, their texts picked by wrapping indexes so that awkward ones
    // land in different fields. For i = 5 there is one entry: name texts[5], value texts[6], units
    // texts[8], qualifier texts[5].
    for (size_t k = 0; k < i % 4; ++k)
      e.push_back({texts[(i + k) % texts.size()], texts[(i + 2 * k + 1) % texts.size()],
                   texts[(i + 3) % texts.size()], texts[(k + 5) % texts.size()]});
    d.components.push_back({texts[i], texts[(i + 1) % texts.size()], e});
    // Even objects get no entries and odd ones get at least one (i % 4 is then 1 or 3), so empty
    // and filled lists alternate and the separators around both are tested.
    d.streams.push_back({texts[i], i % 2 ? e : std::vector<Entry>{}});
    // Takes the first 0, 1 or 2 texts as feeds, and the same reversed as products. For i = 2 the
    // feeds are "" and " 1.5", the products " 1.5" and "".
    std::vector<std::string> some(texts.begin(), texts.begin() + static_cast<long>(i % 3));
    d.blocks.push_back({texts[i], texts[(i + 6) % texts.size()], e, some,
                        std::vector<std::string>(some.rbegin(), some.rend())});
  }
  EXPECT_EQ(toJson(d), treeJson(d));
  EXPECT_EQ(toJson(DumpResult{}), treeJson(DumpResult{}));
  EXPECT_EQ(toJson(smallDump()), treeJson(smallDump()));
}

// The text an output sink hands on, piece by piece.
struct Streamed {
  // Kept apart, not joined on arrival, so that a test can tell whether anything was handed on
  // before the end.
  std::vector<std::string> pieces;
  std::string whole() const {
    std::string all;
    for (const auto& p : pieces) all += p;
    return all;
  }
};

// The sink's callback refers to the caller's Streamed, which must outlive the sink. Each piece is
// copied into a string, as a string_view does not own its characters.
std::unique_ptr<ResultSink> sinkInto(Streamed& got, OutputFormat format) {
  return outputSink(format, false, [&](std::string_view piece) { got.pieces.emplace_back(piece); });
}

// Every kind present or absent (an absent one between present ones too):
// written as the objects arrive, the text is the whole form's, and the
// JSON is the library's own dump of the tree.
TEST(StreamedOutput, GivesTheTextOfTheWholeResultForAnyKindsPresent) {
  const DumpResult all = smallDump();
  // The three bits of kinds stand for components (1), streams (2) and blocks (4). For example, 5
  // leaves components and blocks with the streams missing between them.
  for (int kinds = 0; kinds < 8; ++kinds) {
    DumpResult d = all;
    if (!(kinds & 1)) d.components.clear();
    if (!(kinds & 2)) d.streams.clear();
    if (!(kinds & 4)) d.blocks.clear();
    for (const OutputFormat format : {OutputFormat::Json, OutputFormat::Csv, OutputFormat::Table}) {
      Streamed got;
      replayInto(d, *sinkInto(got, format));
      EXPECT_EQ(got.whole(), render(d, format)) << "kinds " << kinds;
    }
    // Replayed once more to compare with the tree the library dumps, a reference that does not
    // depend on the product's own writer.
    Streamed json;
    replayInto(d, *sinkInto(json, OutputFormat::Json));
    EXPECT_EQ(json.whole(), treeJson(d)) << "kinds " << kinds;
  }
}

// A run of megabytes: JSON and CSV reach the output before the run ends,
// so no result needs to wait for the last; the table (its columns fit the
// widest cell of the whole run) comes whole at the end.
TEST(StreamedOutput, JsonAndCsvAreHandedOnBeforeTheRunEnds) {
  std::vector<Entry> entries;
  // 40 entries for each of 2000 streams make 80,000 records. At 46 bytes or more for a CSV record,
  // that is over 3.6 million bytes.
  for (int k = 0; k < 40; ++k)
    entries.push_back({"Stage(" + std::to_string(k) + ").Temperature", " 300.15", "TEMP", ""});
  DumpResult d;
  for (int i = 0; i < 2000; ++i) d.streams.push_back({"S" + std::to_string(i), entries});
  for (const OutputFormat format : {OutputFormat::Json, OutputFormat::Csv, OutputFormat::Table}) {
    Streamed got;
    const auto sink = sinkInto(got, format);
    sink->begin(d.file, d.run);
    for (const auto& s : d.streams) sink->stream(s.id, EntryList(s.results));
    // Must be counted before end(), which may hand on whatever is still held. For the table this
    // count has to be zero, for JSON and CSV above it.
    const size_t before = got.pieces.size();
    sink->end();
    EXPECT_EQ(before > 0, format != OutputFormat::Table) << static_cast<int>(format);
    EXPECT_EQ(got.whole(), render(d, format)) << static_cast<int>(format);
  }
}

struct CsvCase {
  const char* in;
  const char* out;
  const char* onTerminal = nullptr;  // where it differs from `out`
};

class CsvQuoting : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvQuoting, QuotesOnlyWhatMustBeQuoted) {
  EXPECT_EQ(csvField(GetParam().in), GetParam().out);
  // A null onTerminal means the terminal form equals the plain one. Escaping comes before the
  // choice to quote: a line break shown as \n no longer needs quotes, while a field with a comma
  // still does.
  EXPECT_EQ(csvField(GetParam().in, true), GetParam().onTerminal ? GetParam().onTerminal : GetParam().out);
}

// The adjacent literals after \x9B keep the 2 out of the hex escape. C2 9B is a control character
// and is made visible on a terminal, while C2 A0, a no-break space, stays. A backslash already in
// the text is not doubled.
INSTANTIATE_TEST_SUITE_P(Rfc4180, CsvQuoting,
                         ::testing::Values(CsvCase{"plain", "plain"}, CsvCase{"", ""},
                                           CsvCase{" 16.043", " 16.043"},
                                           CsvCase{"a,b", "\"a,b\""},
                                           CsvCase{"say \"hi\"", "\"say \"\"hi\"\"\""},
                                           CsvCase{"\"", "\"\"\"\""},
                                           CsvCase{"line\nbreak", "\"line\nbreak\"", "line\\nbreak"},
                                           CsvCase{"cr\r", "\"cr\r\"", "cr\\r"},
                                           CsvCase{"Stage(3).Pressure", "Stage(3).Pressure"},
                                           CsvCase{"tab\there", "tab\there", "tab\\there"},
                                           CsvCase{"del\x7f", "del\x7f", "del\\x7F"},
                                           CsvCase{"\x1b[31mred,\x1b[0m", "\"\x1b[31mred,\x1b[0m\"",
                                                   "\"\\x1B[31mred,\\x1B[0m\""},
                                           CsvCase{"csi\xC2\x9B" "2J \xC2\xA0", "csi\xC2\x9B" "2J \xC2\xA0",
                                                   "csi\\u009B2J \xC2\xA0"},
                                           CsvCase{"bell\x07\x01\\", "bell\x07\x01\\", "bell\\x07\\x01\\"},
                                           CsvCase{"caf\xC3\xA9", "caf\xC3\xA9"},
                                           CsvCase{"lone \xE9,", "\"lone \xEF\xBF\xBD,\""}));

// C2 and B2 have no entries and so no record, and feeds and products do not appear in this form. A
// leading blank does not call for quotes.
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
  // Seven bytes but five characters, so padding by bytes would shift the next cell by two columns.
  // The literal is split because e is a hex digit and would join the escape before it.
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
  // A byte offset, usable as a character column as long as the headings before it are ASCII.
  const size_t valueCol = headerIt->find("VALUE");
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). In C3 BC only C3 counts,
  // since BC & C0 is 80.
  auto charsBefore = [](const std::string& l, size_t bytes) {
    size_t n = 0;
    for (size_t i = 0; i < bytes && i < l.size(); ++i)
      if ((static_cast<unsigned char>(l[i]) & 0xC0) != 0x80) ++n;
    return n;
  };
  // Without these flags the loop could pass without having met the rows it is meant to check.
  bool sawUmlauts = false, sawNoResults = false;
  // The entry section ends at the first empty line or at the end of the text.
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
  // Padding belongs between cells, so no line may end in a blank, even where its last cells are
  // empty.
  for (const auto& l : lines) EXPECT_TRUE(l.empty() || l.back() != ' ') << "[" << l << "]";
}

}  // namespace
}  // namespace qxsim::tool

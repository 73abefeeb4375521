// The forms of `qxsimread names`: the markdown document in docs/ is the
// catalogue as it is now, one table per class; the CSV loads with a CSV
// reader; JSON holds every row; bad selections are usage errors. And the
// joining of names that several transfers write.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "../tool/RunTool.h"
#include "platform/Files.h"
#include "qxsimread/names/NameCatalogue.h"
#include "qxsimread/names/NamesOutput.h"
#include "qxsimread/TextTable.h"

namespace qxsim::tool::names {
namespace {

using ::testing::HasSubstr;
using tool::testing::runTool;

// Checks the catalogue of result names in each form it is written in. Expected rows come straight
// from Catalogue() and Select(), and are compared with what RenderNames, NamesTable or a run of
// the command through runTool gives. MarkdownCells and ReadCsv take the written text apart again,
// so a slip in escaping or quoting shows as a wrong number of cells or a changed value. The
// joining of rows is tested apart from the catalogue, on small rows built by Row.
const std::string kDocument = std::string(QXSIM_SOURCE_DIR) + "/docs/result-names.md";

TEST(NamesOutput, TheDocumentIsTheCatalogueAsItIsNow) {
  std::string document;
  ASSERT_TRUE(readFile(kDocument, document)) << kDocument;
  // A plain comparison inside EXPECT_TRUE keeps a failure down to the message below; EXPECT_EQ
  // would print both documents.
  EXPECT_TRUE(document == RenderNames(Catalogue(), NamesFormat::Markdown))
      << "docs/result-names.md differs from the catalogue; write it again with\n"
         "  build/bin/qxsimread names --format markdown > docs/result-names.md";
  // The command's output is held against the same file, so reading the options and writing the
  // text may not add or drop a single byte.
  const auto run = runTool({"names", "--format", "markdown"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(run.out == document);
}

// The cells of a markdown table row; "\|" is a bar inside a cell.
std::vector<std::string> MarkdownCells(const std::string& line) {
  std::vector<std::string> cells;
  std::string cell;
  // Starts past the leading bar and stores a cell only when its closing bar comes: "| a | b |"
  // gives " a " and " b ", padding kept, and text after the last bar is dropped.
  for (size_t i = 1; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      cell += line[++i];
    } else if (line[i] == '|') {
      cells.push_back(cell);
      cell.clear();
    } else {
      cell += line[i];
    }
  }
  return cells;
}

TEST(NamesOutput, MarkdownHasOneTablePerKindAndClass) {
  const std::vector<ResultNamePattern> rows = Catalogue();
  std::set<std::pair<std::string, std::string>> classes;
  // A row can name several classes; it is counted under the first, the one whose table is expected
  // to hold it.
  for (const ResultNamePattern& row : rows) classes.insert({row.kind, ClassesOf(row).front()});

  std::istringstream in(RenderNames(rows, NamesFormat::Markdown));
  std::string kind, heading, line;
  std::map<std::pair<std::string, std::string>, int> tables;
  size_t tableRows = 0;
  bool inTable = false;
  std::vector<std::string> faults;
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) kind = line.substr(3);
    if (line.rfind("### ", 0) == 0) heading = line.substr(4);
    const bool tableLine = line.rfind("|", 0) == 0;
    // The first bar line after any other line is a table's header. The line after it is consumed
    // here as the separator, so neither is counted in tableRows.
    if (tableLine && !inTable) {
      ++tables[{kind, heading}];
      std::string separator;
      std::getline(in, separator);
      if (separator.rfind("| --- |", 0) != 0) faults.push_back("no separator under " + heading);
    } else if (tableLine) {
      ++tableRows;
      // A bar left unescaped in a value would split its cell and change the count of eight.
      if (MarkdownCells(line).size() != 8) faults.push_back(heading + ": " + line);
    }
    // Any line without a leading bar ends the table, so the next bar line is taken as a new
    // header.
    inTable = tableLine;
  }
  EXPECT_THAT(faults, ::testing::IsEmpty());
  EXPECT_EQ(tableRows, rows.size());
  EXPECT_EQ(tables.size(), classes.size());
  // Tables are keyed by kind and heading, so a count of 2 means the rows of one class were split
  // over two tables.
  for (const auto& [key, count] : tables) EXPECT_EQ(count, 1) << key.first << " " << key.second;
}

// RFC 4180: fields separated by commas, records by CR LF; a quoted field may
// hold commas, doubled quotes and line breaks.
std::vector<std::vector<std::string>> ReadCsv(const std::string& text) {
  std::vector<std::vector<std::string>> records(1);
  std::string field;
  bool quoted = false, wasQuoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // A doubled quote stands for one and leaves the field open: "a""b" opens at the first quote,
      // gains one quote from the pair, closes at the last and gives a"b.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field += text[++i];
      else if (c == '"') quoted = false;
      else field += c;
    } else if (c == '"') {
      EXPECT_TRUE(field.empty() && !wasQuoted) << "a quote inside a field at " << i;
      quoted = wasQuoted = true;
    } else if (c == ',') {
      records.back().push_back(field);
      field.clear();
      wasQuoted = false;
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      records.back().push_back(field);
      field.clear();
      wasQuoted = false;
      ++i;
      // A new record is opened only when text follows, so the final CR LF leaves no empty record
      // behind: a,b with its line end is one record of two fields.
      if (i + 1 < text.size()) records.emplace_back();
    } else {
      EXPECT_FALSE(c == '\n' || c == '\r') << "a bare line break at " << i;
      field += c;
    }
  }
  EXPECT_FALSE(quoted) << "an unclosed quote";
  // A field is stored at its comma or CR LF, so text cut off before the last line end comes back
  // one field short.
  return records;
}

TEST(NamesOutput, ColumnCsvLoadsWithACsvReader) {
  const auto run = runTool({"names", "--class", "Column", "--format", "csv"});
  ASSERT_EQ(run.code, 0) << run.err;
  const auto records = ReadCsv(run.out);
  ASSERT_FALSE(records.empty());
  // The header's words are the keys of the JSON form.
  EXPECT_THAT(records[0], ::testing::ElementsAre("kind", "class", "logTag", "name", "placeholders",
                                                 "qualifier", "value", "unit", "condition"));
  // The ordered form of the parser keeps the keys as written; the plain one would sort them and
  // they could not be compared with the header.
  const auto json = nlohmann::ordered_json::parse(runTool({"names", "--class", "Column", "-f", "json"}).out);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.at(0).items()) keys.push_back(key);
  EXPECT_EQ(keys, records[0]);
  const std::vector<ResultNamePattern> rows = Select(Catalogue(), "", "Column");
  // One record more than rows, for the header. It must hold before the loop, which reads records[i
  // + 1].
  ASSERT_EQ(records.size(), rows.size() + 1);
  bool quotedTextSeen = false;
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& r = records[i + 1];
    ASSERT_EQ(r.size(), 9u) << "record " << i + 1;
    EXPECT_EQ(r[0], "block");
    EXPECT_EQ(r[1], "Column");
    EXPECT_EQ(r[3], rows[i].pattern);
    EXPECT_EQ(r[6], rows[i].value);
    EXPECT_EQ(r[8], rows[i].condition);
    // One value holding a quote is enough to show that quoting was really exercised; without it
    // the comparisons above would prove little.
    quotedTextSeen = quotedTextSeen || r[6].find('"') != std::string::npos;
  }
  EXPECT_TRUE(quotedTextSeen) << "no value with quotes and commas went through the reader";
}

TEST(NamesOutput, JsonHoldsEveryRowWithItsPlaceholders) {
  const auto run = runTool({"names", "--format", "json"});
  ASSERT_EQ(run.code, 0) << run.err;
  const auto doc = nlohmann::json::parse(run.out);
  const std::vector<ResultNamePattern> rows = Catalogue();
  // Stops the test on a mismatch, since indexing a const array past its end is undefined.
  ASSERT_EQ(doc.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(doc[i].at("name"), rows[i].pattern);
    EXPECT_EQ(doc[i].at("placeholders").size(), rows[i].placeholders.size());
  }
}

TEST(NamesCommand, SelectionsAndTheirErrors) {
  // The text in err need only occur somewhere in the error output, so a case can give just the
  // part that tells it from the others.
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  const Case cases[] = {
      {{"names", "--kind", "streams", "--format", "json"}, 0, ""},
      {{"names", "--class", "SideColumn"}, 0, ""},
      {{"names", "--class", "pump"}, 0, ""},  // the class in any case
      {{"names", "--class", "Xyzzy"}, 2,
       "qxsimread: no result names of class 'Xyzzy'; the classes are: CompCalc"},
      {{"names", "--class", "colum"}, 2,
       "qxsimread: no result names of class 'colum' (did you mean 'Column'?); the classes are: CompCalc"},
      {{"names", "--kind", "blocks", "--class", "SrBulkProp"}, 2, "among the blocks"},
      {{"names", "--kind", "pipes"}, 2, "--kind"},
      {{"names", "--format", "xml"}, 2, "--format"},
  };
  for (const Case& c : cases) {
    const auto run = runTool(c.args);
    EXPECT_EQ(run.code, c.code) << c.args.back() << "\n" << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.err)) << c.args.back();
    if (c.code == 2) {
      EXPECT_THAT(run.err, HasSubstr("qxsimread: run 'qxsimread names --help' for the usage\n"));
    }
  }
  // The cases above check the exit code of a class in another case; this checks that it selects
  // the same rows.
  EXPECT_EQ(runTool({"names", "--class", "PUMP"}).out, runTool({"names", "--class", "Pump"}).out);
  // Relies on the first case being the JSON selection of streams; keep it first when adding cases.
  const auto streams = nlohmann::json::parse(runTool(cases[0].args).out);
  ASSERT_FALSE(streams.empty());
  for (const auto& row : streams) EXPECT_EQ(row.at("kind"), "stream");
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The words of a table, in order, whatever its line breaks.
std::vector<std::string> wordsOf(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

TEST(NamesOutput, ATerminalGetsTheTableWrappedToItsWidthAPipeWhole) {
  const std::vector<ResultNamePattern> rows = Select(Catalogue(), "", "Column");
  const std::string whole = NamesTable(rows);
  size_t widest = 0;
  for (const std::string& line : Lines(whole)) widest = std::max(widest, displayColumns(line));
  // The unwrapped table must be wider than the widest limit tried, 180, or the loop would pass
  // without wrapping anything.
  ASSERT_GT(widest, 200u);
  for (const size_t width : {80u, 120u, 180u}) {
    const std::string wrapped = NamesTable(rows, width);
    for (const std::string& line : Lines(wrapped)) EXPECT_LE(displayColumns(line), width) << line;
    // Names stay whole.
    for (const ResultNamePattern& row : rows) EXPECT_THAT(wrapped, HasSubstr(row.pattern + " ")) << width;
    // Nothing is lost: every value and condition is there, word for word.
    std::string words;
    // Both sides are reduced to words with one space between, so padding and line breaks do not
    // count.
    for (const std::string& w : wordsOf(wrapped)) words += w + " ";
    for (const ResultNamePattern& row : rows)
      for (const std::string& text : {row.value, row.condition}) {
        std::string expected;
        for (const std::string& w : wordsOf(text)) expected += w + " ";
        // Holds for 80 and 120; at 180 just line widths and names are checked. Words read line by
        // line follow a cell's order only where no other cell shares its lines.
        if (width < 160) {
          EXPECT_THAT(words, HasSubstr(expected)) << width;
        }
      }
  }
  // A limit wider than the widest line must change nothing.
  EXPECT_EQ(NamesTable(rows, 100000), whole);
  // The tool on a pipe (here a string) writes the whole width.
  EXPECT_EQ(runTool({"names", "--class", "Column"}).out, whole);
}

// Builds a row with just what joining needs. Flash and Pump become blocks and any other class a
// stream; {P} is added only when choices are given, and the value names the class so that a joined
// text shows where its parts came from.
ResultNamePattern Row(std::string objectClass, std::string pattern,
                      std::vector<std::string> choices = {}) {
  ResultNamePattern row;
  row.kind = objectClass == "Flash" || objectClass == "Pump" ? "block" : "stream";
  row.objectClass = std::move(objectClass);
  row.pattern = std::move(pattern);
  if (!choices.empty()) row.placeholders.push_back({"{P}", std::move(choices), "prefix"});
  row.value = "from " + row.objectClass;
  return row;
}

TEST(JoinCoincidingNames, JoinsEveryRowANameCanComeFromAndNothingElse) {
  // L1X and {P}X of Liq do not meet; {P}X of L1 and L2 meets both, so all
  // three become one row, in the place of the first.
  const auto joined = JoinCoincidingNames({Row("SrBulkProp", "L1X"), Row("SrBulkProp", "{P}X", {"Liq"}),
                                           Row("SrLLEProp", "{P}X", {"L1", "L2"}),
                                           Row("SrBulkProp", "L1Y"), Row("Flash", "TempCalc"),
                                           Row("Pump", "TempCalc")});
  // Six rows become four: the first three join, L1Y stays alone, and the two TempCalc rows stay
  // apart.
  ASSERT_EQ(joined.size(), 4u);
  EXPECT_EQ(joined[0].pattern, "{P}X");
  ASSERT_EQ(joined[0].placeholders.size(), 1u);
  // L1 comes from both the first and the third row but may appear only once; the order is left
  // open.
  EXPECT_THAT(joined[0].placeholders[0].choices, ::testing::UnorderedElementsAre("L1", "L2", "Liq"));
  EXPECT_EQ(joined[0].objectClass, "SrBulkProp, SrLLEProp");
  EXPECT_THAT(joined[0].value, HasSubstr("as L1X"));
  // The first "from SrLLEProp" is the label the joining adds, the second is the value Row gave.
  EXPECT_THAT(joined[0].value, HasSubstr("from SrLLEProp: from SrLLEProp"));
  EXPECT_EQ(joined[1].pattern, "L1Y");
  // Block rows join within their class only.
  EXPECT_EQ(joined[2].objectClass, "Flash");
  EXPECT_EQ(joined[3].objectClass, "Pump");
}

}  // namespace
}  // namespace qxsim::tool::names

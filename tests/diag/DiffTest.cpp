// diff: two runs compared object by object and entry by entry, numbers under
// a tolerance, everything else exactly; dumps read back from their JSON; the
// command's exit status as diff(1) gives it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "../tool/RunTool.h"
#include "../tool/TempDir.h"
#include "../tool/TempVariable.h"
#include "platform/Files.h"
#include "qxsimread/Cli.h"
#include "qxsimread/Output.h"
#include "qxsimread/diag/RunDiff.h"
#include "qxsimread/diag/RunSource.h"

namespace qxsim::tool::diag {
namespace {

using ::testing::HasSubstr;
using testing::TempDir;

// Each call builds a new run, so a case may change its B freely while A stays as written here. It
// holds four objects (one component, two streams, one block) and seven entries (1 + 4 + 1 + 1).
// DifferencesCarryQualifierAndDelta asserts both totals, so an entry added here moves them.
DumpResult baseRun() {
  DumpResult r;
  r.file = "plant.pr1";
  r.run = {"PLANT", "14-MAR-2024", "base case"};
  r.components = {{"METHANE", "2", {{"MolWeight", " 16.043", "MOLW", ""}}}};
  // The cases reach these entries by position: 0 is Temperature, 1 is Phase, 2 and 3 are the two
  // CompMoleFrac entries, which share a name so that matching by occurrence can be tested.
  r.streams = {{"S1",
                {{"Temperature", " 300.15", "TEMP", ""},
                 {"Phase", "Vapor", "", ""},
                 {"CompMoleFrac", " 0.25", "", "METHANE"},
                 {"CompMoleFrac", " 0.75", "", "ETHANE"}}},
               {"S2", {{"Pressure", " 1013.25", "PRES", ""}}}};
  r.blocks = {{"F1", "Flash", {{"DutyCalc", " -1.5E+06", "DUTY", ""}}, {"S1"}, {"S2", "S3"}}};
  return r;
}

// What one case does to B, and what the comparison must find.
struct DiffCase {
  const char* what;
  void (*change)(DumpResult&);
  // The relative limit comes first and the absolute one second: {1e-4, 0} is relative, {0, 0.02}
  // is absolute. With {} even the step from 300.15 to 300.16 is reported.
  Tolerance tolerance;
  std::vector<std::string> expected;  // "kind id name#occurrence change field a|b"
};

// Puts a difference on one line that the table can state as text. Empty fields leave their blanks
// behind, so an added entry has two spaces before the bar, and a difference of the object itself
// has no name and occurrence 0, giving "#0". Qualifier and delta are not shown and have a test of
// their own.
std::string describe(const Difference& d) {
  // Indexed by the numeric value of d.change, so the words must stand in the order of that enum's
  // values.
  static const char* kWords[] = {"only-in-a", "only-in-b", "added", "removed", "changed"};
  return d.kind + " " + d.id + " " + d.name + "#" + std::to_string(d.occurrence) + " " +
         kWords[static_cast<int>(d.change)] + " " + d.field + " " + d.a + "|" + d.b;
}

// i is the position in the stream's list, not the occurrence of a name: entry(r, 0, 3) is
// CompMoleFrac#2. The reference holds only until that list grows or shrinks.
Entry& entry(DumpResult& r, size_t stream, size_t i) { return r.streams[stream].results[i]; }

// The tolerance cases sit on both sides of their limits. From 300.15 to 300.16 is 0.01, inside
// 0.02, while 300.2 is 0.05 away and outside. As a ratio, 0.01 / 300.15 is about 3.3e-5, so 1e-4
// accepts it and 1e-5 does not. The text cases use limits of 1 and 1, wide enough for such a
// change in a number, to show that text gets no tolerance.
const std::vector<DiffCase> kCases = {
    {"equal", [](DumpResult&) {}, {}, {}},
    {"one value changed", [](DumpResult& r) { entry(r, 0, 0).value = " 300.16"; }, {},
     {"stream S1 Temperature#1 changed value  300.15| 300.16"}},
    {"within the absolute tolerance", [](DumpResult& r) { entry(r, 0, 0).value = " 300.16"; }, {0, 0.02}, {}},
    {"outside the absolute tolerance", [](DumpResult& r) { entry(r, 0, 0).value = " 300.2"; }, {0, 0.02},
     {"stream S1 Temperature#1 changed value  300.15| 300.2"}},
    {"within the relative tolerance", [](DumpResult& r) { entry(r, 0, 0).value = " 300.16"; }, {1e-4, 0}, {}},
    {"outside the relative tolerance", [](DumpResult& r) { entry(r, 0, 0).value = " 300.16"; }, {1e-5, 0},
     {"stream S1 Temperature#1 changed value  300.15| 300.16"}},
    {"the same number written otherwise", [](DumpResult& r) { entry(r, 0, 0).value = "3.0015E+02"; }, {}, {}},
    {"text is never a number", [](DumpResult& r) { entry(r, 0, 1).value = "vapor"; }, {1, 1},
     {"stream S1 Phase#1 changed value Vapor|vapor"}},
    {"number against text", [](DumpResult& r) { entry(r, 0, 0).value = "300.15 K"; }, {1, 1},
     {"stream S1 Temperature#1 changed value  300.15|300.15 K"}},
    {"unit changed", [](DumpResult& r) { entry(r, 0, 0).units = "DEGC"; }, {},
     {"stream S1 Temperature#1 changed units TEMP|DEGC"}},
    {"qualifier changed", [](DumpResult& r) { entry(r, 0, 2).qualifier = "PROPANE"; }, {},
     {"stream S1 CompMoleFrac#1 changed qualifier METHANE|PROPANE"}},
    {"entry added", [](DumpResult& r) { r.streams[1].results.push_back({"Temperature", " 280", "TEMP", ""}); }, {},
     {"stream S2 Temperature#1 added  | 280"}},
    {"entry removed", [](DumpResult& r) { r.streams[1].results.clear(); }, {},
     {"stream S2 Pressure#1 removed   1013.25|"}},
    {"repeated name matched by occurrence",
     [](DumpResult& r) { entry(r, 0, 3).value = " 0.7"; }, {},
     {"stream S1 CompMoleFrac#2 changed value  0.75| 0.7"}},
    {"a repeated name's last occurrence removed", [](DumpResult& r) { r.streams[0].results.pop_back(); }, {},
     {"stream S1 CompMoleFrac#2 removed   0.75|"}},
    {"object only in A", [](DumpResult& r) { r.streams.pop_back(); }, {}, {"stream S2 #0 only-in-a  |"}},
    {"object only in B", [](DumpResult& r) { r.streams.push_back({"S9", {}}); }, {}, {"stream S9 #0 only-in-b  |"}},
    {"objects in another order", [](DumpResult& r) { std::swap(r.streams[0], r.streams[1]); }, {}, {}},
    {"component library id", [](DumpResult& r) { r.components[0].libraryId += "0"; }, {},
     {"component METHANE #0 changed libraryId 2|20"}},
    {"block class", [](DumpResult& r) { r.blocks[0].blockClass = "Valve"; }, {}, {"block F1 #0 changed class Flash|Valve"}},
    {"products in another order", [](DumpResult& r) { r.blocks[0].products = {"S3", "S2"}; }, {}, {}},
    {"a product replaced", [](DumpResult& r) { r.blocks[0].products = {"S2", "S4"}; }, {},
     {"block F1 #0 changed products S2, S3|S2, S4"}},
    {"run date", [](DumpResult& r) { r.run.date = "15-MAR-2024"; }, {}, {"run  #0 changed date 14-MAR-2024|15-MAR-2024"}},
    {"results file named otherwise", [](DumpResult& r) { r.file = "other.pr1"; }, {}, {}},
};

TEST(RunDiff, CasesFindExactlyTheirDifferences) {
  for (const DiffCase& c : kCases) {
    DumpResult b = baseRun();
    c.change(b);
    const DiffReport report = compareRuns(baseRun(), b, c.tolerance);
    std::vector<std::string> found;
    for (const auto& d : report.differences) found.push_back(describe(d));
    // Whole lists are compared, so an extra difference or another order fails just as a missing
    // one does.
    EXPECT_EQ(found, c.expected) << c.what;
    EXPECT_EQ(report.equal(), c.expected.empty()) << c.what;
  }
}

// A difference tells its entry by the qualifier too (which component of a
// repeated composition entry), and a changed number by how much.
TEST(RunDiff, DifferencesCarryQualifierAndDelta) {
  DumpResult b = baseRun();
  entry(b, 0, 0).value = " 301.15";
  entry(b, 0, 3).value = " 0.5";
  const DiffReport report = compareRuns(baseRun(), b, {});
  ASSERT_EQ(report.differences.size(), 2u);
  ASSERT_TRUE(report.differences[0].delta);
  // The delta is b minus a, here 301.15 - 300.15. Neither number is exact in binary, hence the
  // small margin.
  EXPECT_NEAR(*report.differences[0].delta, 1.0, 1e-9);
  EXPECT_EQ(report.differences[1].qualifier, "ETHANE");
  // Values keep their leading blank, and each column is as wide as its longest cell, here "
  // 300.15" with seven characters. So five blanks follow 0.75: two of padding, two between columns
  // and the one in front of 0.5.
  EXPECT_THAT(diffTable(report, {"a", "dump JSON"}, {"b", "dump JSON"}, {}),
              HasSubstr("CompMoleFrac [2] (ETHANE)  changed  value   0.75     0.5     -0.25"));
  EXPECT_EQ(report.objects, 4u);
  EXPECT_EQ(report.entries, 7u);
}

// A text counts as a number only if nothing but blanks surrounds it; otherwise it is compared as
// text. That is why "300.15 K" in kCases gets no tolerance.
TEST(RunDiff, NumbersReadWhole) {
  struct Case {
    const char* text;
    std::optional<double> number;
  };
  const std::vector<Case> cases = {
      {" 300.15", 300.15}, {"-0.25", -0.25}, {"1E-05", 1e-5}, {"+2", 2.0},  {" 7 ", 7.0},
      {"", std::nullopt},  {"  ", std::nullopt}, {"12abc", std::nullopt}, {"+-1", std::nullopt},
      {"0x10", std::nullopt}, {"1,5", std::nullopt}, {"1.#INF", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(numberIn(c.text), c.number) << '"' << c.text << '"';
}

TEST(DumpJson, WhatDumpWritesReadsBackTheSame) {
  const DumpResult run = baseRun();
  DumpResult back;
  std::string error;
  ASSERT_TRUE(parseDumpJson(toJson(run), back, error)) << error;
  EXPECT_EQ(toJson(back), toJson(run));
  EXPECT_TRUE(compareRuns(run, back, {}).equal());
}

TEST(DumpJson, WhatIsNoDumpIsNamed) {
  struct Case {
    const char* what;
    std::string text;
    const char* error;
  };
  // Each text has one defect, and for a bad entry or feed the message must give the path to it,
  // with indexes from 0. The bare number 3 is refused because an entry holds its value as text.
  const std::vector<Case> cases = {
      {"not JSON", "{\"components\": [", "not JSON"},
      {"no list of streams", R"({"components": [], "blocks": []})", "has no list \"streams\""},
      {"an entry without its value",
       R"({"components": [], "streams": [{"id": "S1", "results": [{"name": "T"}]}], "blocks": []})",
       "streams[0].results[0] has no \"value\""},
      {"a value that is a number",
       R"({"components": [], "streams": [{"id": "S1", "results": [{"name": "T", "value": 3}]}], "blocks": []})",
       "streams[0].results[0].value is not text"},
      {"a feed that is no text",
       R"({"components": [], "streams": [], "blocks": [{"id": "B", "results": [], "feeds": [1], "products": []}]})",
       "blocks[0].feeds[0] is not text"},
      {"an array", "[]", "is not an object"},
  };
  for (const Case& c : cases) {
    DumpResult out;
    std::string error;
    EXPECT_FALSE(parseDumpJson(c.text, out, error)) << c.what;
    EXPECT_THAT(error, HasSubstr(c.error)) << c.what;
  }
}

TEST(DiffCommand, ExitStatusAndFormats) {
  TempDir dir;
  DumpResult changed = baseRun();
  entry(changed, 0, 0).value = " 300.16";
  const std::string a = dir.write("a.json", toJson(baseRun()));
  const std::string same = dir.write("same.json", toJson(baseRun()));
  const std::string b = dir.write("b.json", toJson(changed));
  const std::string broken = dir.write("broken.json", "{");

  const auto equal = testing::runTool({"diff", a, same});
  EXPECT_EQ(equal.code, 0) << equal.err;
  EXPECT_THAT(equal.out, HasSubstr("The runs are equal."));

  const auto table = testing::runTool({"diff", a, b});
  EXPECT_EQ(table.code, 1) << table.err;
  EXPECT_THAT(table.out, HasSubstr("stream  S1  Temperature  changed  value   300.15   300.16  0.01"));

  const auto csv = testing::runTool({"diff", a, b, "--format", "csv"});
  EXPECT_EQ(csv.code, 1);
  EXPECT_THAT(csv.out, HasSubstr("kind,id,name,occurrence,qualifier,change,field,a,b,delta\r\n"
                                 "stream,S1,Temperature,1,,changed,value, 300.15, 300.16,0.0"));

  const auto json = testing::runTool({"diff", a, b, "--format", "json", "--atol", "0.1"});
  EXPECT_EQ(json.code, 0) << json.err;
  const auto j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["equal"], true);
  EXPECT_EQ(j["atol"], 0.1);

  struct Trouble {
    std::vector<std::string> args;
    const char* message;
  };
  const std::vector<Trouble> troubles = {
      {{"diff", a, dir.file("missing.json")}, "cannot read"},
      {{"diff", broken, a}, "not JSON"},
      {{"diff", a, dir.file("missing.log")}, "cannot read"},
      {{"diff", a, dir.write("empty.log", "no openings here\r\n")}, "no opening"},
      {{"diff", a, b, "--rtol", "-1"}, "at least 0"},
      {{"diff", a, b, "--atol", "nan"}, "finite"},
      {{"diff", a, b, "--atol", "0.1x"}, "not a number"},
      {{"diff", a}, "B is required"},
  };
  for (const Trouble& t : troubles) {
    const auto run = testing::runTool(t.args);
    EXPECT_EQ(run.code, 2) << t.args.back();
    EXPECT_THAT(run.err, HasSubstr(t.message)) << t.args.back();
  }

  // Output that cannot be written is trouble too, not a difference.
  std::ostream unwritable(nullptr);
  std::ostringstream err;
  const char* const args[] = {"qxsimread", "diff", a.c_str(), b.c_str()};
  EXPECT_EQ(runCommandLine(4, args, unwritable, err), 2);
  EXPECT_THAT(err.str(), HasSubstr("cannot write the standard output"));
}

// A run whose replay lost values may differ only by what it lost: trouble,
// with the loss named, and the comparison still shown.
TEST(DiffCommand, ARunReadWithLossesIsTrouble) {
  TempDir dir;
  testing::TempVariable temp(dir.path());
  const std::string sample = std::string(QXSIM_SAMPLE_TRACE);
  std::string trace;
  ASSERT_TRUE(readFile(sample, trace));
  const size_t at = trace.find(
      "<Object Function=\"GetAttribute\" ClassName=\"Stream\" Name=\"S1\" PropName=\"Temperature\"");
  ASSERT_NE(at, std::string::npos);
  const std::string lossy = dir.write("lossy.xml", trace.erase(at, trace.find('\n', at) + 1 - at));
  const auto run = testing::runTool({"diff", sample, lossy});
  EXPECT_EQ(run.code, 2) << run.err;
  EXPECT_THAT(run.err, HasSubstr("1 call had no recorded answer"));
  EXPECT_THAT(run.out, HasSubstr("S1"));
}

}  // namespace
}  // namespace qxsim::tool::diag

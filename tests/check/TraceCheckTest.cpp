// `qxsimread trace check` over the example's trace: as recorded, with
// recordings taken out, recorded at another level, and with answers that
// are ambiguous or do not convert.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "report/OwnTemp.h"
#include "tool/RunTool.h"

namespace qxsim::check {
namespace {

using ::testing::HasSubstr;
using tool::testing::runTool;
using Json = nlohmann::json;

const std::string kSampleTrace = std::string(QXSIM_SAMPLE_TRACE);
const std::string kSampleDatabase = std::string(QXSIM_SOURCE_DIR) + "/examples/sample.prz";

// Splits at line feeds and leaves a carriage return at the end of its line. The element at index i
// is line i + 1 of the file, which the line checks below rely on. A final line feed adds no empty
// line.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Puts back the line feed that linesOf removed. Since the carriage returns were kept, a trace with
// CRLF endings comes out with the same endings, and lines not edited stay as they were.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// The element a trace line holds, as attribute name → value (unescaped).
std::map<std::string, std::string> attributesOf(const std::string& line) {
  // The line must be a complete element by itself. A line that does not parse is reported with its
  // text, but the test goes on with whatever attributes were read.
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(line.c_str())) << line;
  std::map<std::string, std::string> out;
  for (pugi::xml_attribute a : doc.first_child().attributes()) out[a.name()] = a.value();
  return out;
}

// Takes off one carriage return at most; the empty check comes first because back() must not be
// called on an empty string.
std::string withoutCarriageReturn(std::string s) {
  if (!s.empty() && s.back() == '\r') s.pop_back();
  return s;
}

// Runs the tool's check on a trace and hands its JSON report to the test. Traces made by a test
// are written to a temporary directory that goes away with the fixture.
class TraceCheck : public ::testing::Test {
 protected:
  report::testing::OwnTemp temp_;
  // Refers into temp_, so it has to be declared after it: members are initialised in the order of
  // declaration.
  const tool::testing::TempDir& dir_ = temp_.dir();

  // In these tests the exit code is 0 when the replay is faithful and 3 when the report has
  // findings. A wrong code is reported together with the tool's error text and does not stop the
  // test, but output that is not JSON throws in the parse.
  Json checkJson(std::vector<std::string> args, int expectedCode) {
    args.insert(args.begin(), {"trace", "check"});
    args.insert(args.end(), {"--format", "json"});
    const auto r = runTool(args);
    EXPECT_EQ(r.code, expectedCode) << r.err;
    return Json::parse(r.out);
  }
};

TEST_F(TraceCheck, TheExampleReplaysExactlyWhatItRecorded) {
  const Json j = checkJson({kSampleTrace}, 0);
  // The lower bound keeps an empty or truncated trace from passing, as zero calls would equal zero
  // elements.
  EXPECT_GT(j["calls"].get<int>(), 10000);
  EXPECT_EQ(j["calls"], j["elements"]) << "one replay call for each recorded element";
  EXPECT_EQ(j["misses"]["calls"], 0);
  EXPECT_EQ(j["unused"]["elements"], 0);
  EXPECT_TRUE(j["ambiguities"].empty());
  EXPECT_TRUE(j["unconverted"].empty());

  // The same check in the default output format, whose summary line is tested by its wording.
  const auto table = runTool({"trace", "check", kSampleTrace});
  EXPECT_EQ(table.code, 0) << table.err;
  EXPECT_THAT(table.out, HasSubstr("0 calls without a recorded answer, 0 recordings unused"));
}

TEST_F(TraceCheck, ASelectionAsksLessAndLeavesTheRestUnused) {
  const Json all = checkJson({kSampleTrace}, 0);
  const Json one = checkJson({kSampleTrace, "--only", "streams", "--id", "S1"}, 0);
  EXPECT_EQ(one["misses"]["calls"], 0);
  // Shows that the selection reaches the replay: one stream has to ask less than a ninth of the
  // calls of the full run.
  EXPECT_LT(one["calls"].get<int>(), all["calls"].get<int>() / 9);
  // The sum works because no call missed and no recording answers two calls, so the number of
  // calls equals the number of recordings used.
  EXPECT_EQ(one["unused"]["elements"].get<int>() + one["calls"].get<int>(), all["elements"].get<int>())
      << "every recording the selection did not ask for is unused, and only those";
}

// Fifty GetAttributeUOM elements of values taken out. A unit only labels a
// value, so its absence changes no later call (a GetAttribute taken out
// would: the writer asks no unit of a missing value, and counts and
// activations steer the calls after them). Each one taken out records a call
// made once, so no later recording stands in for it.
TEST_F(TraceCheck, RecordingsTakenOutAreExactlyTheMissesEachWithItsNearestElement) {
  std::string text;
  {
    // Binary mode keeps the carriage returns, so that the shortened trace differs from the example
    // by the removed lines alone.
    std::ifstream in(kSampleTrace, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> lines = linesOf(text);
  // How often each call was recorded, by its key; units holds the index of the first line for a
  // key.
  std::map<std::string, int> recorded;
  std::vector<size_t> units;
  for (size_t i = 0; i < lines.size(); ++i) {
    // A search from the end limited to position 0 is a test for the prefix.
    if (lines[i].rfind("<Object Function=\"GetAttributeUOM\"", 0) != 0) continue;
    auto a = attributesOf(withoutCarriageReturn(lines[i]));
    // Without the answer, what remains is what the call asks. Two recordings of one call get the
    // same key even if they answered differently.
    a.erase("Return");
    a.erase("ReturnType");
    std::string key;
    // The map is sorted by name, so the key does not depend on the order in which the attributes
    // are written.
    for (const auto& [name, value] : a) key += name + "=" + value + ";";
    // The count is tested before it is raised, so later repeats of a key are counted but not
    // listed. Whether a key is unique is known after the last line, hence the second pass.
    if (recorded[key]++ == 0) units.push_back(i);
  }
  // A call recorded three times has one index in units and a count of 3, and is dropped here.
  // Taking out one of its lines would leave two others to answer it, and no miss would show.
  std::vector<size_t> once;
  for (size_t i : units) {
    auto a = attributesOf(withoutCarriageReturn(lines[i]));
    a.erase("Return");
    a.erase("ReturnType");
    std::string key;
    for (const auto& [name, value] : a) key += name + "=" + value + ";";
    if (recorded[key] == 1) once.push_back(i);
  }
  ASSERT_GE(once.size(), 200u);
  // A fixed seed, so that a failure can be repeated with the same fifty lines.
  std::mt19937 random(20241225);
  std::shuffle(once.begin(), once.end(), random);
  once.resize(50);
  // The removal loop compares against one position in this list at a time, which works in
  // ascending order alone.
  std::sort(once.begin(), once.end());

  std::set<std::map<std::string, std::string>> takenOut;
  std::vector<std::string> kept;
  // The cursor moves on after each removed line; its bound is tested first, since it stands past
  // the end once the fiftieth is gone.
  for (size_t i = 0, next = 0; i < lines.size(); ++i) {
    if (next < once.size() && once[next] == i) {
      auto a = attributesOf(withoutCarriageReturn(lines[i]));
      a.erase("Return");
      a.erase("ReturnType");
      takenOut.insert(a);
      ++next;
      continue;
    }
    kept.push_back(lines[i]);
  }
  const std::string trace = dir_.write("fewer.xml", joined(kept));

  const Json j = checkJson({trace}, 3);
  // Fifty calls and fifty distinct ones: no removed call was asked twice.
  EXPECT_EQ(j["misses"]["calls"], 50);
  EXPECT_EQ(j["misses"]["distinct"], 50);
  EXPECT_EQ(j["unused"]["elements"], 0) << "the call sequence changed";
  std::set<std::map<std::string, std::string>> missed;
  for (const Json& g : j["misses"]["groups"]) {
    EXPECT_EQ(g["function"], "GetAttributeUOM");
    for (const Json& m : g["misses"]) {
      auto call = m["attributes"].get<std::map<std::string, std::string>>();
      // The report gives the function for the group and not among the attributes. It is added here
      // so that the map has the same form as those in takenOut.
      call["Function"] = "GetAttributeUOM";
      missed.insert(call);
      ASSERT_FALSE(m["nearest"].empty()) << m["call"];
      // The nearest element stands at the line named, differs from the call
      // in what it says, and in nothing else.
      const Json& n = m["nearest"][0];
      // Reported lines count from 1 and kept from 0. The range is asserted before the index is
      // used, since a line of 0 would wrap around.
      const size_t line = n["line"].get<size_t>();
      ASSERT_GE(line, 1u);
      ASSERT_LE(line, kept.size());
      const auto element = attributesOf(withoutCarriageReturn(kept[line - 1]));
      EXPECT_EQ(withoutCarriageReturn(kept[line - 1]), n["element"].get<std::string>());
      std::set<std::string> differing;
      for (const Json& d : n["differs"]) {
        differing.insert(d["attribute"].get<std::string>());
        EXPECT_EQ(call.at(d["attribute"].get<std::string>()), d["asked"]);
        // A null means that the element lacks the attribute, which is different from holding an
        // empty value.
        if (d["recorded"].is_null()) {
          EXPECT_FALSE(element.count(d["attribute"].get<std::string>()));
        } else {
          EXPECT_EQ(element.at(d["attribute"].get<std::string>()), d["recorded"]);
        }
      }
      EXPECT_FALSE(differing.empty());
      // The reverse check: an attribute not listed as differing must be equal in the element. It
      // catches a report that leaves a difference out, which the loop above cannot see.
      for (const auto& [name, value] : call)
        if (!differing.count(name) && name != "Function") {
          EXPECT_EQ(element.at(name), value) << name;
        }
    }
  }
  // Compares the contents and not just the number, so a miss reported for another call would fail
  // even with the count at 50.
  EXPECT_EQ(missed, takenOut);

  const auto table = runTool({"trace", "check", trace});
  EXPECT_EQ(table.code, 3);
  EXPECT_THAT(table.out, HasSubstr("50 calls without a recorded answer"));
  EXPECT_THAT(table.out, HasSubstr("      nearest line "));
}

TEST_F(TraceCheck, ARunRecordedAtLevelZeroMissesOnlyItsCurveCallsAtLevelOne) {
  // The dump is run for its log, sim-qx.log in the test's directory, from which the next command
  // extracts the trace; the JSON result is not looked at.
  const auto recorded = runTool({"dump", kSampleDatabase, "--sim-version", "8.2", "-o", dir_.file("l0.json")});
  ASSERT_EQ(recorded.code, 0) << recorded.err;
  const auto cut = runTool({"trace", "extract", dir_.file("sim-qx.log"), "-o", dir_.file("l0.xml")});
  ASSERT_EQ(cut.code, 0) << cut.err;

  // The control: replayed at the level it was recorded at, the trace has neither misses nor unused
  // elements. What shows up at the other level therefore comes from the level.
  const Json same = checkJson({dir_.file("l0.xml"), "--sim-version", "DEBUG0"}, 0);
  EXPECT_EQ(same["misses"]["calls"], 0);
  EXPECT_EQ(same["unused"]["elements"], 0);

  const Json j = checkJson({dir_.file("l0.xml"), "--sim-version", "DEBUG1"}, 3);
  // Without this, the loops below would pass on a report with no groups.
  ASSERT_FALSE(j["misses"]["groups"].empty());
  for (const Json& g : j["misses"]["groups"]) {
    EXPECT_EQ(g["class"], "HcurveCalc") << g["function"];
    EXPECT_EQ(g["attribute"], "FractionLV");
    for (const Json& m : g["misses"]) {
      ASSERT_FALSE(m["nearest"].empty());
      const Json& differs = m["nearest"][0]["differs"];
      // One difference means that class, name and index were all recorded. The two levels ask for
      // the same value under attribute names one letter apart, FractionLV and FactionLV.
      ASSERT_EQ(differs.size(), 1u) << m["call"];
      EXPECT_EQ(differs[0]["attribute"], "PropName");
      EXPECT_EQ(differs[0]["recorded"], "FactionLV") << "the level-0 name is the nearest";
    }
  }
  // What level 1 does not ask for is the level-0 curve attribute.
  for (const Json& c : j["unused"]["byFunctionAndClass"]) EXPECT_EQ(c["class"], "HcurveCalc");
}

TEST_F(TraceCheck, ACallTheServerFailedIsNamedByTheErrorBlockItsRecordingLogged) {
  Json database;
  {
    std::ifstream in(kSampleDatabase, std::ios::binary);
    database = Json::parse(in);
  }
  database["faults"]["object"] =
      Json::array({{{"call", "GetAttribute"}, {"class", "Stream"}, {"id", "S1"}, {"attribute", "Temperature"}}});
  const std::string faulty = dir_.write("faulty.prz", database.dump());
  const auto recorded = runTool({"dump", faulty, "-o", dir_.file("faulty.json")});
  ASSERT_EQ(recorded.code, 0) << recorded.err;
  ASSERT_EQ(runTool({"trace", "extract", dir_.file("sim-qx.log"), "-o", dir_.file("faulty.xml")}).code, 0);

  // The call failed when recorded too: the replay is faithful, so neither
  // the check nor the dump says that results may be missing.
  EXPECT_EQ(runTool({"dump", dir_.file("faulty.xml"), "-o", dir_.file("replayed.json")}).code, 0);
  EXPECT_EQ(dir_.read("replayed.json"), dir_.read("faulty.json"));
  // The refusal is recorded at its place: the check finds nothing missing.
  EXPECT_EQ(checkJson({dir_.file("faulty.xml")}, 0)["misses"]["calls"], 0);

  // A recorder that wrote no element for a refused call left only its block.
  std::string old = dir_.read("faulty.xml");
  const size_t refusal = old.find(R"(PropName="Temperature" Index="-1" Error=")");
  ASSERT_NE(refusal, std::string::npos);
  const size_t lineStart = old.rfind('\n', refusal) + 1;
  old.erase(lineStart, old.find('\n', refusal) + 1 - lineStart);
  dir_.write("old.xml", old);
  const Json j = checkJson({dir_.file("old.xml")}, 0);
  EXPECT_EQ(j["misses"]["calls"], 1);
  EXPECT_EQ(j["misses"]["recordedAsFailed"], 1);
  ASSERT_EQ(j["misses"]["groups"].size(), 1u);
  const Json& miss = j["misses"]["groups"][0]["misses"][0];
  EXPECT_EQ(miss["call"], "GetAttribute ClassName=\"Stream\" Name=\"S1\" PropName=\"Temperature\" Index=\"-1\"");
  ASSERT_TRUE(miss["recordedError"].is_object());
  EXPECT_EQ(miss["recordedError"]["element"],
            "Error: The attribute (Temperature) for object S1 defined on STREAM can not be accessed");
  const std::vector<std::string> lines = linesOf(dir_.read("old.xml"));
  const size_t line = miss["recordedError"]["line"].get<size_t>();
  ASSERT_GE(line, 1u);
  ASSERT_LE(line, lines.size());
  EXPECT_THAT(lines[line - 1], HasSubstr("Error: The attribute (Temperature) for object S1"));

  const auto table = runTool({"trace", "check", dir_.file("old.xml")});
  EXPECT_THAT(table.out, HasSubstr("(1 of them logged as failed when recorded)"));
  EXPECT_THAT(table.out, HasSubstr("failed when recorded, line " + std::to_string(line)));
}

// The first line beginning with `prefix` and holding `part`: its index.
size_t firstLine(const std::vector<std::string>& lines, const std::string& prefix,
                 const std::string& part = "") {
  // A line qualifies if the prefix stands at position 0; with the default empty part, the second
  // search succeeds on any line.
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind(prefix, 0) == 0 && lines[i].find(part) != std::string::npos) return i;
  ADD_FAILURE() << "no line begins with " << prefix;
  // The failure above does not end the test, so the function still has to return a usable index.
  return 0;
}

TEST_F(TraceCheck, AmbiguousKeysAndValuesThatDoNotConvertAreNamedByLine) {
  std::string text;
  {
    std::ifstream in(kSampleTrace, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> lines = linesOf(text);
  // The run's project name, recorded a second time with another answer.
  const size_t title = firstLine(lines, "<Object Function=\"GetAttribute\" ClassName=\"Title\" Name=\"1\" PropName=\"InProject\"");
  std::string other = lines[title];
  // Changes the eight characters of the recorded name and nothing else, so both lines ask the same
  // call and differ in the answer.
  other.replace(other.find("GASPLANT"), 8, "OTHERPLANT");
  // Inserted before the next line is looked up, so that number is an index into the final list.
  // Done afterwards, the insertion could shift the line it names.
  lines.insert(lines.begin() + static_cast<ptrdiff_t>(title) + 1, other);
  // A number recorded in a form replay refuses.
  const size_t number = firstLine(lines, "<Object Function=\"GetAttribute\" ClassName=\"Stream\"",
                                  "ReturnType=\"5\"");
  // ReturnType cannot match here, as the search text has the equals sign directly after Return.
  const size_t at = lines[number].find("Return=\"");
  // The search text is 8 characters long, so the value starts at at + 8 and the next quote closes
  // it. For Return="300.15" with at = 0, the closing quote is at 14 and 15 characters are
  // replaced.
  lines[number].replace(at, lines[number].find('"', at + 8) + 1 - at, "Return=\"1d3\"");
  const std::string trace = dir_.write("odd.xml", joined(lines));

  const Json j = checkJson({trace, "--list-unused"}, 3);
  ASSERT_EQ(j["ambiguities"].size(), 1u);
  const Json& a = j["ambiguities"][0];
  // The index title is line title + 1, and the inserted copy is the line after it.
  EXPECT_EQ(a["first"]["line"], title + 1);
  EXPECT_EQ(a["other"]["line"], title + 2);
  EXPECT_THAT(a["other"]["element"].get<std::string>(), HasSubstr("OTHERPLANT"));
  // Two recordings share the key but the call is made once, so the second answer is not used.
  EXPECT_EQ(a["recordings"], 2);
  EXPECT_EQ(a["asked"], 1);
  // The second recording is one the replay never reached (so are the calls
  // the stream's transfer no longer makes without its temperature).
  std::vector<size_t> unused;
  for (const Json& u : j["unused"]["list"]) unused.push_back(u["line"].get<size_t>());
  // The number in the summary has to agree with the length of the full list.
  EXPECT_EQ(j["unused"]["elements"], unused.size());
  EXPECT_THAT(unused, ::testing::Contains(title + 2));

  ASSERT_EQ(j["unconverted"].size(), 1u);
  EXPECT_EQ(j["unconverted"][0]["line"], number + 1);
  EXPECT_THAT(j["unconverted"][0]["reason"].get<std::string>(), HasSubstr("1d3"));
  // No call missed, so the exit code of 3 comes from the other two findings.
  EXPECT_EQ(j["misses"]["calls"], 0);
}

// The reader replays a private copy of a log's opening or of a trace in a
// code page; the lines named are still those of the file the user gave.
TEST_F(TraceCheck, LinesAreThoseOfTheFileGivenWhenACopyIsReplayed) {
  std::string text;
  {
    std::ifstream in(kSampleTrace, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> lines = linesOf(text);
  const std::string earlier = "<SimFile Filename=\"a.prz\">\r\n<!--\r\n     a\r\n     -->\r\n</SimFile>\r\n";
  // Written where the recording's fifth line stands, asked by no call.
  auto withUnused = [&](const std::string& name) {
    std::vector<std::string> l = lines;
    l.insert(l.begin() + 4, "<Database Function=\"GetObjectCount\" ClassName=\"" + name + "\" Return=\"5\"/>\r");
    return joined(l);
  };
  struct Case {
    const char* what;
    std::string file;
    size_t line;
    const char* element;
  } const cases[] = {
      {"the second opening of a log", dir_.write("two.log", earlier + withUnused("Spare")), 10,
       "ClassName=\"Spare\""},
      {"a trace in Windows-1252", dir_.write("cp1252.xml", withUnused("K\xFChler")), 5,
       "ClassName=\"K\xC3\xBChler\""},
      {"a trace with no .xml name", dir_.write("trace.txt", withUnused("Spare")), 5,
       "ClassName=\"Spare\""},
  };
  for (const Case& c : cases) {
    const Json j = checkJson({c.file, "--list-unused"}, 0);
    ASSERT_EQ(j["unused"]["list"].size(), 1u) << c.what;
    EXPECT_EQ(j["unused"]["list"][0]["line"], c.line) << c.what;
    EXPECT_THAT(j["unused"]["list"][0]["element"].get<std::string>(), HasSubstr(c.element)) << c.what;
  }
}

TEST_F(TraceCheck, RefusesWhatItCannotReplay) {
  // No opening to cut (a torn one would be cut as a log's), and no document.
  const std::string broken = dir_.write("broken.xml", "<?xml version=\"1.0\"?>\n<Run>\n<Database Function=\"GetObjectCount\"\n");
  struct {
    std::vector<std::string> args;
    int code;
    const char* message;
  } const cases[] = {
      {{"trace", "check", kSampleDatabase}, 1, "is neither"},
      {{"trace", "check", kSampleTrace, "--sim-version", "10.2"}, 1, "reads through a server"},
      {{"trace", "check", broken}, 1, "does not load"},
      {{"trace", "check", dir_.file("missing.xml")}, 1, "missing.xml"},
      {{"trace", "check", kSampleTrace, "-o", "/nonexistent/dir/check.txt"}, 1, "cannot write /nonexistent/dir/check.txt"},
      {{"trace", "check", kSampleTrace, "--format", "csv"}, 2, "csv"},
      {{"trace", "check"}, 2, "TRACE is required"},
  };
  for (const auto& c : cases) {
    const auto r = runTool(c.args);
    EXPECT_EQ(r.code, c.code) << c.args.back() << "\n" << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.message)) << c.args.back();
  }
}

}  // namespace
}  // namespace qxsim::check

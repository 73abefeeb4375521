// The bundled example stays true: its trace is what recording the example
// database gives today, its settings file replays it, and the run shows every
// kind of result the reader can read without an attribute it cannot access.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../tool/RunTool.h"
#include "../tool/TempDir.h"
#include "support/ScopedVariable.h"
#include "blocks/BlockKinds.h"
#include "platform/Files.h"

namespace qxsim::tool::testing {
namespace {

using Json = nlohmann::json;

// TEMP set for the reader's staged copy and log, and the working folder set
// to the repository root (the example names its paths from there); both
// restored afterwards, so a later TempDir still finds its folder.
class ExampleSurroundings {
 public:
  explicit ExampleSurroundings(const std::string& temp)
      : oldDir_(std::filesystem::current_path()), temp_("TEMP", temp) {
    std::filesystem::current_path(QXSIM_SOURCE_DIR);
  }
  ~ExampleSurroundings() { std::filesystem::current_path(oldDir_); }
  ExampleSurroundings(const ExampleSurroundings&) = delete;
  ExampleSurroundings& operator=(const ExampleSurroundings&) = delete;

 private:
  std::filesystem::path oldDir_;
  qxsim::testing::ScopedVariable temp_;
};

// One recording of the example database for the whole suite: the dump as
// the tool wrote it and the log the recording left.
struct Recording {
  ToolRun run;
  std::string log;
};

const Recording& Recorded() {
  static const Recording recording = [] {
    TempDir temp;
    ExampleSurroundings here(temp.path());
    Recording r{runTool({"dump", "examples/sample.prz", "--quiet"}), ""};
    r.log = temp.read("sim-qx.log");
    return r;
  }();
  return recording;
}

class Examples : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Recorded().run.code, 0) << Recorded().run.err; }

  ToolRun replay(std::vector<std::string> args) {
    TempDir temp;
    ExampleSurroundings here(temp.path());
    return runTool(std::move(args));
  }

  static Json recordedJson() { return Json::parse(Recorded().run.out); }
};

// The command that brings the committed trace up to date, for the build
// folder this suite was built in.
std::string RerecordCommand() {
  const std::filesystem::path build = QXSIM_BINARY_DIR;
  return build == std::filesystem::path(QXSIM_SOURCE_DIR) / "build"
             ? "scripts/rerecord-example.sh"
             : "scripts/rerecord-example.sh " + build.string();
}

// The line (from 1) where two traces first differ, and that line of each.
std::string FirstDifference(const std::string& a, const char* nameA, const std::string& b,
                            const char* nameB) {
  const size_t at = std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
  const size_t begin = at == 0 ? 0 : a.rfind('\n', at - 1) + 1;
  auto lineOf = [begin](const std::string& s) { return s.substr(begin, s.find('\n', begin) - begin); };
  const auto line = std::count(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(begin), '\n') + 1;
  return "line " + std::to_string(line) + ":\n  " + nameA + ": " + lineOf(a) + "\n  " + nameB + ": " + lineOf(b);
}

// Every other test replays the recording this build made of the example
// database (QXSIM_SAMPLE_TRACE); this one holds the committed copy to it, so
// that a change to what the reader asks fails here, with the way out.
TEST_F(Examples, CommittedTraceIsWhatTheDatabaseRecordsToday) {
  std::string committed, recorded;
  ASSERT_TRUE(readFile(QXSIM_SOURCE_DIR "/examples/sample.xml", committed));
  ASSERT_TRUE(readFile(QXSIM_SAMPLE_TRACE, recorded)) << QXSIM_SAMPLE_TRACE;
  // The build's recording is the trace this very code records.
  TempDir work;
  const ToolRun cut = runTool({"trace", "extract", work.write("sim-qx.log", Recorded().log)});
  ASSERT_EQ(cut.code, 0) << cut.err;
  ASSERT_TRUE(cut.out == recorded) << QXSIM_SAMPLE_TRACE << " is older than the code; build again\n"
                                   << FirstDifference(recorded, "built", cut.out, "recorded now");
  ASSERT_TRUE(committed == recorded)
      << "examples/sample.xml is not what examples/sample.prz records today ("
      << FirstDifference(committed, "committed", recorded, "recorded") << ")\nrecord it again with\n  "
      << RerecordCommand();
  const ToolRun replayed = replay({"dump", "examples/sample.xml", "--quiet"});
  ASSERT_EQ(replayed.code, 0) << replayed.err;
  EXPECT_EQ(replayed.out, Recorded().run.out);
}

TEST_F(Examples, SettingsFileReplaysTheExample) {
  const ToolRun run = replay({"dump", QXSIM_SAMPLE_TRACE, "--settings", "examples/sample.reg",
                              "--format", "csv", "--quiet"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_THAT(run.out, ::testing::HasSubstr("component,METHANE,MolWeight,16.043,MOLW,"));
  // The settings replay at the level the trace was recorded at: the same
  // entries as the default replay (a wrong level loses the curves' fractions).
  const ToolRun byDefault = replay({"dump", QXSIM_SAMPLE_TRACE, "--format", "csv", "--quiet"});
  ASSERT_EQ(byDefault.code, 0) << byDefault.err;
  EXPECT_EQ(run.out, byDefault.out);
}

// An attribute that a transfer asks for and the database neither holds nor
// declares shows up as an access error, and its entry is lost.
TEST_F(Examples, RecordingAccessesEveryAttributeItAsksFor) {
  std::vector<std::string> errors;
  std::istringstream lines(Recorded().log);
  for (std::string line; std::getline(lines, line);)
    if (line.find("can not be accessed") != std::string::npos) errors.push_back(line);
  EXPECT_THAT(errors, ::testing::IsEmpty());
}

TEST_F(Examples, EveryListedObjectGetsResults) {
  const Json j = recordedJson();
  std::vector<std::string> empty;
  for (const char* kind : {"components", "streams", "blocks"}) {
    ASSERT_FALSE(j[kind].empty()) << kind;
    for (const Json& object : j[kind]) {
      const std::string id = object.contains("id") ? object["id"] : object["name"];
      if (object["results"].empty()) empty.push_back(std::string(kind) + " " + id);
    }
  }
  for (const Json& block : j["blocks"]) {
    if (block["feeds"].empty() || block["products"].empty())
      empty.push_back("connectivity of " + block["id"].get<std::string>());
  }
  EXPECT_THAT(empty, ::testing::IsEmpty());
}

TEST_F(Examples, EveryBlockClassOfTheCatalogueHasABlock) {
  const Json j = recordedJson();
  std::vector<std::string> missing;
  for (const BlockKind& kind : BlockKinds()) {
    const std::string_view cls = kind.className;
    bool found = false;
    for (const Json& block : j["blocks"]) found = found || block["class"] == cls;
    if (!found) missing.emplace_back(cls);
  }
  EXPECT_THAT(missing, ::testing::IsEmpty());
}

// One entry that only the named part of the reader writes, from data the
// example must keep holding for that part to show.
struct Shown {
  const char* part;
  const char* kind;   // "streams" or "blocks"
  const char* entry;  // the start of an entry name
};

constexpr Shown kShownParts[] = {
    {"hydrocarbon liquid beside free water", "streams", "HCTotLiqMoleRate"},
    {"hydrocarbon liquid alone", "streams", "HCLiqMoleRate"},
    {"decanted water", "streams", "DecWatMoleRate"},
    {"two liquid phases", "streams", "L2Fraction"},
    {"two-liquid phase properties", "streams", "L2DensityAct"},
    {"refinery properties", "streams", "BulkROctaneNumber"},
    {"Reid vapour pressure by another method", "streams", "BulkReidVapPres7"},
    {"cold stream curve", "streams", "ColdSideCurves(1).Temperature(1)"},
    {"curve solids", "streams", "HotSideCurves(1).FractionSolid("},
    {"curve phase pairs on a mass basis", "streams", "HotSideCurves(1).Fraction_LiquidMassBasis("},
    {"block curve", "blocks", "HotSideCurves(1).CURVENAME"},
    {"flash entrainment", "blocks", "EntrName(1)"},
    {"second column section", "blocks", "SideStripper(2).TopTray"},
    {"side column section", "blocks", "SideRectifier(1).TopTray"},
    {"pumparound", "blocks", "PumpAround(1).MolRate"},
    {"tray efficiency", "blocks", "Stage(2).Efficiency"},
    {"tray compositions", "blocks", "Stage(1).LiquidMoleFrac"},
    {"stage properties", "blocks", "Stage(1).LiqSurfTension"},
    {"tray sizing", "blocks", "TraySizRat(1).DumSR13"},
    {"reaction rates", "blocks", "BaseCompRxnRate(1)"},
};

TEST_F(Examples, ShowsAnEntryOfEveryPartOfTheReader) {
  const Json j = recordedJson();
  std::vector<std::string> missing;
  for (const Shown& s : kShownParts) {
    bool found = false;
    for (const Json& object : j[s.kind])
      for (const Json& e : object["results"])
        found = found || e["name"].get<std::string>().rfind(s.entry, 0) == 0;
    if (!found) missing.push_back(std::string(s.part) + " (" + s.entry + "...)");
  }
  EXPECT_THAT(missing, ::testing::IsEmpty());
}

}  // namespace
}  // namespace qxsim::tool::testing

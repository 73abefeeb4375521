// Openings of several processes at once in one temporary folder: parallel
// recordings of different databases and parallel replays of their traces.
// Each run must give what it gives alone, and each opening's trace must be
// whole in whichever log it went to, so that it replays to the same results.
#ifdef _WIN32
#include <gtest/gtest.h>

TEST(ParallelRuns, RunsOnPosixOnly) { GTEST_SKIP() << "needs posix_spawn and waitpid to start and reap many tool processes at once"; }

#else
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

constexpr int kRuns = 8;
constexpr int kRounds = 20;

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Starts the tool with TEMP set, output to `out`, errors to `err`; no shell.
pid_t start(const std::vector<std::string>& args, const std::string& temp,
            const std::string& err) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("TEMP=", 0) != 0) env.emplace_back(*e);
  env.push_back("TEMP=" + temp);
  std::vector<char*> envp, argv;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> all = {QXSIM_TOOL};
  all.insert(all.end(), args.begin(), args.end());
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, all[0].c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

int wait(pid_t pid) {
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs several at once and gives each one's exit status.
std::vector<int> runAll(const std::vector<std::vector<std::string>>& commands,
                        const std::string& temp, const std::string& errPrefix) {
  std::vector<pid_t> pids;
  for (size_t i = 0; i < commands.size(); ++i)
    pids.push_back(start(commands[i], temp, errPrefix + std::to_string(i) + ".err"));
  std::vector<int> codes;
  for (pid_t p : pids) codes.push_back(wait(p));
  return codes;
}

// The results of a dump without the name of the file it read.
ordered_json results(const std::string& path) {
  ordered_json j = ordered_json::parse(readAll(path), nullptr, false);
  if (j.is_object()) j.erase("file");
  return j;
}

// Number of openings in a log: lines that begin one.
int openings(const std::string& log) {
  int n = 0;
  const std::string text = readAll(log);
  for (size_t at = 0; (at = text.find("<SimFile ", at)) != std::string::npos; ++at)
    if (at == 0 || text[at - 1] == '\n') ++n;
  return n;
}

std::vector<std::string> logsIn(const std::string& temp) {
  std::vector<std::string> logs;
  const std::regex name(R"(sim-qx(\.[0-9]+\.[0-9]+)?\.log)");
  for (const auto& e : fs::directory_iterator(temp))
    if (std::regex_match(e.path().filename().string(), name)) logs.push_back(e.path());
  std::sort(logs.begin(), logs.end());
  return logs;
}

class ParallelRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qxparallel-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    shared_ = root_ + "/shared";
    fs::create_directories(shared_);
    // Small databases that differ in their run name and stream values, so
    // that results of one run cannot pass for another's.
    ordered_json sample = ordered_json::parse(readAll(std::string(QXSIM_SOURCE_DIR) +
                                                      "/examples/sample.prz"));
    ordered_json& classes = sample["classes"];
    for (const char* kept : {"Title", "CompIn", "CompCalc", "ThermoSet", "ThermoGlob",
                             "StreamIn", "Stream", "StreamCalc", "SrBulkProp", "Flash", "Valve",
                             "Mixer"})
      ASSERT_TRUE(classes.contains(kept)) << kept;
    for (auto it = classes.begin(); it != classes.end();) {
      static const std::vector<std::string> keep = {
          "Title",  "CompIn", "CompCalc",   "ThermoSet", "ThermoGlob", "StreamIn",
          "Stream", "StreamCalc", "SrBulkProp", "Flash",  "Valve",      "Mixer"};
      if (std::find(keep.begin(), keep.end(), it.key()) == keep.end()) it = classes.erase(it);
      else ++it;
    }
    sample.erase("trays");
    sample.erase("calculated");
    for (int i = 0; i < kRuns; ++i) {
      ordered_json db = sample;
      for (auto& title : db["classes"]["Title"]) title["InProject"] = "RUN-" + std::to_string(i);
      for (auto& stream : db["classes"]["Stream"])
        if (stream.contains("Temperature") && stream["Temperature"].is_number())
          stream["Temperature"] = stream["Temperature"].get<double>() + i;
      const std::string path = root_ + "/run" + std::to_string(i) + ".prz";
      std::ofstream(path, std::ios::binary) << db.dump(1);
      databases_.push_back(path);
    }
    // Each database alone, in a TEMP of its own: the results to match, and
    // its trace for the parallel replays.
    for (int i = 0; i < kRuns; ++i) {
      const std::string solo = root_ + "/solo" + std::to_string(i);
      fs::create_directories(solo);
      const std::string json = solo + "/results.json";
      ASSERT_EQ(runAll({{"dump", databases_[i], "--quiet", "-o", json}}, solo, solo + "/dump")[0], 0)
          << readAll(solo + "/dump0.err");
      solo_.push_back(results(json));
      ASSERT_TRUE(solo_.back().is_object());
      ASSERT_EQ(solo_.back()["run"]["name"], "RUN-" + std::to_string(i));
      const std::string trace = solo + "/run" + std::to_string(i) + ".xml";
      ASSERT_EQ(runAll({{"trace", "extract", solo + "/sim-qx.log", "-o", trace}}, solo,
                       solo + "/extract")[0],
                0);
      traces_.push_back(trace);
    }
  }

  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Dumps every input at once in the shared TEMP: each gives the results of
  // its run alone, and the TEMP is left with nothing but logs (no staged
  // file, no staging folder).
  void dumpAllAtOnce(const std::vector<std::string>& inputs, const std::string& out) {
    std::vector<std::vector<std::string>> dumps;
    for (size_t i = 0; i < inputs.size(); ++i)
      dumps.push_back({"dump", inputs[i], "--quiet", "-o", out + "/" + std::to_string(i) + ".json"});
    const std::vector<int> codes = runAll(dumps, shared_, out + "/dump");
    for (size_t i = 0; i < inputs.size(); ++i) {
      EXPECT_EQ(codes[i], 0) << readAll(out + "/dump" + std::to_string(i) + ".err");
      EXPECT_EQ(results(out + "/" + std::to_string(i) + ".json"), solo_[i]) << inputs[i];
    }
    for (const auto& e : fs::directory_iterator(shared_)) {
      const std::string n = e.path().filename().string();
      EXPECT_TRUE(n.rfind("sim-qx", 0) == 0) << "left in TEMP: " << n;
    }
  }

  std::string root_, shared_;
  std::vector<std::string> databases_, traces_;
  std::vector<ordered_json> solo_;
};

// The run a result belongs to, by its run name.
int runOf(const ordered_json& j) {
  const std::string name = j.value("/run/name"_json_pointer, std::string());
  return name.rfind("RUN-", 0) == 0 ? std::stoi(name.substr(4)) : -1;
}

TEST_F(ParallelRuns, RecordingsNeverMixAndEveryOpeningReplaysToItsResults) {
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string out = root_ + "/round" + std::to_string(round);
    fs::create_directories(out);
    dumpAllAtOnce(databases_, out);

    // Every opening, from whichever log it went to, replays to its results.
    std::vector<std::vector<std::string>> cuts;
    for (const std::string& log : logsIn(shared_)) {
      const int n = openings(log);
      EXPECT_GE(n, 1) << log;
      for (int k = 1; k <= n; ++k)
        cuts.push_back({"trace", "extract", log, "--opening", std::to_string(k), "-o",
                        out + "/cut" + std::to_string(cuts.size()) + ".xml"});
    }
    EXPECT_EQ(cuts.size(), static_cast<size_t>(kRuns)) << "openings in the logs";
    const std::vector<int> cutCodes = runAll(cuts, shared_, out + "/cut");
    std::vector<std::vector<std::string>> replays;
    for (size_t c = 0; c < cuts.size(); ++c) {
      EXPECT_EQ(cutCodes[c], 0) << readAll(out + "/cut" + std::to_string(c) + ".err");
      replays.push_back({"dump", out + "/cut" + std::to_string(c) + ".xml", "--quiet", "-o",
                         out + "/replay" + std::to_string(c) + ".json"});
    }
    const std::string replayTemp = out + "/replay-temp";
    fs::create_directories(replayTemp);
    const std::vector<int> replayCodes = runAll(replays, replayTemp, out + "/replay");
    std::vector<bool> seen(kRuns, false);
    for (size_t c = 0; c < replays.size(); ++c) {
      EXPECT_EQ(replayCodes[c], 0) << readAll(out + "/replay" + std::to_string(c) + ".err");
      const ordered_json replayed = results(out + "/replay" + std::to_string(c) + ".json");
      const int run = runOf(replayed);
      ASSERT_GE(run, 0) << "opening " << c << " replays to no run";
      EXPECT_FALSE(seen[run]) << "two openings of run " << run;
      seen[run] = true;
      EXPECT_EQ(replayed, solo_[run]) << "opening " << c;
    }
    // The next round starts with no log, so its openings are counted alone.
    for (const std::string& log : logsIn(shared_)) fs::remove(log);
    fs::remove_all(out);
  }
}

TEST_F(ParallelRuns, ReplaysAtOnceEachGiveTheirOwnResults) {
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string out = root_ + "/round" + std::to_string(round);
    fs::create_directories(out);
    dumpAllAtOnce(traces_, out);
    fs::remove_all(out);
  }
}

}  // namespace

#endif  // _WIN32

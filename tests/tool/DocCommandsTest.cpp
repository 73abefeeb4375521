// The documentation tells the truth: every command shown in README.md and
// docs/*.md runs and exits as its page says, and the smallest database of
// docs/database-format.md dumps.
#ifdef _WIN32
#include <gtest/gtest.h>

TEST(DocCommands, RunsOnPosixOnly) { GTEST_SKIP() << "runs the documentation's commands in a POSIX shell with the Linux tool's paths"; }

#else
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>

#include "platform/Files.h"
#include "qxsimread/HostRun.h"
#include "tool/RunTool.h"
#include "tool/TempDir.h"
#include "tool/TempVariable.h"

namespace qxsim::tool {
namespace {

namespace fs = std::filesystem;
using testing::runTool;
using testing::TempDir;
using testing::TempVariable;
using testing::ToolRun;

const fs::path kSource = QXSIM_SOURCE_DIR;

// README.md always comes first. The pages from docs are sorted after it because a directory
// iterator promises no order, and a stable order keeps failures comparable between runs.
// Subfolders of docs are not entered.
std::vector<fs::path> documentationPages() {
  std::vector<fs::path> pages{kSource / "README.md"};
  for (const auto& e : fs::directory_iterator(kSource / "docs"))
    if (e.path().extension() == ".md") pages.push_back(e.path());
  std::sort(pages.begin() + 1, pages.end());
  return pages;
}

// A command as shown on a page. The line and text serve the failure message; exitCode stays 0
// unless a trailing comment on the command states another code.
struct DocCommand {
  int line;
  std::string text;
  std::vector<std::string> args;  // after the program's name
  int exitCode = 0;
};

// The words of a command line as a shell would split it, with "$TEMP" and
// "$PWD" expanded; none when the line only shows a form (placeholders, an
// option list, another variable, a shell operator).
std::optional<DocCommand> parseCommand(const std::string& line, int lineNo) {
  // Compared against whole words after splitting, so "X" makes a line a form while "x.prz" does
  // not. A page that introduces a new placeholder name needs it added here, or its line will be
  // run as a real command.
  static const std::set<std::string> kPlaceholders{
      "FILE", "LOG", "TRACE", "RESULTS_FILE", "N", "ID", "TEXT", "NAME", "A", "B", "X",
      "FILE.reg", "TRACE|LOG", "RESULTS_FILE|LOG", "KIND", "K", "C"};
  DocCommand c{lineNo, line, {}, 0};
  // inWord is kept apart from word being empty, so that a quoted empty string still counts as an
  // argument.
  std::string word, comment;
  bool inWord = false;
  char quote = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char ch = line[i];
    // Inside quotes, blanks, "#" and shell operators are plain text. A "$" is literal within
    // single quotes; within double quotes it means a variable other than the two handled at the
    // opening quote, as in "$HOME/x.prz", and the line is given up.
    if (quote) {
      if (ch == quote) quote = 0;
      else if (ch == '$' && quote == '"') return std::nullopt;  // expanded below, never here
      else word += ch;
      continue;
    }
    if (ch == '"' || ch == '\'') {
      // "$TEMP…" and "$PWD…" are the variables the pages may use.
      if (ch == '"' && line.compare(i + 1, 5, "$TEMP") == 0) {
        // TEMP must be set at this point, since getenv returns null otherwise; the tests that
        // parse commands create a TempVariable first.
        word += std::getenv("TEMP");
        // Stops on the last letter of the variable, and the loop's own increment then steps past
        // it. For "$TEMP/sim-qx.log" the next character read is the "/", still inside the quotes,
        // so the rest joins the same word.
        i += 5;
        quote = '"';
        inWord = true;
        continue;
      }
      if (ch == '"' && line.compare(i + 1, 4, "$PWD") == 0) {
        word += fs::current_path().string();
        i += 4;
        quote = '"';
        inWord = true;
        continue;
      }
      quote = ch;
      inWord = true;
      continue;
    }
    // As in a shell, "#" opens a comment only at the start of the line or after a space; in the
    // middle of a word it is an ordinary character.
    if (ch == '#' && (i == 0 || line[i - 1] == ' ')) {
      comment = line.substr(i + 1);
      break;
    }
    if (ch == ' ' || ch == '\t') {
      if (inWord) c.args.push_back(word);
      word.clear();
      inWord = false;
      continue;
    }
    // Reached only outside quotes. Pipes, redirections and unquoted variables would need a real
    // shell, and "[" marks an option list such as [options].
    if (std::string_view("|<>;&$[").find(ch) != std::string_view::npos) return std::nullopt;
    word += ch;
    inWord = true;
  }
  if (inWord) c.args.push_back(word);
  // An ellipsis, either as one UTF-8 character or as three dots, marks text left out, so the line
  // cannot be run as it stands.
  for (const auto& a : c.args)
    if (kPlaceholders.count(a) || a.find("\xE2\x80\xA6") != std::string::npos || a.find("...") != std::string::npos)
      return std::nullopt;
  std::smatch m;
  // The comment must begin with the code: "# exit 3: torn" gives 3, whereas "# replay it" leaves
  // 0.
  static const std::regex kExit(R"(^\s*exit (\d+)\b)");
  if (std::regex_search(comment, m, kExit)) c.exitCode = std::stoi(m[1]);
  // Needs at least one word. commandLines guarantees that by accepting only lines that start with
  // the program's name and a space.
  c.args.erase(c.args.begin());  // the program
  return c;
}

// The command lines of a page's code blocks, in order.
std::vector<std::string> commandLines(const fs::path& page, std::vector<int>& lineNumbers) {
  std::ifstream in(page);
  std::vector<std::string> lines;
  bool inBlock = false;
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    ++n;
    const size_t b = line.find_first_not_of(' ');
    const std::string t = b == std::string::npos ? "" : line.substr(b);
    // Any fence toggles the state, whatever language follows it. Leading spaces were stripped
    // beforehand, so blocks indented within a list are found too.
    if (t.rfind("```", 0) == 0) {
      inBlock = !inBlock;
      continue;
    }
    if (inBlock && (t.rfind("qxsimread ", 0) == 0 || t.rfind("build/bin/qxsimread ", 0) == 0)) {
      lines.push_back(t);
      lineNumbers.push_back(n);
    }
  }
  return lines;
}

TEST(DocCommands, ParseAsAShellWouldAndSkipForms) {
  TempVariable env("/t");
  const auto run = parseCommand("qxsimread trace extract \"$TEMP/sim-qx.log\" -o 'a b.xml'  # exit 3: torn", 1);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->args, (std::vector<std::string>{"trace", "extract", "/t/sim-qx.log", "-o", "a b.xml"}));
  EXPECT_EQ(run->exitCode, 3);
  EXPECT_EQ(parseCommand("build/bin/qxsimread dump x.prz   # replay it", 1)->exitCode, 0);
  // One form for each reason to skip: an option list, a placeholder operand, a redirection, a
  // variable that is not supported, bare letters as operands, and a pipe.
  for (const char* form : {"qxsimread dump RESULTS_FILE [options]", "qxsimread trace list LOG",
                           "qxsimread dump x.prz > out.json", "qxsimread dump \"$HOME/x.prz\"",
                           "qxsimread diff A B", "qxsimread dump x.prz | head"})
    EXPECT_FALSE(parseCommand(form, 1)) << form;
}

TEST(DocCommands, EveryCommandShownRunsAndExitsAsItsPageSays) {
  const fs::path before = fs::current_path();
  size_t ran = 0;
  for (const fs::path& page : documentationPages()) {
    SCOPED_TRACE(page.filename().string());
    TempDir work;
    fs::create_directory(work.file("temp"));
    TempVariable env(work.file("temp"));
    // The example as the pages name it, its trace the one this build recorded.
    fs::create_directory(work.file("examples"));
    for (const auto& e : fs::directory_iterator(kSource / "examples"))
      fs::copy_file(e.path().filename() == "sample.xml" ? fs::path(QXSIM_SAMPLE_TRACE) : e.path(),
                    work.file("examples") / e.path().filename());
    fs::current_path(work.path());
    // The log as a user has it after recording the example twice.
    for (int i = 0; i < 2; ++i)
      ASSERT_EQ(runTool({"dump", "examples/sample.prz", "-q", "-o", work.file("seed.json")}).code, 0);
    std::vector<int> numbers;
    const std::vector<std::string> lines = commandLines(page, numbers);
    for (size_t i = 0; i < lines.size(); ++i) {
      const auto c = parseCommand(lines[i], numbers[i]);
      if (!c) continue;
      const ToolRun r = runTool(c->args);
      EXPECT_EQ(r.code, c->exitCode) << page.filename().string() << ":" << c->line << ": " << c->text
                                     << "\n" << r.err;
      ++ran;
    }
    fs::current_path(before);
  }
  // The pages show a good many commands; finding none means the parser broke.
  EXPECT_GE(ran, 15u);
}

// The JSON block of the database page's section "The smallest database that dumps".
std::string smallestDatabase() {
  std::string page;
  EXPECT_TRUE(readFile((kSource / "docs/database-format.md").string(), page));
  const size_t section = page.find("## The smallest database that dumps");
  const size_t open = page.find("```json\n", section);
  const size_t close = page.find("\n```", open + 8);
  if (section == std::string::npos || open == std::string::npos || close == std::string::npos) return "";
  return page.substr(open + 8, close - open - 8);
}

TEST(DocCommands, TheSmallestDatabaseDumpsWithEveryKindOfResult) {
  TempDir dir;
  TempVariable env(dir.path());
  const std::string text = smallestDatabase();
  ASSERT_FALSE(text.empty()) << "no JSON block in the section";
  const std::string path = dir.write("small.prz", text);
  const ToolRun r = runTool({"dump", path});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["run"]["name"], "MINI");
  ASSERT_EQ(j["components"].size(), 2u);
  EXPECT_EQ(j["components"][1]["name"], "ETHANE");
  EXPECT_EQ(j["components"][1]["results"][0]["name"], "MolWeight");
  ASSERT_EQ(j["streams"].size(), 1u);
  // Results are compared as "name/qualifier" in a set, so their order and any additional entries
  // do not matter. One without a qualifier ends in a bare slash, as in "Temperature/".
  std::set<std::string> entries;
  for (const auto& e : j["streams"][0]["results"])
    entries.insert(e["name"].get<std::string>() + "/" + e["qualifier"].get<std::string>());
  for (const char* want : {"TotalComposition/METHANE", "TotalComposition/ETHANE", "BulkCompMoleRate/ETHANE",
                           "BulkCompMassRate/ETHANE", "TotalMassRate/", "Temperature/"})
    EXPECT_TRUE(entries.count(want)) << want;
  ASSERT_EQ(j["blocks"].size(), 1u);
  EXPECT_EQ(j["blocks"][0]["feeds"], nlohmann::json::array({"FEED"}));

  // What the page says the bulk object is needed for.
  auto withoutBulk = nlohmann::json::parse(text);
  // Without the bulk class the dump still succeeds with code 0; what disappears is the
  // composition, so the loss shows in the output and not in the exit code.
  withoutBulk["classes"].erase("SrBulkProp");
  const ToolRun lost = runTool({"dump", dir.write("nobulk.prz", withoutBulk.dump()), "-f", "csv"});
  EXPECT_EQ(lost.code, 0) << lost.err;
  EXPECT_THAT(lost.out, ::testing::Not(::testing::HasSubstr("TotalComposition")));
}

// The database page's "What later reads depend on" and "Heat curves", on
// its smallest database.
TEST(DocCommands, TheSmallestDatabaseShowsWhatLaterReadsDependOn) {
  TempDir dir;
  TempVariable env(dir.path());
  const auto base = nlohmann::json::parse(smallestDatabase());
  auto withCurve = [&](const std::string& key, bool points = true) {
    auto d = base;
    d["schema"]["HcurveIn"] = {{"StreamID", "STRING"}, {"UnitID", "STRING"}};
    d["classes"]["HcurveIn"] = {{"HC1", {{"StreamID", nlohmann::json::array({" FEED "})}, {"UnitID", nlohmann::json::array()}}}};
    nlohmann::json curve = {{"Temperatures", {300.0, 310.0}}, {"EnthalpyTotal", {-100.0, -200.0}}};
    if (points) curve["NumberOfPoints"] = 2;
    d["classes"]["HcurveCalc"] = {{key, curve}};
    return d;
  };
  struct Case {
    const char* what;
    nlohmann::json database;
    int code;
    std::vector<std::string> curveEntries;  // of FEED, "name=value"
  };
  std::vector<Case> cases{
      {"a curve of member 0", withCurve("HC1.FEED(0)"), 0,
       {"HotSideCurves(1).CURVENAME=HC1.FEED(0)", "HotSideCurves(1).Temperature(1)=300",
        "HotSideCurves(1).Temperature(2)=310", "HotSideCurves(1).EnthalpyTotal(1)=-100",
        "HotSideCurves(1).EnthalpyTotal(2)=-200"}},
      {"the text between is not read", withCurve("HC1.ANY(0)"), 0,
       {"HotSideCurves(1).CURVENAME=HC1.ANY(0)", "HotSideCurves(1).Temperature(1)=300",
        "HotSideCurves(1).Temperature(2)=310", "HotSideCurves(1).EnthalpyTotal(1)=-100",
        "HotSideCurves(1).EnthalpyTotal(2)=-200"}},
      {"another position", withCurve("HC1.FEED(1)"), 0, {}},
      {"no dot", withCurve("HC1FEED(0)"), 0, {}},
      {"no points", withCurve("HC1.FEED(0)", false), 0, {"ColdSideCurves(1).CURVENAME=HC1.FEED(0)"}},
  };
  auto noIds = base;
  noIds["classes"]["CompCalc"]["1"].erase("ComponentId");
  cases.push_back({"no ComponentId", noIds, 1, {}});
  for (const Case& c : cases) {
    const ToolRun r = runTool({"dump", dir.write("db.prz", c.database.dump()), "-q"});
    ASSERT_EQ(r.code, c.code) << c.what << "\n" << r.err;
    if (c.code != 0) {
      EXPECT_THAT(r.err, ::testing::HasSubstr("This key is already associated with an element of this collection"));
      continue;
    }
    std::vector<std::string> curves;
    const auto dump = nlohmann::json::parse(r.out);
    for (const auto& e : dump["streams"][0]["results"])
      if (e["name"].get<std::string>().find("Curves(") != std::string::npos)
        curves.push_back(e["name"].get<std::string>() + "=" + e["value"].get<std::string>());
    EXPECT_EQ(curves, c.curveEntries) << c.what;
  }
  // Without its count a block lists no feeds.
  auto noCount = base;
  noCount["classes"]["Flash"]["F1"].erase("CurrentFeeds");
  const ToolRun r = runTool({"dump", dir.write("db.prz", noCount.dump()), "-q"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out)["blocks"][0]["feeds"], nlohmann::json::array());
}

// docs/cli.md, "Units": the codes the reader writes itself and those the
// example gives, each in one of the section's tables, and no other.
TEST(DocCommands, EveryUnitCodeOfTheExampleIsExplained) {
  std::string page;
  ASSERT_TRUE(readFile((kSource / "docs/cli.md").string(), page));
  const size_t begin = page.find("### Units\n"), end = page.find("\n#", begin + 1);
  ASSERT_NE(begin, std::string::npos);
  const std::string section = page.substr(begin, end - begin);
  std::set<std::string> explained;
  const std::regex row("\n\\| `([^`]+)` \\|");
  for (std::sregex_iterator it(section.begin(), section.end(), row), last; it != last; ++it)
    explained.insert((*it)[1]);
  const ToolRun dump = runTool({"dump", QXSIM_SAMPLE_TRACE, "-q"});
  ASSERT_EQ(dump.code, 0);
  std::set<std::string> given;
  const auto j = nlohmann::json::parse(dump.out);
  for (const char* kind : {"components", "streams", "blocks"})
    for (const auto& object : j[kind])
      for (const auto& e : object["results"])
        if (!e["units"].get<std::string>().empty()) given.insert(e["units"].get<std::string>());
  EXPECT_EQ(explained, given);
}

// README: `./run.sh` prints a short summary and where the whole dump went
// (its last step, scripts/run-example.sh, run here with the built tool).
TEST(DocCommands, TheMainJobPrintsASummaryAndThePathOfTheDump) {
  if (::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no /bin/bash";
  TempDir dir;
  TempVariable env(dir.path());
  // The build's own recording of the example, so that a new row of a table
  // fails the tests about that row and the staleness test, not this one.
  const std::string trace = QXSIM_SAMPLE_TRACE;
  const std::string script = (kSource / "scripts/run-example.sh").string();
  const std::string shown = dir.file("shown");
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int o = ::open(shown.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (o < 0) ::_exit(126);
    ::dup2(o, STDOUT_FILENO);
    ::execl("/bin/bash", "bash", script.c_str(), QXSIM_TOOL, dir.path().c_str(), trace.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The figures the summary must show, counted from the JSON of the same replay.
  const ToolRun json = runTool({"dump", trace, "-q"});
  ASSERT_EQ(json.code, 0) << json.err;
  const nlohmann::json run = nlohmann::json::parse(json.out);
  size_t entries = 0;
  for (const char* kind : {"components", "streams", "blocks"})
    for (const auto& object : run[kind]) entries += object["results"].size();
  const std::string dump = dir.file("example-dump.txt");
  EXPECT_EQ(dir.read("shown"),
            "example: replayed " + trace + " (recorded from examples/sample.prz): " +
                std::to_string(run["components"].size()) + " components, " +
                std::to_string(run["streams"].size()) + " streams, " + std::to_string(run["blocks"].size()) +
                " blocks, " + groupedNumber(entries) + " entries\n"
                "example: the whole dump is " + dump + "\n");
  const ToolRun table = runTool({"dump", trace, "-f", "table", "-q"});
  ASSERT_EQ(table.code, 0);
  EXPECT_EQ(dir.read("example-dump.txt"), table.out);
  std::string readme;
  ASSERT_TRUE(readFile((kSource / "README.md").string(), readme));
  EXPECT_THAT(readme, ::testing::HasSubstr("build/example-dump.txt"));
}

}  // namespace
}  // namespace qxsim::tool

#endif  // _WIN32

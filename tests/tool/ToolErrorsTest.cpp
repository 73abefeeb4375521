// What the tool says when it cannot do its job: the user's own file as given,
// the system's reason and what would be accepted, on lines that all begin
// with the tool's name; and the conventions of its command line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/file.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "platform/Files.h"
#include "qxsimread/CommandLine.h"
#include "qxsimread/InputCheck.h"
#include "qxsimread/TextTable.h"
#include "tool/RunTool.h"
#include "tool/TempDir.h"
#include "tool/TempVariable.h"

namespace qxsim::tool {
namespace {

using testing::runTool;
using testing::TempDir;
using testing::TempVariable;
using testing::ToolRun;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kSampleDir = std::string(QXSIM_SOURCE_DIR) + "/examples/";
const std::string kSampleXml = QXSIM_SAMPLE_TRACE;
// Globals of one source file are initialised from top to bottom, so kSampleDir has to stay above
// this line.
const std::string kSamplePrz = kSampleDir + "sample.prz";

// Splits the text at newlines, so a blank line in the middle of it fails as well. Empty text has
// no lines and passes; a caller that needs a message must check for one itself.
void expectEveryLineNamesTheTool(const std::string& err) {
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);)
    EXPECT_EQ(line.rfind("qxsimread: ", 0), 0u) << "a line without the tool's name: " << line;
}

// {dir} in a text stands for the case's own folder.
std::string inDir(std::string text, const TempDir& dir) {
  // The search starts again after each replacement, so a text that names the folder several times
  // is filled in throughout, as in "{dir}/run1.pr1: {dir}/run1.pr2 and {dir}/run1.pr3 are
  // missing". The 5 is the length of the marker.
  for (size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}"))
    text.replace(at, 5, dir.path());
  return text;
}

// One way in which opening an input fails: what the folder holds, how the dump is called and the
// message that must follow. A new case needs just another row in the list below.
struct OpenProblem {
  const char* label;
  std::vector<std::pair<std::string, std::string>> files;  // name → bytes; "/" ends a folder
  std::vector<std::string> args;                           // after "dump"
  // Matched from the tool's prefix up to the line break, so a row must give the message to its
  // last character.
  std::string says;                                        // the whole cause, {dir} for the folder
};

class OpenProblems : public ::testing::TestWithParam<OpenProblem> {};

TEST_P(OpenProblems, NameTheFileAsGivenAndTheCauseAndExitOne) {
  const OpenProblem& c = GetParam();
  TempDir dir;
  // TEMP is the folder that also holds the inputs. Being declared after the folder, it is restored
  // before the folder is removed.
  TempVariable env(dir.path());
  for (const auto& [name, bytes] : c.files) {
    if (name.back() == '/') std::filesystem::create_directory(dir.file(name));
    else dir.write(name, bytes);
  }
  std::vector<std::string> args{"dump"};
  // Arguments without the marker, such as the sample's own path, pass through unchanged.
  for (const auto& a : c.args) args.push_back(inDir(a, dir));
  const ToolRun r = runTool(args);
  EXPECT_EQ(r.code, 1) << r.err;
  // A failed dump leaves standard output empty, so a caller that pipes it never takes half a
  // result for a whole one.
  EXPECT_EQ(r.out, "");
  // The prefix and the line break pin both ends of the message, while other lines may stand before
  // or after it.
  EXPECT_THAT(r.err, HasSubstr("qxsimread: " + inDir(c.says, dir) + "\n"));
  // Never the staged copy, a private copy, or a library's exception text.
  for (const char* inner : {"$XSim", "$xsim", "qxsim-stage-", "qxsimread-trace-", "json.exception",
                            "parse_error"})
    EXPECT_THAT(r.err, Not(HasSubstr(inner)));
  expectEveryLineNamesTheTool(r.err);
}

const std::string kBadJson = "{\n  \"format\": \"qxsim-database-1\",\n  \"classes\": {\"Stream\" 1}\n}\n";

// The label becomes the last part of the test's name, so labels must be unique and made of letters
// and digits. The run1.PR1 row shows that the extension is recognised in capitals and that the
// message still spells the name as the user typed it.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenProblems,
    ::testing::Values(
        OpenProblem{"extensionNotStaged", {{"c.json", "{}"}}, {"{dir}/c.json"},
                    "cannot open {dir}/c.json: the results file must end in .prz, .pr1 or .xml (or "
                    "be a log, see trace list)"},
        OpenProblem{"noExtension", {{"run", "{}"}}, {"{dir}/run"},
                    "cannot open {dir}/run: the results file must end in .prz, .pr1 or .xml (or be "
                    "a log, see trace list)"},
        OpenProblem{"missingFile", {}, {"{dir}/absent.prz"},
                    "cannot open {dir}/absent.prz: No such file or directory"},
        OpenProblem{"folder", {{"run.prz/", ""}}, {"{dir}/run.prz"},
                    "cannot open {dir}/run.prz: a folder, not a file"},
        OpenProblem{"pr1WithoutBoth", {{"run1.pr1", "{}"}}, {"{dir}/run1.pr1"},
                    "{dir}/run1.pr1: {dir}/run1.pr2 and {dir}/run1.pr3 are missing"},
        OpenProblem{"pr1WithoutOne", {{"run1.PR1", "{}"}, {"run1.pr2", ""}}, {"{dir}/run1.PR1"},
                    "{dir}/run1.PR1: {dir}/run1.pr3 is missing"},
        OpenProblem{"notJson", {{"x.prz", kBadJson}}, {"{dir}/x.prz"},
                    "{dir}/x.prz: not valid JSON at line 3, column 24 (the stand-in server reads a "
                    "results file as a JSON database, see docs/database-format.md)"},
        OpenProblem{"emptyFile", {{"x.prz", ""}}, {"{dir}/x.prz"},
                    "{dir}/x.prz: not valid JSON at line 1, column 1 (the stand-in server reads a "
                    "results file as a JSON database, see docs/database-format.md)"},
        OpenProblem{"jsonOfAnotherKind", {{"x.prz", "[1, 2]"}}, {"{dir}/x.prz"},
                    "{dir}/x.prz: not a stand-in database: expected a JSON object (see "
                    "docs/database-format.md)"},
        OpenProblem{"traceMissing", {}, {"{dir}/Run.xml"},
                    "cannot open {dir}/Run.xml: No such file or directory"},
        OpenProblem{"logMissing", {}, {"{dir}/sim-qx.log"},
                    "cannot read the log {dir}/sim-qx.log: No such file or directory"},
        OpenProblem{"configKeepsItsCase", {}, {kSampleXml, "--config", "{dir}/Data/Run.cfg"},
                    "cannot open " + kSampleXml + ": the CONFIG file {dir}/Data/Run.cfg: No such "
                    "file or directory (--config FILE names another; the reader only checks that "
                    "it exists)"},
        OpenProblem{"emptySchema", {}, {kSampleXml, "--schema", ""},
                    "cannot open " + kSampleXml + ": the settings name no SCHEMA file (give "
                    "--schema FILE, or \"SCHEMA\" in the --settings file)"}),
    [](const auto& tc) { return std::string(tc.param.label); });

#ifdef _WIN32
TEST(OpenProblems, PosixFoldersLogsAndLimits) {
  GTEST_SKIP() << "a TEMP open to others, an unreadable log and the file-size limit are POSIX's "
                  "(modes, flock, setrlimit)";
}
#else
TEST(OpenProblems, ATempThatIsNoFolderOrOpenToOthersIsNamed) {
  TempDir dir;
  dir.write("file", "");
  // Each pair is a TEMP value and the words that must follow it. The whole error stream is
  // compared, so one additional line would fail the test.
  for (const auto& [temp, says] : std::vector<std::pair<std::string, std::string>>{
           {dir.file("absent"), ": no such directory"}, {dir.file("file"), ": not a directory"}}) {
    TempVariable env(temp);
    const ToolRun r = runTool({"dump", kSampleXml});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "qxsimread: TEMP=" + temp + says + "\n");
  }
  {
    // Others may write it and nothing stops them moving what is ours: refused
    // before anything is staged or logged there.
    const std::string open = dir.file("open");
    std::filesystem::create_directory(open);
    // create_directory leaves the mode to the process's umask, so the mode is set explicitly here.
    // perms::all is 0777 and does not include the sticky bit, which is the combination the tool
    // must refuse.
    std::filesystem::permissions(open, std::filesystem::perms::all);
    TempVariable env(open);
    const ToolRun r = runTool({"dump", kSampleXml});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "qxsimread: the temporary folder " + open +
                         " may be written by others (its group or everyone) and has no sticky bit: "
                         "another user could rename the reader's files there and put links in "
                         "their place (give it the sticky bit, chmod +t, or set TEMP to a folder of "
                         "your own)\n");
    EXPECT_TRUE(std::filesystem::is_empty(open));
  }
  // A folder that passes every check and still takes no new folder.
  if (::access("/proc", W_OK | X_OK) == 0) {
    // The kernel answers an attempt to create a folder in /proc with "No such file or directory",
    // although /proc itself exists; hence the odd reason expected below. The access check above is
    // normally passed by root alone, so other users skip this block.
    TempVariable env("/proc");
    const ToolRun r = runTool({"dump", kSampleXml});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "qxsimread: TEMP=/proc: cannot create a folder in it: No such file or directory (the reader "
                     "stages its files and writes its log there)\n");
  }
}

// The JSON check reports the byte the parser stopped at as the editor shows it.
TEST(OpenProblems, ALogThatCannotBeReadIsNamedWithTheReason) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("logs"));
  // The reason follows the path directly. A folder gets a wording of its own, the same one the
  // dump uses for a results file that turns out to be a folder.
  for (const auto& [args, says] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"trace", "list", dir.file("absent.log")}, dir.file("absent.log") + ": No such file or directory"},
           {{"trace", "extract", dir.file("logs")}, dir.file("logs") + ": a folder, not a file"}}) {
    const ToolRun r = runTool(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "qxsimread: cannot read the log " + says + "\n");
  }
}

// A file-size limit stands for a full disk (as root no file is read-only);
// set for one run of the tool, then lifted again.
class FileSizeLimit {
 public:
  // Lowers the soft limit and leaves the hard one alone, because an unprivileged process may raise
  // its soft limit again up to the hard one. A write past the limit also raises SIGXFSZ, which
  // ends a process by default; "File too large" is reported where that signal is ignored or
  // handled.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    struct rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }
  // A copy would restore the saved limit a second time, possibly while another object still relies
  // on a lower one.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit saved_ {};
};

// A staged copy or a log that cannot be written says why, as the system does.
TEST(OpenProblems, AWriteThatFailsNamesTheSystemsReason) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("temp"));
  TempVariable env(dir.file("temp"));
  {
    // Declared outside the inner block so that the limit is lifted before the checks run; a test
    // report written to a file would otherwise meet the same limit.
    ToolRun r;
    {
      // 64 bytes is less than the sample holds, so the copy breaks off partway.
      FileSizeLimit full(64);
      r = runTool({"dump", kSamplePrz});
    }
    EXPECT_EQ(r.code, 1);
    // The text stops before the name of the staging folder, which differs from run to run, and the
    // next check picks up at the file name behind it. Here the staged copy may be named, since
    // copying to it is what failed.
    EXPECT_THAT(r.err, HasSubstr("error: Path/File access error (cannot copy " + kSamplePrz + " to "));
    // Runs across the line break: the line with the cause must be followed directly by the tool's
    // own line naming the file the user gave.
    EXPECT_THAT(r.err, HasSubstr("$XSim.prz: File too large)\nqxsimread: cannot open " + kSamplePrz));
    expectEveryLineNamesTheTool(r.err);
  }
  // The trace beside the temporary folder is staged as a link: no byte of
  // it is copied, and the log alone meets the limit.
  std::string trace;
  ASSERT_TRUE(readFile(kSampleXml, trace));
  const std::string xml = dir.write("run.xml", trace);
  // "earlier" and its line end are 9 bytes, exactly the limit set in the first row below. The old
  // content therefore fits, and the first byte appended to it is refused.
  const std::string log = dir.write("temp/sim-qx.log", "earlier\r\n");
  struct Row {
    const char* name;
    // arrange brings about the obstacle just before the run and undo removes it just after, so the
    // checks themselves work under normal conditions.
    std::function<void()> arrange, undo;
    const char* reason;
  };
  // Holds the limit between arrange and undo, which are separate calls. Should the test end early,
  // its destructor still restores the old limit.
  std::unique_ptr<FileSizeLimit> full;
  const Row rows[] = {
      {"a file-size limit", [&] { full = std::make_unique<FileSizeLimit>(9); }, [&] { full.reset(); },
       "(File too large)"},
      {"read-only", [&] { std::filesystem::permissions(log, std::filesystem::perms::owner_read); },
       [&] { std::filesystem::permissions(log, std::filesystem::perms::owner_all); },
       "(Permission denied)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (std::string(row.name) == "read-only" && ::geteuid() == 0) continue;  // root writes it anyway
    row.arrange();
    const ToolRun r = runTool({"dump", xml, "--only", "components"});
    row.undo();
    // 3 keeps a log that could not be written apart from an input that could not be opened, which
    // gives 1.
    EXPECT_EQ(r.code, 3);
    // The text begins with a space because a count stands before it, and the test leaves that
    // number open.
    EXPECT_THAT(r.err, HasSubstr(" log entries could not be written to " + log + " " + row.reason));
    // The earlier content must be there unchanged, with no part of a new entry behind it.
    EXPECT_EQ(dir.read("temp/sim-qx.log"), "earlier\r\n");
  }
}
#endif

TEST(OpenProblems, LineAndColumnCountFromOne) {
  EXPECT_EQ(lineAndColumn("ab\ncd", 0), (std::pair<size_t, size_t>{1, 1}));
  EXPECT_EQ(lineAndColumn("ab\ncd", 2), (std::pair<size_t, size_t>{1, 3}));
  EXPECT_EQ(lineAndColumn("ab\ncd", 3), (std::pair<size_t, size_t>{2, 1}));
  EXPECT_EQ(lineAndColumn("ab\r\ncd", 5), (std::pair<size_t, size_t>{2, 2}));
}

TEST(Doctype, DoesNotChangeTheFileTheDumpNames) {
  TempDir dir;
  TempVariable env(dir.path());
  std::string trace;
  ASSERT_TRUE(readFile(kSampleXml, trace));
  // The declaration has to stand before the root element, so the text is split here and joined
  // again around it.
  const size_t root = trace.find("<SimFile");
  // A comment and an entity in the internal subset hold what would end or
  // imitate the declaration.
  const std::string withDoctype = trace.substr(0, root) +
                                  "<!DOCTYPE SimFile [\r\n<!-- <SimFile Filename=\"fake.prz\"> ]> -->\r\n"
                                  "<!ENTITY x \"]>\">\r\n]>\r\n" + trace.substr(root);
  const std::string path = dir.write("doctype.xml", withDoctype);
  const ToolRun plain = runTool({"dump", kSampleXml, "--only", "components"});
  const ToolRun declared = runTool({"dump", path, "--only", "components"});
  ASSERT_EQ(plain.code, 0) << plain.err;
  EXPECT_EQ(declared.code, 0) << declared.err;
  // The two inputs lie at different paths, so equal output also shows that the path given on the
  // command line does not enter it.
  EXPECT_EQ(declared.out, plain.out);
  // Equal outputs could both be wrong, so the name is checked on its own as well: it is the one
  // the trace records, not doctype.xml.
  EXPECT_THAT(declared.out, HasSubstr("\"file\": \"examples/sample.prz\""));
}

// --- the command line's conventions -----------------------------------------

TEST(Conventions, VersionNamesTheBuildAndTheLibraries) {
  const ToolRun r = runTool({"--version"});
  EXPECT_EQ(r.code, 0);
  EXPECT_THAT(r.out, ::testing::StartsWith("qxsimread 0."));
  // GoogleTest's regular expressions have no alternation on Windows.
  EXPECT_THAT(r.out, ::testing::AnyOf(HasSubstr(" (Release build)"), HasSubstr(" (Debug build)"),
                                      HasSubstr(" (RelWithDebInfo build)"), HasSubstr(" (MinSizeRel build)")));
  // The major version alone is pinned, so a minor update of a library does not break the test.
  for (const char* lib : {"pugixml 1.", "nlohmann-json 3.", "CLI11 2."}) EXPECT_THAT(r.out, HasSubstr(lib));
  EXPECT_EQ(r.err, "");
}

struct Misspelt {
  std::vector<std::string> args;
  std::string says;  // the first line, without the tool's name
};

TEST(Conventions, AnUnknownWordIsNamedWithTheNearestKnownOne) {
  // A suggestion appears for a near miss and is left out otherwise: frobnicate gets none, nor does
  // --verbose, which is four edits away from --version. For --fromat=csv the message names the
  // option without its value.
  const std::vector<Misspelt> cases{
      {{"trace", "extrct", "sim-qx.log"}, "unknown command 'extrct' (did you mean 'extract'?)"},
      {{"dupm", "x.prz"}, "unknown command 'dupm' (did you mean 'dump'?)"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"dump", "x.prz", "--quite"}, "unknown option '--quite' (did you mean '--quiet'?)"},
      {{"dump", "x.prz", "--fromat=csv"}, "unknown option '--fromat' (did you mean '--format'?)"},
      {{"trace", "extract", "l.log", "--no-repare"}, "unknown option '--no-repare' (did you mean '--no-repair'?)"},
      {{"dump", "x.prz", "--verbose"}, "unknown option '--verbose'"},
      // The value of an option is no option, whatever it looks like.
      {{"dump", "x.prz", "--id", "-x", "--bogus"}, "unknown option '--bogus'"},
      {{"--verison"}, "unknown option '--verison' (did you mean '--version'?)"},
  };
  for (const auto& c : cases) {
    const ToolRun r = runTool(c.args);
    // 2 stands for a mistake in the command line, as against 1 for an input that cannot be opened.
    EXPECT_EQ(r.code, 2) << c.says;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "qxsimread: " + c.says);
    EXPECT_THAT(r.err, HasSubstr("--help' for the usage"));
    expectEveryLineNamesTheTool(r.err);
  }
}

TEST(Conventions, EveryUsageErrorLineNamesTheTool) {
  // The empty list is the tool called with no words at all. The others lack a file or a
  // subcommand, give a format that is not accepted, or name one file too many.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"dump"}, {"dump", "x.prz", "--format", "xml"}, {"trace"}, {"dump", "a.prz", "b.prz"}}) {
    const ToolRun r = runTool(args);
    EXPECT_EQ(r.code, 2);
    // Needed because the check of the lines passes on empty text.
    EXPECT_FALSE(r.err.empty());
    expectEveryLineNamesTheTool(r.err);
  }
}

// The stand-in server writes its complaints itself; they reach the tool's
// error stream as lines of the tool.
TEST(Conventions, TheServersOwnLinesComeOutAsTheTools) {
  TempDir dir;
  TempVariable env(dir.path());
  // An unknown key is worth a complaint but does not stop the run: the dump below must still end
  // with 0.
  const std::string config = dir.write("site.json", "{\"faults\": {\"bogus\": []}}");
  const ToolRun r = runTool({"dump", kSamplePrz, "--config", config, "--only", "components"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("qxsimread: stand-in server: " + config + ": faults.bogus: unknown key\n"));
  expectEveryLineNamesTheTool(r.err);
}

TEST(Conventions, ShortFormsMeanTheLongOnesInEveryCommand) {
  TempDir dir;
  TempVariable env(dir.path());
  const ToolRun shortForm = runTool({"dump", kSampleXml, "-f", "csv", "-q", "--only", "components"});
  const ToolRun longForm = runTool({"dump", kSampleXml, "--format", "csv", "--quiet", "--only", "components"});
  ASSERT_EQ(longForm.code, 0) << longForm.err;
  EXPECT_EQ(shortForm.code, 0) << shortForm.err;
  EXPECT_EQ(shortForm.out, longForm.out);
  // The value may also be attached to the short form. This run is not quiet and yet must print the
  // same, so --quiet leaves standard output as it is.
  EXPECT_EQ(runTool({"dump", kSampleXml, "-fcsv", "--only", "components"}).out, longForm.out);
  // The commands defined elsewhere take them too.
  const ToolRun stats = runTool({"trace", "stats", kSampleXml, "-f", "json"});
  EXPECT_EQ(stats.code, 0) << stats.err;
  EXPECT_EQ(stats.out, runTool({"trace", "stats", kSampleXml, "--format", "json"}).out);
}

// The option names a command's help lists, in order.
std::vector<std::string> optionsInHelp(const std::string& help) {
  std::vector<std::string> names;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    const size_t b = line.find_first_not_of(' ');
    // Option lines are indented by exactly two spaces and continued descriptions by more. On a
    // blank line b is npos, so the first comparison already skips it and line[b] is not evaluated.
    if (b != 2 || line[b] != '-') continue;
    // The name runs up to the next space: "  -f,--format TEXT" gives "-f,--format". Short and long
    // form stay together, and callers must look for them in that spelling.
    names.push_back(line.substr(b, line.find(' ', b) - b));
  }
  return names;
}

TEST(Conventions, ReportTakesExactlyTheOptionsOfDump) {
  std::vector<std::string> dump = optionsInHelp(runTool({"dump", "--help"}).out);
  std::vector<std::string> report = optionsInHelp(runTool({"report", "--help"}).out);
  // The format belongs to dump alone and --no-diagram to report alone. With these two removed the
  // lists must agree, order included.
  std::erase(dump, "-f,--format");
  std::erase(report, "--no-diagram");
  EXPECT_EQ(report, dump);
  // Two empty lists would be equal too; these names prove that the help was really read.
  EXPECT_THAT(report, ::testing::Contains("--opening"));
  EXPECT_THAT(report, ::testing::Contains("--encoding"));
  EXPECT_THAT(report, ::testing::Contains("-q,--quiet"));
}

TEST(Conventions, EveryCommandWithAFormatShowsItsShortForm) {
  for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
           {"dump"}, {"trace", "check"}, {"trace", "stats"}, {"diff"}, {"names"}}) {
    std::vector<std::string> args = command;
    args.push_back("--help");
    const ToolRun help = runTool(args);
    EXPECT_THAT(optionsInHelp(help.out), ::testing::Contains("-f,--format")) << command.back();
  }
}

#ifdef _WIN32
TEST(Conventions, PosixProcessesAndTerminals) {
  GTEST_SKIP() << "standard output on a full device, a pseudo-terminal, the manual page and bash "
                  "completion need fork, /dev/full, openpty and bash";
}
#else
// The tool as a process of its own with standard output on `out`: its exit
// status and what it wrote to standard error.
std::pair<int, std::string> runWithStandardOutput(const std::vector<std::string>& args, const char* out) {
  // Forks, points both streams elsewhere and executes the built program, so that its real exit
  // status and its final flush of standard output are tested. The error text goes to a file and is
  // read back after the process has ended, before the folder is removed.
  TempDir dir;
  const std::string errFile = dir.file("err");
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int o = ::open(out, O_WRONLY);
    const int e = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // 126 and 127 follow the shell's habit for a command that could not be started, so such a
    // failure is not mistaken for a status of the tool. _exit skips the exit handlers and buffered
    // output that the child inherited from the test program.
    if (o < 0 || e < 0) ::_exit(126);
    ::dup2(o, STDOUT_FILENO);
    ::dup2(e, STDERR_FILENO);
    // The pointers refer to strings in args, which stay alive until the exec, and execv needs the
    // null pointer at the end of the list.
    std::vector<const char*> argv{QXSIM_TOOL};
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    ::execv(QXSIM_TOOL, const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A process ended by a signal is reported as 128 plus the signal's number, as shells do: signal
  // 9 gives 137.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), dir.read("err")};
}

TEST(Conventions, AFailedWriteToStandardOutputSaysWhy) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  TempDir temp;
  TempVariable env(temp.path());
  struct Row {
    std::vector<std::string> args;
    int code;
  };
  const Row rows[] = {
      {{"dump", kSampleXml, "-q"}, 1},
      {{"names"}, 1},
      {{"trace", "stats", kSampleXml}, 1},
      {{"trace", "extract", kSampleXml}, 1},
      {{"diff", kSampleXml, kSampleXml}, 2},  // as diff(1): trouble
      {{"--bash-completion"}, 1},
  };
  for (const Row& row : rows) {
    // /dev/full accepts being opened and then fails writes with "no space left", so the error may
    // surface as late as the flush at the end of the run.
    const auto [code, err] = runWithStandardOutput(row.args, "/dev/full");
    EXPECT_EQ(code, row.code) << row.args.front() << "\n" << err;
    EXPECT_THAT(err, HasSubstr("qxsimread: cannot write the standard output: No space left on device\n"))
        << row.args.front();
  }
}

// `names` on a terminal of 90 columns (a pseudo-terminal): no line wider.
TEST(Conventions, NamesFitsTheTerminalItIsShownOn) {
  int master = -1, slave = -1;
  struct winsize size {};
  // The size is handed to openpty, so it is in place before the child starts and can ask for it.
  size.ws_col = 90;
  size.ws_row = 40;
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) GTEST_SKIP() << "no pseudo-terminal";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(master);
    ::dup2(slave, STDOUT_FILENO);
    ::execl(QXSIM_TOOL, QXSIM_TOOL, "names", "--class", "Column", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(slave);
  std::string shown;
  char buffer[4096];
  // The terminal is drained before the child is waited for: its buffer is small, and a child
  // blocked on a full one would never exit. The parent's own slave end must be closed by then, or
  // the read would not end. On Linux that end shows as an error rather than 0, and the loop stops
  // on both.
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<size_t>(n));
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::istringstream lines(shown);
  size_t count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    // The terminal turns "\n" into "\r\n" on output; the "\r" takes no column and must not be
    // counted.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    EXPECT_LE(displayColumns(line), 90u) << line;
  }
  // A short or empty list would meet the width check without proving much.
  EXPECT_GT(count, 100u);
  EXPECT_THAT(shown, HasSubstr("SideStripper(i).TopTray  (block Column, log tag Column)"));
}

TEST(Conventions, TheInstalledManualPageShowsTheHelpAsItIs) {
#ifdef _WIN32
  GTEST_SKIP() << "a cross-build writes no manual page: it is made by running the tool";
#endif
  std::string page;
  ASSERT_TRUE(readFile(QXSIM_MAN_PAGE, page)) << QXSIM_MAN_PAGE;
  // The ellipsis is one character but three bytes in UTF-8. A conversion that cannot represent it
  // may put a question mark for each byte, which is what the next check looks for.
  EXPECT_THAT(page, HasSubstr("HcurveCalc, \u2026)"));
  EXPECT_THAT(page, Not(HasSubstr("???")));
}

// Insertions, deletions and substitutions count one each, and swapped letters are no special case:
// dupm to dump is two substitutions. kitten to sitting takes k to s, e to i and an added g.
// nearestWord returns an empty string when nothing is near enough.
TEST(Conventions, EditDistanceCountsEachEdit) {
  EXPECT_EQ(editDistance("extrct", "extract"), 1u);
  EXPECT_EQ(editDistance("", "dump"), 4u);
  EXPECT_EQ(editDistance("dupm", "dump"), 2u);
  EXPECT_EQ(editDistance("kitten", "sitting"), 3u);
  EXPECT_EQ(nearestWord("x", {"dump", "trace"}), "");
  EXPECT_EQ(nearestWord("trce", {"dump", "trace"}), "trace");
}

// Runs bash on the completion script as bash completion runs it, with the
// words typed so far; what it would offer.
std::string completionsFor(const std::string& script, const std::vector<std::string>& words) {
  TempDir dir;
  dir.write("completion.bash", script);
  // Fills in the variables bash itself sets before it calls a completion function. Words are put
  // in single quotes, so an empty last word survives as an element, meaning the cursor stands
  // after a space; a word must not contain a single quote itself.
  std::string line = "source " + dir.file("completion.bash") + "; COMP_WORDS=(";
  for (const auto& w : words) line += "'" + w + "' ";
  // The last word is the one being completed: for "qxsimread tr" the index is 1, so the list of
  // words must not be empty. The file out is created after the function has returned, so it does
  // not appear among the files offered.
  line += "); COMP_CWORD=" + std::to_string(words.size() - 1) +
          "; _qxsimread; printf '%s\\n' \"${COMPREPLY[*]}\" > " + dir.file("out");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::chdir(dir.path().c_str());
    ::execl("/bin/bash", "bash", "--norc", "-c", line.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::string out = dir.read("out");
  // Removes the line break added by printf; an empty result then means that nothing was offered.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(Conventions, BashCompletesCommandsOptionsAndValues) {
  if (::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no /bin/bash";
  const ToolRun r = runTool({"--bash-completion"});
  ASSERT_EQ(r.code, 0);
  struct Row {
    std::vector<std::string> words;
    std::string offered;
  };
  // The offers are joined by spaces and their order counts. Rows that begin with QXSIM_TOOL expect
  // names found in the sample, so they give the built program as the command. In the S2 row the
  // file stands between two --id options, and S1, the value of the first, must not be taken for
  // it.
  const std::vector<Row> rows{
      {{"qxsimread", ""}, "dump trace report diff names"},
      {{"qxsimread", "tr"}, "trace"},
      {{"qxsimread", "trace", "ex"}, "extract"},
      {{"qxsimread", "dump", "x.prz", "--on"}, "--only"},
      {{"qxsimread", "dump", "x.prz", "--only", ""}, "components streams blocks"},
      {{"qxsimread", "dump", "x.prz", "-f", ""}, "json csv table"},
      // Files where a file goes (the folder holds the script alone).
      {{"qxsimread", "dump", "x.prz", "-o", ""}, "completion.bash"},
      {{"qxsimread", "report", ""}, "completion.bash"},
      {{"qxsimread", "trace", "stats", "t.xml", "--format", "j"}, "json"},
      {{"qxsimread", "trace", "extract", "l.log", "--no"}, "--no-repair"},
      {{"qxsimread", "--ver"}, "--version"},
      // Classes as names takes them; identifiers and openings of the command's file.
      {{"qxsimread", "names", "--class", "Sr"}, "SrBulkProp SrLLEProp SrDecProp SrRefProp"},
      {{QXSIM_TOOL, "dump", kSampleXml, "--id", "V"}, "V1"},
      {{QXSIM_TOOL, "dump", "--id", "S1", kSampleXml, "--id", "S2"}, "S2 S20 S21 S22 S23 S24 S25 S26 S27"},
      {{QXSIM_TOOL, "report", "-q", kSamplePrz, "--id", "ME"}, "METHANE"},
      {{QXSIM_TOOL, "trace", "check", kSampleXml, "--opening", ""}, "1"},
      {{QXSIM_TOOL, "dump", "--id", ""}, ""},  // no file yet: nothing to offer
  };
  for (const Row& row : rows)
    EXPECT_EQ(completionsFor(r.out, row.words), row.offered) << row.words.back();
}

// A .nf block of the page back as the tool printed it.
std::string fromRoffLiteral(const std::string& block) {
  std::string out;
  for (size_t i = 0; i < block.size(); ++i) {
    const bool lineStart = i == 0 || block[i - 1] == '\n';
    // At the start of a line roff needs "\&" before text that it would otherwise read as a
    // request, such as a leading dot. Both characters are dropped, one here and one by the loop.
    // Elsewhere in a line the pair is kept, so a needless escape shows up as a difference.
    if (lineStart && block.compare(i, 2, "\\&") == 0) ++i;
    else if (block.compare(i, 2, "\\e") == 0) out += '\\', ++i;
    else out += block[i];
  }
  return out;
}

// The commands a help text lists under "Subcommands:".
std::vector<std::string> subcommandsIn(const std::string& help) {
  std::vector<std::string> names;
  std::istringstream lines(help);
  bool listing = false;
  for (std::string line; std::getline(lines, line);) {
    // The list ends at the first line that is not indented by two spaces, a blank one included.
    // Each entry must fit on one line, as a continued description would be read as another
    // command.
    if (line == "Subcommands:") listing = true;
    else if (listing && line.rfind("  ", 0) != 0) listing = false;
    else if (listing) names.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  return names;
}

// Every command below `path`, parent before child in the order its help
// lists them, with its help text.
void walkCommands(const std::vector<std::string>& path,
                  std::vector<std::pair<std::string, std::string>>& out) {
  // An empty path asks for the help of the tool itself. It gets no entry of its own but supplies
  // the first level of commands.
  std::vector<std::string> args = path;
  args.push_back("--help");
  const ToolRun help = runTool(args);
  // ASSERT_EQ returns from this one call, which is why the function is void and hands its results
  // back through out. The callers above it carry on with the remaining commands.
  ASSERT_EQ(help.code, 0) << help.err;
  if (!path.empty()) {
    std::string name = "qxsimread";
    for (const std::string& word : path) name += " " + word;
    out.emplace_back(name, help.out);
  }
  for (const std::string& sub : subcommandsIn(help.out)) {
    // A fresh copy for each subcommand, so that one sibling's word does not end up in the path of
    // the next.
    std::vector<std::string> below = path;
    below.push_back(sub);
    walkCommands(below, out);
  }
}

// Every section of the page, each against what it must hold: the tool's
// description is its help, each command's section is that command's help
// (so every option and note is on the page), the exit statuses are those the
// help names, and the pages it points to exist.
TEST(Conventions, TheManualPageHoldsEveryCommand) {
  const ToolRun page = runTool({"--manual", "page"});
  ASSERT_EQ(page.code, 0);
  EXPECT_THAT(page.out, ::testing::StartsWith(".TH QXSIMREAD 1 "));
  std::vector<std::string> headings, commands;
  // Keyed by the whole heading line, quotes included. Looking up a heading the page lacks adds an
  // empty text, so a missing section shows as a failed comparison.
  std::map<std::string, std::string> body;
  std::istringstream lines(page.out);
  std::string current;
  for (std::string line; std::getline(lines, line);) {
    // Both kinds of heading start a new body, so the text of .SH COMMANDS ends where the first
    // command's .SS begins. Lines before the first heading, such as .TH, are passed over.
    if (line.rfind(".SH ", 0) == 0 || line.rfind(".SS ", 0) == 0) {
      current = line;
      (line[2] == 'H' ? headings : commands).push_back(line);
    } else if (!current.empty()) {
      body[current] += line + "\n";
    }
  }
  EXPECT_EQ(headings, (std::vector<std::string>{".SH NAME", ".SH SYNOPSIS", ".SH DESCRIPTION",
                                                ".SH COMMANDS", ".SH \"EXIT STATUS\"",
                                                ".SH \"SEE ALSO\""}));
  EXPECT_THAT(body[".SH NAME"], ::testing::StartsWith("qxsimread \\- "));
  EXPECT_THAT(body[".SH SYNOPSIS"], ::testing::StartsWith(".B qxsimread\n"));
  const ToolRun help = runTool({"--help"});
  ASSERT_EQ(help.code, 0);
  EXPECT_EQ(fromRoffLiteral(body[".SH DESCRIPTION"]), ".nf\n" + help.out + ".fi\n");

  std::vector<std::pair<std::string, std::string>> all;
  walkCommands({}, all);
  std::vector<std::string> expected;
  for (const auto& [name, text] : all) {
    expected.push_back(".SS \"" + name + "\"");
    EXPECT_EQ(fromRoffLiteral(body[expected.back()]), ".nf\n" + text + ".fi\n") << name;
  }
  // Compares the complete lists in order, so a section left out, added or moved fails even where
  // the single texts agree.
  EXPECT_EQ(commands, expected);
  // The expected list comes from the tool's own help; these fixed names catch a walk that missed
  // commands.
  for (const char* command : {"qxsimread dump", "qxsimread trace extract", "qxsimread trace list",
                              "qxsimread report", "qxsimread diff"})
    EXPECT_THAT(expected, ::testing::Contains(".SS \"" + std::string(command) + "\""));
  EXPECT_THAT(body[".SS \"qxsimread trace extract\""], HasSubstr("--no-repair"));

  // The help's "Exit status: 0 done; 1 a failure; …" line, each status on
  // the page (its text may wrap there).
  std::string exitStatus = body[".SH \"EXIT STATUS\""];
  // A status text wrapped on the page has a line break where the help has a space.
  std::replace(exitStatus.begin(), exitStatus.end(), '\n', ' ');
  const size_t said = help.out.find("Exit status: ");
  ASSERT_NE(said, std::string::npos);
  // Takes the rest of that line of the help, 13 being the length of "Exit status: ", and splits it
  // at the semicolons. The space after each semicolon is stripped before the search.
  std::istringstream statuses(
      help.out.substr(said + 13, help.out.find('\n', said) - said - 13));
  int named = 0;
  for (std::string status; std::getline(statuses, status, ';'); ++named)
    EXPECT_THAT(exitStatus, HasSubstr(status.substr(status.find_first_not_of(' '))));
  EXPECT_EQ(named, 4);
  EXPECT_THAT(exitStatus, HasSubstr("diff(1)"));

  const std::string seeAlso = body[".SH \"SEE ALSO\""];
  std::vector<std::string> pages;
  // Cuts out paths from "docs/" up to and including ".md"; the 3 keeps the extension.
  for (size_t at = seeAlso.find("docs/"); at != std::string::npos;
       at = seeAlso.find("docs/", at + 1))
    pages.push_back(seeAlso.substr(at, seeAlso.find(".md", at) + 3 - at));
  EXPECT_THAT(pages, Not(::testing::IsEmpty()));
  for (const std::string& doc : pages)
    EXPECT_TRUE(std::filesystem::is_regular_file(std::string(QXSIM_SOURCE_DIR) + "/" + doc)) << doc;

  // For help2man: the same sections, without the page's own.
  const ToolRun sections = runTool({"--manual", "sections"});
  ASSERT_EQ(sections.code, 0);
  // 13 is the length of the heading with its line break. The part runs from there to the exit
  // status heading and so holds the .SS headings together with their texts.
  const size_t from = page.out.find(".SH COMMANDS\n") + 13;
  const std::string commandPart = page.out.substr(from, page.out.find(".SH \"EXIT") - from);
  EXPECT_EQ(sections.out, "[COMMANDS]\n" + commandPart +
                              "[EXIT STATUS]\n" + body[".SH \"EXIT STATUS\""] + "[SEE ALSO]\n" +
                              seeAlso);
}

// --- where the log went ---------------------------------------------------------

TEST(SiblingLog, TheToolSaysWhereTheRunsLogWentWhileSimQxLogIsHeld) {
  TempDir dir;
  TempVariable env(dir.path());
  const std::string log = dir.file("sim-qx.log");
  const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // A flock belongs to one opening of the file, so a second opening conflicts with it even within
  // the same process. LOCK_NB makes an unexpected holder fail the test instead of hanging it.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);  // as an opening in progress holds it
  const ToolRun held = runTool({"dump", kSamplePrz, "--only", "components"});
  ::close(fd);
  EXPECT_EQ(held.code, 0) << held.err;
  // The numbers in the other log's name change from run to run, so the pattern fixes just their
  // place.
  EXPECT_THAT(held.err, ::testing::ContainsRegex("qxsimread: this run's log is .*/sim-qx\\.[0-9]+\\.[0-9]+\\.log "
                                                 "\\(sim-qx\\.log is held by another opening\\)"));
  std::string lone;
  // The descriptor is closed and the lock gone with it, so this run must use sim-qx.log itself and
  // has nothing to announce. The trace found in that file below confirms it.
  const ToolRun free = runTool({"dump", kSamplePrz, "--only", "components"});
  EXPECT_EQ(free.code, 0) << free.err;
  EXPECT_THAT(free.err, Not(HasSubstr("this run's log")));
  ASSERT_TRUE(readFile(log, lone));
  EXPECT_THAT(lone, HasSubstr("<SimFile"));
}
#endif

}  // namespace
}  // namespace qxsim::tool

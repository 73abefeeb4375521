// The output of every writing command: a file is replaced only when all of
// it was written, never an input, and "-" is standard output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <csignal>
#include <filesystem>
#include <sstream>

#include "platform/Files.h"
#include "qxsimread/Cli.h"
#include "qxsimread/OutputFile.h"
#include "tool/RunTool.h"
#include "tool/TempDir.h"
#include "support/TempFolder.h"
#include "tool/TempVariable.h"

namespace qxsim::tool {
namespace {

using testing::runTool;
using testing::TempDir;
using testing::TempVariable;
using testing::ToolRun;
using ::testing::HasSubstr;

const std::string kSampleXml = std::string(QXSIM_SAMPLE_TRACE);

// Lists all names in the folder, so a test can show that no temporary file was left beside the
// output. Sorted because directory_iterator gives no particular order.
std::vector<std::string> entries(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(OutputFile, AFailedRunLeavesTheFileAsItWas) {
  TempDir dir;
  TempVariable env(dir.path());
  const std::string out = dir.write("out.json", "earlier output");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"dump", dir.file("absent.prz"), "-o", out},
           {"dump", kSampleXml, "--sim-version", "10.2", "-o", out},
           {"trace", "extract", dir.file("absent.log"), "-o", out},
           {"report", dir.file("absent.xml"), "-o", out},
           // A request that raises: the run goes on, but its output is not whole.
           {"dump", kSampleXml, "--id", "NO-SUCH-OBJECT", "-o", out}}) {
    const ToolRun r = runTool(args);
    EXPECT_EQ(r.code, 1) << args[1] << r.err;
    EXPECT_EQ(dir.read("out.json"), "earlier output") << args[1];
  }
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"out.json"}));
}

#ifdef _WIN32
TEST(OutputFile, PosixLimitsLinksAndModes) {
  GTEST_SKIP() << "the file-size limit (setrlimit), symbolic links, modes and the umask are POSIX's; "
                  "Wine has no quota to fill a disk with";
}

// Windows' locks are mandatory: an output another program holds open cannot
// be replaced (a rename over a file that is open fails, whatever it shares),
// and the run says so, leaves it whole and nothing beside it; once the
// holder lets go, the same write goes through.
TEST(OutputFile, AFileHeldOpenByAnotherIsLeftWholeUntilItIsLetGo) {
  TempDir dir;
  const std::string path = dir.write("out.json", "earlier output");
  const HANDLE held = ::CreateFileW(qxsim::testing::fsPath(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::ostringstream out, err;
  EXPECT_FALSE(writeOutput("new output", path, out, err));
  EXPECT_THAT(err.str(), HasSubstr("cannot write " + path + ": "));
  EXPECT_THAT(err.str(), HasSubstr("(the file is as it was)"));
  EXPECT_EQ(dir.read("out.json"), "earlier output");
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"out.json"}));
  ::CloseHandle(held);
  EXPECT_TRUE(writeOutput("new output", path, out, err)) << err.str();
  EXPECT_EQ(dir.read("out.json"), "new output");
}
#else
// A write that fails part-way (here the file-size limit) must not leave a
// half-written file at the path, nor a temporary file beside it.
TEST(OutputFile, AWriteThatFailsPartWayLeavesTheFileAsItWas) {
  TempDir dir;
  const std::string path = dir.write("out.txt", "earlier output");
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::ostringstream out, err;
  const bool ok = writeOutput(std::string(100000, 'x'), path, out, err);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(ok);
  EXPECT_THAT(err.str(), HasSubstr("cannot write " + path + ": File too large (the file is as it was)"));
  EXPECT_EQ(dir.read("out.txt"), "earlier output");
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"out.txt"}));
}

TEST(OutputFile, ReplacesTheTargetOfALinkAndKeepsTheModeOfTheFileItReplaces) {
  TempDir dir;
  const std::string target = dir.write("real.json", "old");
  ::chmod(target.c_str(), 0640);
  // The relative target is resolved from the folder of the link, so it points to real.json
  // whatever the current directory is.
  std::filesystem::create_symlink("real.json", dir.file("link.json"));
  std::ostringstream out, err;
  ASSERT_TRUE(writeOutput("new", dir.file("link.json"), out, err)) << err.str();
  // Renaming a new file over the path of the link would turn the link into a regular file and
  // leave real.json with its old content.
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.json")));
  EXPECT_EQ(dir.read("real.json"), "new");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask drops the file type bits of st_mode. 0640 differs from the 0644 that a new file gets
  // in the next test, so a mode that was not carried over would show.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"link.json", "real.json"}));
}

TEST(OutputFile, ANewFileGetsTheUsualModeAndADeviceIsWrittenInPlace) {
  TempDir dir;
  const mode_t mask = ::umask(022);
  std::ostringstream out, err;
  ASSERT_TRUE(writeOutput("text", dir.file("new.json"), out, err)) << err.str();
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("new.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_TRUE(writeOutput("text", "/dev/null", out, err)) << err.str();
  EXPECT_FALSE(writeOutput("text", dir.path(), out, err));
  EXPECT_THAT(err.str(), HasSubstr("Is a directory"));
  std::ostringstream noFolder;
  EXPECT_FALSE(writeOutput("text", dir.file("no/such/folder.json"), out, noFolder));
  EXPECT_EQ(noFolder.str(), "qxsimread: cannot write " + dir.file("no/such/folder.json") +
                                ": cannot create a file in its folder: No such file or directory\n");
  EXPECT_EQ(out.str(), "");
}
#endif

// Paths are UTF-8 everywhere: a folder and a file with letters beyond ASCII
// (which Windows' narrow calls would take in the ANSI code page) are read,
// written and replaced under their own names.
TEST(OutputFile, PathsWithLettersBeyondAsciiAreReadAndWrittenUnderTheirNames) {
  TempDir dir;
  TempVariable env(dir.path());
  const std::string folder = dir.file("donn\xc3\xa9" "es-\xce\xb1\xce\xb2");  // "données-αβ"
  std::filesystem::create_directory(qxsim::testing::fsPath(folder));
  const std::string trace = folder + "/\xc3\xa9t\xc3\xa9.xml", out = folder + "/r\xc3\xa9sultat.json";
  std::filesystem::copy_file(qxsim::testing::fsPath(kSampleXml), qxsim::testing::fsPath(trace));
  for (int run = 0; run < 2; ++run) {  // made, then replaced
    const ToolRun r = runTool({"dump", trace, "--quiet", "-o", out});
    ASSERT_EQ(r.code, 0) << r.err;
  }
  const ToolRun direct = runTool({"dump", kSampleXml, "--quiet"});
  std::string written;
  ASSERT_TRUE(readFile(out, written));
  EXPECT_EQ(written, direct.out);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(qxsim::testing::fsPath(folder)))
    names.push_back(qxsim::testing::utf8Path(e.path().filename()));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"r\xc3\xa9sultat.json", "\xc3\xa9t\xc3\xa9.xml"}));
}

// Pieces written while a run goes: a file at the path changes only at the
// commit (and not at all without one), standard output has them at once,
// and a piece that cannot be written fails the commit with the reason.
TEST(OutputFile, PiecesWrittenAsTheRunGoesReachThePathOnlyAtTheCommit) {
  TempDir dir;
  const std::string path = dir.write("out.json", "earlier output");
  for (const bool commits : {false, true}) {
    std::ostringstream out, err;
    PendingOutput output;
    ASSERT_TRUE(output.begin(path, err)) << err.str();
    output.write("first,", out, err);
    output.write("second,", out, err);
    EXPECT_EQ(dir.read("out.json"), "earlier output");
    if (commits) EXPECT_TRUE(output.commit("last", out, err)) << err.str();
    else continue;
    EXPECT_EQ(dir.read("out.json"), "first,second,last");
  }
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"out.json"}));

  std::ostringstream out, err;
  PendingOutput toStandardOutput;
  ASSERT_TRUE(toStandardOutput.begin("-", err));
  toStandardOutput.write("first,", out, err);
  EXPECT_EQ(out.str(), "first,");
  EXPECT_TRUE(toStandardOutput.commit("last", out, err));
  EXPECT_EQ(out.str(), "first,last");

  PendingOutput full;
  ASSERT_TRUE(full.begin("/dev/full", err));
  full.write("first,", out, err);
  EXPECT_FALSE(full.commit("last", out, err));
  EXPECT_THAT(err.str(), HasSubstr("cannot write /dev/full: No space left on device"));
}

TEST(OutputFile, DashIsStandardOutput) {
  TempDir dir;
  TempVariable env(dir.path());
  const auto before = std::filesystem::current_path();
  // A file wrongly created under the name "-" would land in the current directory, so that is
  // moved to the folder where the last check looks. It is put back before the checks, as it
  // applies to the whole process.
  std::filesystem::current_path(dir.path());
  const ToolRun dash = runTool({"dump", kSampleXml, "--only", "components", "-o", "-"});
  const ToolRun plain = runTool({"dump", kSampleXml, "--only", "components"});
  std::filesystem::current_path(before);
  EXPECT_EQ(dash.code, 0) << dash.err;
  EXPECT_EQ(dash.out, plain.out);
  EXPECT_FALSE(std::filesystem::exists(dir.file("-")));
}

TEST(OutputFile, AnOutputThatNamesTheInputIsRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "names the input through symbolic links, which Wine does not make";
#endif
  TempDir dir;
  TempVariable env(dir.path());
  std::filesystem::create_directory(dir.file("sub"));
  std::string trace;
  ASSERT_TRUE(readFile(kSampleXml, trace));
  const std::string xml = dir.write("run.xml", trace);
  const std::string log = dir.write("sim-qx.log", trace.substr(trace.find("<SimFile")));
  std::filesystem::create_symlink("run.xml", dir.file("alias.xml"));
  dir.write("site.reg", "REGEDIT4\r\n");
  dir.write("run.cfg", "");
  std::filesystem::create_hard_link(xml, dir.file("hard.xml"));
  const std::vector<std::vector<std::string>> refused{
      {"dump", xml, "-o", xml},
      {"dump", xml, "-o", dir.file("sub/../run.xml")},
      {"dump", xml, "-o", dir.file("alias.xml")},
      {"dump", dir.file("alias.xml"), "-o", dir.file("hard.xml")},
      {"report", xml, "-o", xml},
      {"dump", xml, "--settings", dir.file("site.reg"), "-o", dir.file("site.reg")},
      {"dump", xml, "--config", dir.file("run.cfg"), "-o", dir.file("run.cfg")},
      {"dump", dir.file("run1.pr1"), "-o", dir.file("run1.pr3")},
      {"trace", "extract", log, "-o", log},
      {"trace", "extract", log, "-o", dir.file("./sim-qx.log")},
  };
  for (const auto& args : refused) {
    const ToolRun r = runTool(args);
    EXPECT_EQ(r.code, 2) << args[args.size() - 1];
    EXPECT_THAT(r.err, HasSubstr("the output would overwrite it"));
  }
  std::string after;
  ASSERT_TRUE(readFile(xml, after));
  EXPECT_EQ(after, trace);
  // A file of the same name elsewhere is another file.
  const ToolRun other = runTool({"trace", "extract", log, "-o", dir.file("sub/sim-qx.log")});
  EXPECT_EQ(other.code, 0) << other.err;
}

// The run appends to its log while the output is made: an output that would
// replace the log, or any of the logs in its folder, is refused as an input
// is, and no log there changes.
TEST(OutputFile, AnOutputThatNamesARunsLogIsRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "names the input through symbolic links, which Wine does not make";
#endif
  TempDir dir;
  TempVariable env(dir.path());
  const std::string prz = std::string(QXSIM_SOURCE_DIR) + "/examples/sample.prz";
  const std::string log = dir.write("sim-qx.log", "<SimFile earlier run\r\n");
  const std::string sibling = dir.write("sim-qx.41.1.log", "<SimFile another run\r\n");
  std::filesystem::create_directory(dir.file("elsewhere"));
  std::filesystem::create_symlink(log, dir.file("elsewhere/link.json"));
  const std::string other = dir.write("elsewhere/sim-qx.log", "<SimFile a run logged elsewhere\r\n");
  const std::vector<std::vector<std::string>> refused{
      {"dump", prz, "-o", log},
      {"dump", prz, "-o", dir.file("elsewhere/../sim-qx.log")},
      {"dump", prz, "-o", dir.file("elsewhere/link.json")},
      {"dump", kSampleXml, "-o", sibling},
      {"dump", kSampleXml, "-o", dir.file("sim-qx.99.7.log")},  // one a later run may make
      {"report", prz, "-o", log},
      {"trace", "check", kSampleXml, "-o", log},
      {"dump", kSampleXml, "--log-folder", dir.file("elsewhere"), "-o", other},
  };
  for (const auto& args : refused) {
    const ToolRun r = runTool(args);
    EXPECT_EQ(r.code, 2) << args[args.size() - 1] << r.err;
    EXPECT_THAT(r.err, HasSubstr("the output would overwrite it"));
  }
  EXPECT_EQ(dir.read("sim-qx.log"), "<SimFile earlier run\r\n");
  EXPECT_EQ(dir.read("sim-qx.41.1.log"), "<SimFile another run\r\n");
  EXPECT_EQ(dir.read("elsewhere/sim-qx.log"), "<SimFile a run logged elsewhere\r\n");
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"elsewhere", "sim-qx.41.1.log", "sim-qx.log"}));
  // Another name in the folder, or a log's name in another folder, is no log of the run.
  for (const std::string& out : {dir.file("sim-qx.json"), dir.file("elsewhere/sim-qx.7.log")}) {
    const ToolRun r = runTool({"dump", kSampleXml, "--only", "components", "-o", out});
    EXPECT_EQ(r.code, 0) << out << r.err;
  }
}

// What a server's text holds reaches files and pipes as it is, but never a
// terminal as a control character: there it is written visibly.
TEST(OutputFile, ControlCharactersOfServerTextsReachNoTerminal) {
  TempDir dir;
  TempVariable env(dir.path());
  std::string db;
  ASSERT_TRUE(readFile(std::string(QXSIM_SOURCE_DIR) + "/examples/sample.prz", db));
  const std::string name = "\"StreamName\": \"FEED\"";
  const size_t at = db.find(name);
  ASSERT_NE(at, std::string::npos);
  db.replace(at, name.size(), R"("StreamName": "\u001b[2J\u009b31m\r\nFEED, \u0007")");
  const std::string prz = dir.write("esc.prz", db);
  const auto run = [&](std::vector<std::string> args, bool outIsTerminal) {
    args.insert(args.begin(), "qxsimread");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    const int code = runCommandLine(static_cast<int>(argv.size()), argv.data(), out, err, false, outIsTerminal);
    EXPECT_EQ(code, args[1] == "diff" ? 1 : 0) << err.str();
    return out.str();
  };
  // Control characters but the records' own CR LF: C0, DEL and C1 (UTF-8 C2 80 to C2 9F).
  const auto controls = [](std::string text) {
    for (size_t end; (end = text.find("\r\n")) != std::string::npos;) text.erase(end, 2);
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
      n += c < 0x20 || c == 0x7F || (c == 0xC2 && next >= 0x80 && next <= 0x9F);
    }
    return n;
  };
  const std::vector<std::string> dump{"dump", prz, "-f", "csv", "--only", "streams", "--id", "S1"};
  const std::string shown = run(dump, true);
  EXPECT_THAT(shown, HasSubstr("\nstream,S1,StreamName,\"\\x1B[2J\\u009B31m\\r\\nFEED, \\x07\",,\r\n"));
  EXPECT_EQ(controls(shown), 0u);
  const std::string raw = "\nstream,S1,StreamName,\"\x1b[2J\xC2\x9B" "31m\r\nFEED, \x07\",,\r\n";
  EXPECT_THAT(run(dump, false), HasSubstr(raw));  // a pipe
  std::vector<std::string> toFile = dump;
  toFile.insert(toFile.end(), {"-o", dir.file("out.csv")});
  run(toFile, true);
  EXPECT_THAT(dir.read("out.csv"), HasSubstr(raw));
  const std::string diff =
      run({"diff", prz, std::string(QXSIM_SOURCE_DIR) + "/examples/sample.prz", "--format", "csv"}, true);
  EXPECT_THAT(diff, HasSubstr("\\x1B[2J"));
  EXPECT_EQ(controls(diff), 0u);
}

TEST(OutputFile, TheFileIsReplacedWhenTheRunSucceeds) {
  TempDir dir;
  TempVariable env(dir.path());
  const std::string out = dir.write("out.csv", "earlier output");
  const ToolRun r = runTool({"dump", kSampleXml, "-f", "csv", "--only", "components", "-o", out});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(dir.read("out.csv"), ::testing::StartsWith("kind,id,name,value,units,qualifier"));
  // With a file named by -o, nothing is repeated on standard output.
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace qxsim::tool

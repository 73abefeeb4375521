// What an open leaves behind: an open answers only for the file the host
// named; a failed open, whichever step failed, leaves the reader idle; an
// opening holds its log alone (a sibling log when another holds sim-qx.log);
// a log that is a FIFO or another user's is never written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <regex>
#include <future>
#include <iostream>
#include <thread>

#include "LifecycleFixture.h"

namespace qxsim::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

class OpenState : public Lifecycle {
 public:
  // A row of its own: fresh folders and settings, and a reader that has
  // opened a run named GASPLANT.
  bool freshRowWithOpenRun(SimReader& r) {
    TearDown();
    SetUp();
    server_ = ServerLog{};
    server_.runName = "GASPLANT";
    return open(r, data_ + "run.prz") && r.RunName() == "GASPLANT";
  }

#ifndef _WIN32
  // Opens and closes a run with the file-size limit set; 0 when the log is
  // left as it was before the opening and the lost lines were counted.
  int openUnderSizeLimit(rlim_t bytes, const std::string& earlier) {
    rlimit limit{};
    limit.rlim_cur = bytes;
    limit.rlim_max = RLIM_INFINITY;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
    SimReader r;
    const bool opened = open(r, data_ + "run.prz");
    r.CloseResultsFile();
    if (!opened) return 2;
    if (readText(logPath()) != earlier) return 3;
    return r.Losses().lostTraceLines >= 2 ? 0 : 4;
  }
#endif
};


TEST_F(OpenState, TheNamedFileMustExistExactlyAsNamed) {
  struct Row {
    std::vector<std::string> present;
    std::string opened;
    std::string version;
  };
  const Row rows[] = {
      {{"RUN.PRZ"}, "run.prz", "10.2"},
      {{"Run.prz"}, "run.prz", "10.2"},
      {{"run.XML"}, "run.xml", "DEBUG"},
      {{"RUN.PR1", "RUN.PR2", "RUN.PR3", "run.pr2", "run.pr3"}, "run.pr1", "10.2"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.opened + " beside " + row.present.front());
    const std::string folder = data_ + "case/";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (const auto& f : row.present) writeText(folder + f, "{}");
    setVersion(row.version);
    messages_.clear();
    SimReader r;
#ifdef _WIN32
    // Windows names ignore case: the file in another case is the one named.
    EXPECT_TRUE(open(r, folder + row.opened));
    r.CloseResultsFile();
#else
    EXPECT_FALSE(open(r, folder + row.opened));
    EXPECT_THAT(messages_, IsEmpty());
    EXPECT_THAT(stagedFiles(), IsEmpty());
    EXPECT_THAT(stagingFolders(), IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(logPath())) << "something was logged";
#endif
  }
}

TEST_F(OpenState, AFailedReopenLeavesTheReaderIdleWhicheverStepFailed) {
  struct Row {
    const char* name;
    std::function<void(OpenState&)> arrange;
    std::string file;     // relative to data_
    std::string message;  // a fragment; "" = no message at all
  };
  const std::vector<Row> rows = {
      {"step 1: no version", [](OpenState& t) { t.setVersion(""); }, "run.prz",
       "Unable to create Sim OLE automation object"},
      {"step 1: no Version value at all",
       [](OpenState& t) {
         auto& s = host::SettingsStore::instance();
         s.clear();
         s.setValue(kKeyPath, "SCHEMA", t.data_ + "sim.schema");
         s.setValue(kKeyPath, "CONFIG", t.data_ + "sim.config");
       },
       "run.prz", "Unable to create Sim OLE automation object"},
      {"step 4: schema entry missing",
       [](OpenState&) { host::SettingsStore::instance().setValue(kKeyPath, "SCHEMA", ""); },
       "run.prz", "Cannot find the SCHEMA entry"},
      {"step 5: results file missing", [](OpenState&) {}, "absent.prz", ""},
#ifndef _WIN32  // a named pipe of Windows has no name among files
      {"step 5: results file is a FIFO",
       [](OpenState& t) { ASSERT_EQ(::mkfifo((t.data_ + "pipe.prz").c_str(), 0600), 0); },
       "pipe.prz", "pipe.prz is a FIFO"},
#endif
      {"step 5: results file is a folder",
       [](OpenState& t) { std::filesystem::create_directory(t.data_ + "dir.prz"); }, "dir.prz",
       "dir.prz is a folder"},
      {"step 7: status after Initialize", [](OpenState& t) { t.server_.status = 2; }, "run.prz",
       "Unable to initialise database "},
      {"step 7: Initialize raises", [](OpenState& t) { t.server_.throwInInitialize = true; },
       "run.prz", ""},
      {"step 8: no database", [](OpenState& t) { t.server_.giveDatabase = false; }, "run.prz",
       "Unable to open database "},
      {"step 10: run data fails", [](OpenState& t) { t.server_.failRunData = true; }, "run.prz",
       "GetObjectCount failed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SimReader r;
    ASSERT_TRUE(freshRowWithOpenRun(r));
    messages_.clear();
    row.arrange(*this);
    EXPECT_FALSE(open(r, data_ + row.file));
    expectIdle(r);
    EXPECT_EQ(r.ThermoSets(), nullptr);
    if (row.message.empty()) {
      EXPECT_THAT(messages_, IsEmpty());
    } else {
      ASSERT_EQ(messages_.size(), 1u);
      EXPECT_THAT(messages_[0].text, HasSubstr(row.message));
    }
  }
}

TEST_F(OpenState, ARunTimeErrorOfTheEarlyStepsReachesTheHostWithTheServerStillReferenced) {
  struct Row {
    const char* name;
    std::function<void(OpenState&)> arrange;
    std::string file;
    int error;
  };
  const std::vector<Row> rows = {
      {"file name too short for an extension", [](OpenState&) {}, "x", err::kInvalidProcedureCall},
#ifndef _WIN32  // the per-user TEMP of Windows is private by its access list
      {"private folder of a shared TEMP is a link",
       [](OpenState& t) {
         const std::string shared = t.root_ + "/shared";
         std::filesystem::create_directory(shared);
         ::chmod(shared.c_str(), 0775);  // writable by the group: not ours alone
         std::filesystem::create_directory_symlink(
             t.root_, shared + "/qxsimread-" + std::to_string(::getuid()));
         ::setenv("TEMP", shared.c_str(), 1);
       },
       "run.prz", err::kPathFileAccess},
#endif
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SimReader r;
    ASSERT_TRUE(freshRowWithOpenRun(r));
    row.arrange(*this);
    try {
      open(r, row.file == "x" ? row.file : data_ + row.file);
      ADD_FAILURE() << "the error did not reach the host";
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.number(), row.error) << e.what();
    }
    setEnvironmentVariable("TEMP", root_ + "/temp");
    // The server it created is still referenced; nothing of the earlier run
    // answers, nothing is staged, and this reader is not current.
    EXPECT_TRUE(r.IsActive());
    EXPECT_NE(r.Server(), nullptr);
    EXPECT_EQ(r.Database(), nullptr);
    EXPECT_EQ(r.RunName(), "");
    EXPECT_EQ(Context().currentReader, nullptr);
    EXPECT_THAT(stagingFolders(), ::testing::IsEmpty());
    EXPECT_TRUE(r.CloseResultsFile());
    expectIdle(r);
  }
}

TEST_F(OpenState, ACloseOrAReopenOfAnOpenRunEndsItsTraceAndLeavesNothingOfIt) {
  server_.runName = "GASPLANT";
  SimReader r;
  ASSERT_TRUE(open(r, data_ + "run.prz"));
  writeText(data_ + "other.prz", "{}");
  server_.runName = "OTHER";
  ASSERT_TRUE(open(r, data_ + "other.prz"));
  EXPECT_EQ(r.RunName(), "OTHER");
  EXPECT_EQ(r.LogFile(), logPath());  // its own earlier opening holds nothing any more
  EXPECT_EQ(stagingFolders().size(), 1u);
  const std::string log = readText(logPath());
  const size_t first = log.find("<SimFile Filename=\"" + data_ + "run.prz\" Version=\"10.2\">");
  const size_t firstEnd = log.find("</SimFile>", first);
  const size_t second = log.find("<SimFile Filename=\"" + data_ + "other.prz\" Version=\"10.2\">");
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, firstEnd);
  EXPECT_LT(firstEnd, second);  // the first trace was closed before the second began
  EXPECT_TRUE(r.CloseResultsFile());
  expectIdle(r);
  EXPECT_EQ(r.LogFile(), logPath());  // still names the log after the close
}

// A holder of sim-qx.log while a reader opens: another reader of this
// thread, or an opening on another thread.
TEST_F(OpenState, AnOpeningWhileTheLogIsHeldWritesASiblingLogAndSaysWhere) {
  struct Row {
    const char* name;
    bool sameThread;
  };
  for (const Row row : {Row{"another reader on this thread", true},
                        Row{"an opening on another thread", false}}) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    writeText(data_ + "second.prz", "{}");
    SimReader first;
    std::thread holder;
    std::promise<void> held, release;
    if (row.sameThread) {
      ASSERT_TRUE(open(first, data_ + "run.prz"));
    } else {
      holder = std::thread([&] {
        claimAppendFile(logPath());
        held.set_value();
        release.get_future().wait();
        closeAppendFile(logPath());
      });
      held.get_future().wait();
    }

    SimReader second;
    ASSERT_TRUE(open(second, data_ + "second.prz"));
    const std::string sibling = second.LogFile();
    EXPECT_TRUE(std::regex_match(
        sibling, std::regex(std::regex_replace(temp_, std::regex(R"([.^$|()\[\]{}*+?\\])"),
                                               R"(\$&)") +
                            "sim-qx\\." + std::to_string(::getpid()) + "\\.[0-9]+\\.log")))
        << sibling;
    // The comments of the log double every backslash, as in a Windows path.
    const std::string note = "<!--\r\n     This opening's log is " +
                             std::regex_replace(sibling, std::regex(R"(\\)"), R"(\\)") +
                             " (sim-qx.log is held by another opening)\r\n     -->\r\n";
    EXPECT_THAT(readText(logPath()), HasSubstr(note));
    EXPECT_THAT(readText(sibling),
                StartsWith(note + "<SimFile Filename=\"" + data_ + "second.prz\" Version=\"10.2\">\r\n"));

    if (row.sameThread) {
      // The first reader's close ends its own trace, in its own log, though
      // the second reader is current.
      first.CloseResultsFile();
      EXPECT_EQ(Context().currentReader, &second);
      EXPECT_EQ(count(readText(logPath()), "</SimFile>"), 1);
      EXPECT_EQ(count(readText(sibling), "</SimFile>"), 0);
    } else {
      release.set_value();
      holder.join();
    }
    second.CloseResultsFile();
    const std::string own = readText(sibling);
    EXPECT_EQ(count(own, "<SimFile "), 1);
    EXPECT_EQ(count(own, "</SimFile>"), 1);
    EXPECT_EQ(count(readText(logPath()), "second.prz"), 0) << "the second trace went astray";

    // Once free, sim-qx.log is taken again.
    SimReader third;
    ASSERT_TRUE(open(third, data_ + "run.prz"));
    EXPECT_EQ(third.LogFile(), logPath());
  }
}

#ifdef _WIN32
TEST_F(OpenState, PosixLogsAndLimits) {
  GTEST_SKIP() << "a log that is a FIFO, another user's or a link, and the file-size limit "
                  "(mkfifo, chown, setrlimit) are POSIX's";
}
#else
TEST_F(OpenState, ALogThatIsAFifoOrAnotherUsersIsNeverWrittenAndItsEntriesCount) {
  struct Row {
    const char* name;
    std::function<bool(OpenState&)> plant;  // false: cannot be arranged here
    std::string said;
  };
  const std::vector<Row> rows = {
      {"a FIFO", [](OpenState& t) { return ::mkfifo(t.logPath().c_str(), 0600) == 0; },
       "is a FIFO"},
      {"another user's file",
       [](OpenState& t) {
         writeText(t.logPath(), "theirs\r\n");
         ::chmod(t.logPath().c_str(), 0666);
         return ::chown(t.logPath().c_str(), 4242, 4242) == 0;  // needs root
       },
       "belongs to another user"},
      {"a link", [](OpenState& t) {
         writeText(t.data_ + "target", "");
         std::filesystem::create_symlink(t.data_ + "target", t.logPath());
         return true;
       },
       "is a symbolic link"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    messages_.clear();
    if (!row.plant(*this)) {
      std::cout << "skipped: " << row.name << " cannot be arranged by this user\n";
      continue;
    }
    struct stat before {};
    ASSERT_EQ(::lstat(logPath().c_str(), &before), 0);
    const std::string content = row.name == std::string("a FIFO") ? "" : readText(logPath());
    SimReader r;
    ASSERT_TRUE(open(r, data_ + "run.prz"));  // the results do not need the log
    ASSERT_EQ(messages_.size(), 1u) << messages_.back().text;
    EXPECT_THAT(messages_[0].text, HasSubstr(logPath() + " " + row.said));
    r.CloseResultsFile();
    EXPECT_GE(r.Losses().lostTraceLines, 2u);  // the opening and closing lines at least
    struct stat after {};
    ASSERT_EQ(::lstat(logPath().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (!S_ISFIFO(after.st_mode)) {
      EXPECT_EQ(readText(logPath()), content);
    }
    EXPECT_EQ(readText(data_ + "target"), "");
  }
}

TEST_F(OpenState, AWriteBeyondTheFileSizeLimitIsCutBackAndCountedAndKillsNothing) {
  const std::string earlier(1000, 'x');
  writeText(logPath(), earlier);
  // In a child process: the limit holds for the whole process.
  EXPECT_EXIT(std::_Exit(openUnderSizeLimit(1005, earlier)), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace qxsim::testing

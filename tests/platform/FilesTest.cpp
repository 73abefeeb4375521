// Temporary folder choice, copies that never follow a link, staged-file
// deletion, staging folders, and appends: the claim on a log, torn writes
// and the counting of what was lost.
#include <gtest/gtest.h>

#ifdef _WIN32
// These cases stand on POSIX itself: modes and owners, symbolic links made
// by anyone, FIFOs, fork, setrlimit, FICLONE. What they check that Windows
// has as well is in SystemFilesTest.cpp, for both systems.
TEST(Files, PosixCases) {
  GTEST_SKIP() << "modes, owners, FIFOs, fork and file-size limits are POSIX only";
}
#else
#include <stdlib.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <fstream>
#include <thread>

#include "platform/AutomationError.h"
#include "platform/Files.h"

namespace qxsim {
namespace {

namespace fs = std::filesystem;

// Runs the file functions on real files in a new folder under /tmp, and checks the outcome by
// reading files back and looking at their modes, links and inodes. SetUp makes the folder and
// notes TEMP; TearDown restores TEMP and removes the folder, so a test may change both freely.
// SafeFiles builds on the same state for the staging and log tests. In the log tests a path is
// claimed or simply appended to, and closeAppendFile gives it up before it is claimed afresh. What
// would affect the whole test process, such as a file-size limit, runs in a child.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/qxfiles-XXXXXX";
    root_ = mkdtemp(pattern);
    const char* t = getenv("TEMP");
    // Kept apart from the text so that TearDown can tell an unset TEMP from an empty one. The text
    // is copied because a later setenv may invalidate the pointer.
    hadTemp_ = t != nullptr;
    if (t) oldTemp_ = t;
  }
  void TearDown() override {
    if (hadTemp_) setenv("TEMP", oldTemp_.c_str(), 1);
    else unsetenv("TEMP");
    // With an error code, remove_all reports a failure here instead of throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  void write(const std::string& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the caller goes on. An existing file is truncated, and a link is followed.
    std::ofstream(path, std::ios::binary) << text;
  }
  std::string read(const std::string& path) {
    std::string s;
    readFile(path, s);
    return s;
  }
  std::string root_, oldTemp_;
  bool hadTemp_ = false;
};

TEST_F(Files, PrivateTempIsUsedAsItIs) {
  setenv("TEMP", root_.c_str(), 1);
  EXPECT_EQ(tempFolder(), root_ + "/");
  // A folder that does not exist is still returned as given, with the slash added.
  setenv("TEMP", (root_ + "/missing").c_str(), 1);
  EXPECT_EQ(tempFolder(), root_ + "/missing/");
  // An empty TEMP is no folder: the platform's, as when it is unset.
  setenv("TEMP", "", 1);
  // Stored before TEMP is unset, so the next comparison sets the empty case against the unset one.
  const std::string empty = tempFolder();
  unsetenv("TEMP");
  EXPECT_EQ(empty, tempFolder());
  // Adding the slash to an empty TEMP without a check would give the root folder.
  EXPECT_NE(empty, "/");
}

TEST_F(Files, SharedTempGetsAPrivateSubfolder) {
  const std::string shared = root_ + "/shared";
  fs::create_directory(shared);
  // Set with chmod because the mode given at creation is cut by the umask, which would usually
  // take away the write bits this test depends on.
  chmod(shared.c_str(), 01777);
  setenv("TEMP", shared.c_str(), 1);
  // The user id in the name gives each user of a shared folder a separate subfolder.
  const std::string priv = shared + "/qxsimread-" + std::to_string(getuid());
  EXPECT_EQ(tempFolder(), priv + "/");
  struct stat st {};
  // lstat looks at the name itself, so a link in this place would not pass for the folder it
  // points to.
  ASSERT_EQ(lstat(priv.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  chmod(priv.c_str(), 0755);  // loosened by someone: made private again
  EXPECT_EQ(tempFolder(), priv + "/");
  ASSERT_EQ(lstat(priv.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  fs::remove(priv);
  fs::create_directory(root_ + "/elsewhere");
  // The link leads to a folder this same user owns, so the refusal must come from its being a link
  // and not from ownership.
  fs::create_directory_symlink(root_ + "/elsewhere", priv);  // planted link
  try {
    tempFolder();
    FAIL() << "a linked private folder must be refused";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number(), err::kPathFileAccess);
  }
}

TEST_F(Files, CopyReplacesALinkAtTheDestinationWithoutFollowingIt) {
  write(root_ + "/src", "results");
  write(root_ + "/victim", "keep me");
  // Opening dst for writing would follow the link and overwrite victim; the copy has to replace
  // the name instead.
  fs::create_symlink(root_ + "/victim", root_ + "/dst");
  copyFile(root_ + "/src", root_ + "/dst");
  EXPECT_EQ(read(root_ + "/victim"), "keep me");
  EXPECT_FALSE(fs::is_symlink(root_ + "/dst"));
  EXPECT_EQ(read(root_ + "/dst"), "results");
  try {
    copyFile(root_ + "/absent", root_ + "/dst2");
    FAIL();
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number(), err::kFileNotFound);
  }
}

TEST_F(Files, CopyIsByteExactForLargeEmptyAndSizelessFiles) {
  std::string big;
  // Over 3 MiB, with at least 17 bytes beyond the round size, so a copy in blocks ends on a
  // partial one. The changing numbers reveal a skipped or repeated block, and the zero bytes a
  // copy that treats the data as C text.
  for (long long i = 0; big.size() < (3u << 20) + 17; ++i) big += std::to_string(i * 7919) + '\0';
  write(root_ + "/big", big);
  copyFile(root_ + "/big", root_ + "/big.copy");
  EXPECT_TRUE(read(root_ + "/big.copy") == big);
  write(root_ + "/empty", "");
  copyFile(root_ + "/empty", root_ + "/empty.copy");
  EXPECT_EQ(read(root_ + "/empty.copy"), "");
  // A file that reports no size until it is read.
  copyFile("/proc/self/cmdline", root_ + "/cmdline");
  EXPECT_FALSE(read(root_ + "/cmdline").empty());
}

TEST_F(Files, DeleteWithStemTakesOnlyThatStemFollowedByADot) {
  // The first three match, among them the bare "$XSim." with nothing after the dot. The others
  // lack the dot after the stem or have a letter before it.
  for (const char* n : {"$XSim.prz", "$XSim.pr1", "$XSim.", "$XSimple.prz", "x$XSim.prz", "$XSim"})
    write(root_ + "/" + n, "");
  EXPECT_EQ(deleteFilesWithStem(root_ + "/", "$XSim"), 3);
  std::vector<std::string> left;
  for (auto& e : fs::directory_iterator(root_)) left.push_back(e.path().filename().string());
  // A directory iterator gives names in no set order, so they are sorted before comparing.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"$XSim", "$XSimple.prz", "x$XSim.prz"}));
  // A missing folder counts as nothing deleted, not as an error.
  EXPECT_EQ(deleteFilesWithStem(root_ + "/nowhere/", "$XSim"), 0);
}

TEST_F(Files, AppendsLandInOrderAndNeverThroughALink) {
  const std::string log = root_ + "/a.log";
  EXPECT_TRUE(appendToFile(log, "one\r\n"));
  EXPECT_TRUE(appendToFile(log, "two\r\n"));
  EXPECT_EQ(read(log), "one\r\ntwo\r\n");
  // Gives up the open log first, so the next append has to open the path anew and meets the link
  // there. A swap under a log still in use is tested further down.
  closeAppendFile(log);
  fs::remove(log);
  write(root_ + "/target", "");
  fs::create_symlink(root_ + "/target", log);
  EXPECT_FALSE(appendToFile(log, "three\r\n"));
  EXPECT_EQ(read(root_ + "/target"), "");
  // A missing parent folder is not created: the append reports false and does not throw.
  EXPECT_FALSE(appendToFile(root_ + "/missing/x.log", "lost"));
}

}  // namespace
}  // namespace qxsim

namespace qxsim {
namespace {

namespace fs = std::filesystem;

// Adds what the later tests need to ask of the system: whether files here can share data by
// cloning, and the mode of a name without following a link.
class SafeFiles : public Files {
 protected:
  static bool canClone(const std::string& folder) {
    const std::string a = folder + "/clone-a", b = folder + "/clone-b";
    std::ofstream(a) << "x";
    const int in = ::open(a.c_str(), O_RDONLY);
    const int out = ::open(b.c_str(), O_WRONLY | O_CREAT, 0600);
    // Tries a real clone, since support depends on the file system under the folder. The ioctl
    // runs only when both files opened; any failure counts as no support.
    const bool ok = in >= 0 && out >= 0 && ::ioctl(out, FICLONE, in) == 0;
    ::close(in);
    ::close(out);
    fs::remove(a);
    fs::remove(b);
    return ok;
  }
  mode_t modeOf(const std::string& path) {
    struct stat st {};
    // A name that cannot be read gives 0, which is no file type, so a check such as S_ISFIFO fails
    // for it.
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
  }
};

// Others who may write the folder could move what is ours there, unless the
// sticky bit stops them: such a folder is refused, by name and with why,
// and nothing is made in it.
TEST_F(SafeFiles, AFolderOthersCanWriteGetsAPrivateSubfolderOnlyWhenSticky) {
  enum Use { AsItIs, Private, Refused };
  struct Row {
    mode_t mode;
    Use use;
  };
  for (const Row row : {Row{0700, AsItIs}, Row{0755, AsItIs}, Row{0775, Refused},
                        Row{0757, Refused}, Row{02770, Refused}, Row{0777, Refused},
                        Row{01777, Private}, Row{01770, Private}}) {
    SCOPED_TRACE(row.mode);
    const std::string folder = root_ + "/t" + std::to_string(row.mode);
    fs::create_directory(folder);
    ASSERT_EQ(::chmod(folder.c_str(), row.mode), 0);
    setenv("TEMP", folder.c_str(), 1);
    const std::string priv = folder + "/qxsimread-" + std::to_string(getuid()) + "/";
    if (row.use == Refused) {
      const std::string refusal = tempFolderRefusal();
      EXPECT_NE(refusal.find(folder + " may be written by others"), std::string::npos) << refusal;
      EXPECT_NE(refusal.find("no sticky bit"), std::string::npos) << refusal;
      try {
        tempFolder();
        ADD_FAILURE() << "taken";
      } catch (const AutomationError& e) {
        EXPECT_EQ(e.number(), err::kPathFileAccess);
        EXPECT_NE(e.description().find(refusal), std::string::npos) << e.description();
      }
      EXPECT_TRUE(fs::is_empty(folder));
      continue;
    }
    EXPECT_EQ(tempFolderRefusal(), "");
    EXPECT_EQ(tempFolder(), row.use == Private ? priv : folder + "/");
    if (row.use == Private) {
      EXPECT_EQ(modeOf(priv) & 0777, 0700u);
    }
  }
}

TEST_F(SafeFiles, WhatIsNotARegularFileIsRefusedByNameAndNeverWaitedOn) {
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a copy
  // that simply opened it would hang the test.
  ASSERT_EQ(::mkfifo((root_ + "/fifo").c_str(), 0600), 0);
  fs::create_directory(root_ + "/folder");
  write(root_ + "/target", "data");
  fs::create_symlink(root_ + "/target", root_ + "/link");
  struct Row {
    const char* name;
    const char* kind;
  };
  using Copy = void (*)(const std::string&, const std::string&);
  for (const Row row : {Row{"fifo", "a FIFO (named pipe)"}, Row{"folder", "a folder"},
                        Row{"link", "a symbolic link"}}) {
    // Both functions have the same signature and must refuse alike, so each source goes through
    // both.
    for (const Copy copy : {Copy{&copyFile}, Copy{&linkOrCopyFile}}) {
      SCOPED_TRACE(row.name);
      try {
        copy(root_ + "/" + row.name, root_ + "/staged");
        ADD_FAILURE() << "copied";
      } catch (const NotRegularFileError& e) {
        EXPECT_EQ(e.description(),
                  root_ + "/" + row.name + " is " + row.kind + ", not a regular file");
      }
      // A refusal must leave no partial destination; this also keeps the name free for the next
      // round.
      EXPECT_FALSE(fs::exists(root_ + "/staged"));
    }
  }
  // The log's side: a FIFO is refused at once, whether claimed or written.
  const LogClaimResult claim = claimAppendFile(root_ + "/fifo");
  EXPECT_EQ(claim.claim, LogClaim::Refused);
  EXPECT_EQ(claim.reason, root_ + "/fifo is a FIFO (named pipe), not a regular file");
  // The append is tried after the refused claim and again after closing, so the refusal does not
  // depend on what was remembered about the path.
  EXPECT_FALSE(appendToFile(root_ + "/fifo", "entry"));
  closeAppendFile(root_ + "/fifo");
  EXPECT_FALSE(appendToFile(root_ + "/fifo", "entry"));
  // The FIFO must still be there, not replaced by a regular log file.
  EXPECT_TRUE(S_ISFIFO(modeOf(root_ + "/fifo")));
}

TEST_F(SafeFiles, AStagedTraceSharesTheDataOfTheFileAndReplacesALinkAtTheDestination) {
  std::string trace;
  for (int i = 0; trace.size() < (1u << 20); ++i) trace += "<Object Index=\"" + std::to_string(i) + "\"/>\r\n";
  write(root_ + "/run.xml", trace);
  write(root_ + "/victim", "keep me");
  fs::create_symlink(root_ + "/victim", root_ + "/staged.xml");
  linkOrCopyFile(root_ + "/run.xml", root_ + "/staged.xml");
  EXPECT_FALSE(fs::is_symlink(root_ + "/staged.xml"));
  EXPECT_EQ(read(root_ + "/victim"), "keep me");
  EXPECT_TRUE(read(root_ + "/staged.xml") == trace);
  // Where this file system cannot clone, the staged name is a link to the
  // very file: no byte of it was written again.
  if (!canClone(root_)) {
    // A hard link shares its inode with the file, which a copy would not. Inode numbers can be
    // compared because both names are in the same folder.
    struct stat a {}, b {};
    ASSERT_EQ(::stat((root_ + "/run.xml").c_str(), &a), 0);
    ASSERT_EQ(::stat((root_ + "/staged.xml").c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
  }
  fs::remove(root_ + "/staged.xml");
  EXPECT_TRUE(read(root_ + "/run.xml") == trace);  // removing the staged name keeps the file
}

TEST_F(SafeFiles, ALogIsHeldByOneOpeningAtATimeWhereverTheOtherRuns) {
  const std::string log = root_ + "/sim-qx.log";
  ASSERT_EQ(claimAppendFile(log).claim, LogClaim::Held);
  EXPECT_EQ(claimAppendFile(log).claim, LogClaim::Busy);  // this thread, a second opening
  // Starts as the wrong answer, so the check fails if the thread does not set it. The join comes
  // before the read, so the two threads do not race on it.
  LogClaim fromThread = LogClaim::Held;
  std::thread([&] { fromThread = claimAppendFile(log).claim; }).join();
  EXPECT_EQ(fromThread, LogClaim::Busy);
  const pid_t child = fork();
  // The child leaves through _exit; otherwise it would run on into the remaining tests and a
  // TearDown that removes the parent's folder. Even with the state it inherits from the parent, it
  // must find the log busy.
  if (child == 0) _exit(claimAppendFile(log).claim == LogClaim::Busy ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process took the log";
  EXPECT_TRUE(appendToFile(log, "mine\r\n"));
  closeAppendFile(log);
  // Closing gives up the claim, so the same path can be held again at once.
  EXPECT_EQ(claimAppendFile(log).claim, LogClaim::Held);
  closeAppendFile(log);
  // With true as the second argument an existing file is reported instead of claimed, although no
  // one holds it now.
  EXPECT_EQ(claimAppendFile(log, true).claim, LogClaim::Exists);
  EXPECT_EQ(claimAppendFile(root_ + "/missing/sim-qx.log").claim, LogClaim::Missing);
  // None of the claims, refused or granted, may truncate the log or add to it.
  EXPECT_EQ(read(log), "mine\r\n");
}

// Whatever changes the file at the path between two appends, the second one
// lands in the file that is there now (or nowhere, for a link), never in the
// one held before; other names changing in the folder change nothing. The
// folder itself is held: renamed, it keeps the log, and a folder made anew
// at its name gets nothing. Each row runs on a held log and on one that is
// only appended to, with the change made by this thread and by another
// process (the watch then tells of it through a signal), and again after
// another log of the same folder was held and closed (its folder's watch is
// this log's too, and stays).
TEST_F(SafeFiles, AnAppendFollowsEveryChangeOfTheFileAtThePath) {
  struct Row {
    const char* change;
    std::function<void(const std::string& folder, const std::string& log)> apply;
    bool landsAtPath;
    bool landsInHeldFolder = false;
  };
  const Row rows[] = {
      {"renamed away", [](auto&, auto& log) { fs::rename(log, log + ".old"); }, true},
      {"removed", [](auto&, auto& log) { fs::remove(log); }, true},
      {"replaced by a file moved over it",
       [this](auto& folder, auto& log) {
         fs::rename(log, log + ".old");
         write(folder + "/other", "");
         fs::rename(folder + "/other", log);
       },
       true},
      {"replaced by a link",
       [](auto& folder, auto& log) {
         fs::rename(log, log + ".old");
         fs::create_symlink(folder + "/target", log);
       },
       false},
      {"its folder renamed and made anew",
       [](auto& folder, auto&) {
         fs::rename(folder, folder + ".moved");
         fs::create_directory(folder);
       },
       false, true},
      {"other files of the folder made and removed",
       [this](auto& folder, auto&) {
         write(folder + "/neighbour", "x");
         fs::remove(folder + "/neighbour");
       },
       true},
  };
  int n = 0;
  for (const bool held : {true, false}) {
    for (const bool elsewhere : {false, true}) {
      for (const bool neighbourClosed : {false, true}) {
        for (const Row& row : rows) {
          SCOPED_TRACE(std::string(row.change) + (held ? ", held" : ", appended to") +
                       (elsewhere ? ", by another process" : "") +
                       (neighbourClosed ? ", after a neighbour log closed" : ""));
          const std::string folder = root_ + "/f" + std::to_string(n++);
          const std::string log = folder + "/sim-qx.log";
          fs::create_directory(folder);
          write(folder + "/target", "");
          if (held) {
            ASSERT_EQ(claimAppendFile(log).claim, LogClaim::Held);
          }
          // Between two appends of the first line: whatever the closing
          // tells the watch is read by the second, before the change.
          ASSERT_TRUE(appendToFile(log, "o"));
          if (neighbourClosed) {
            const std::string neighbour = folder + "/other-qx.log";
            ASSERT_EQ(claimAppendFile(neighbour).claim, LogClaim::Held);
            ASSERT_TRUE(appendToFile(neighbour, "x\r\n"));
            closeAppendFile(neighbour);
            fs::remove(neighbour);
          }
          ASSERT_TRUE(appendToFile(log, "ne\r\n"));
          if (elsewhere) {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
              row.apply(folder, log);
              ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
          } else {
            row.apply(folder, log);
          }
          uint64_t lost = 0;
          const bool written = appendToFile(log, "two\r\n", &lost);
          EXPECT_EQ(written, row.landsAtPath || row.landsInHeldFolder);
          EXPECT_EQ(lost, row.landsAtPath || row.landsInHeldFolder ? 0u : 1u);
          if (row.landsAtPath) {
            EXPECT_TRUE(read(log).ends_with("two\r\n")) << read(log);
          }
          if (row.landsInHeldFolder) {
            EXPECT_EQ(read(folder + ".moved/sim-qx.log"), "one\r\ntwo\r\n");
            EXPECT_FALSE(fs::exists(log));
          }
          EXPECT_EQ(read(folder + "/target"), "");
          for (const std::string& before : {log + ".old", folder + ".moved/sim-qx.log"}) {
            if (fs::exists(before) && !row.landsInHeldFolder) {
              EXPECT_EQ(read(before), "one\r\n");
            }
          }
          closeAppendFile(log);
        }
      }
    }
  }
}

// The watches of this process's inotify instances, from their descriptors'
// records.
size_t FolderWatches() {
  size_t watches = 0;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code e;
    if (fs::read_symlink(fd.path(), e).string() != "anon_inode:inotify") continue;
    std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
    for (std::string line; std::getline(info, line);)
      watches += line.starts_with("inotify wd:");
  }
  return watches;
}

// A claimed log that closes takes its folder's watch with it, unless another
// log of that folder is still held: the watcher is then closed at the
// thread's end without waiting for the system to let a watch go (up to
// 15 ms at every process's end on a busy machine).
TEST_F(SafeFiles, TheLastLogOfAFolderToCloseEndsItsWatch) {
  std::thread([this] {
    const std::string a = root_ + "/a-qx.log", b = root_ + "/b-qx.log";
    ASSERT_EQ(claimAppendFile(a).claim, LogClaim::Held);
    ASSERT_EQ(claimAppendFile(b).claim, LogClaim::Held);
    ASSERT_TRUE(appendToFile(a, "a\r\n"));
    ASSERT_TRUE(appendToFile(b, "b\r\n"));
    const size_t watching = FolderWatches();
    EXPECT_GE(watching, 1u);
    closeAppendFile(a);
    EXPECT_EQ(FolderWatches(), watching) << "b still needs the folder's watch";
    closeAppendFile(b);
    EXPECT_EQ(FolderWatches(), watching - 1);
  }).join();
}

TEST_F(SafeFiles, LostAppendsAreCountedPerCounterAlsoWhenABatchHeldThem) {
  const std::string lost = root_ + "/missing/sim-qx.log";
  // Declared outside the batch's scope because the batch adds to them when it ends, so they must
  // outlive it.
  uint64_t blocks = 0, lines = 0;
  {
    AppendBatch batch;
    // The two counters are mixed within one batch: three blocks, a line, a block, a line. The
    // failed write must be shared out as 4 and 2, not charged to whichever counter came last.
    for (int i = 0; i < 3; ++i) appendToFile(lost, "<!-- block -->\r\n", &blocks);
    appendToFile(lost, "<x/>\r\n", &lines);
    appendToFile(lost, "<!-- block -->\r\n", &blocks);
    appendToFile(lost, "<y/>\r\n", &lines);
    EXPECT_EQ(blocks + lines, 0u);  // nothing is lost before the batch is written
  }
  EXPECT_EQ(blocks, 4u);
  EXPECT_EQ(lines, 2u);
  // Outside a batch the write is tried at once, so both the result and the count show the loss
  // straight away.
  EXPECT_FALSE(appendToFile(lost, "<z/>\r\n", &lines));
  EXPECT_EQ(lines, 3u);
  const std::string fine = root_ + "/fine.log";
  {
    AppendBatch batch;
    appendToFile(fine, "ok\r\n", &lines);
  }
  // A batch that was written leaves the counter as it was, neither raised nor reset.
  EXPECT_EQ(lines, 3u);
}

// Batches larger than what a batch holds before writing, one after
// another, with the appends of two logs between each other: every log gets
// its own bytes, in order, once; an entry whose making raises leaves
// nothing behind.
TEST_F(SafeFiles, LargeBatchesOfTwoLogsLandInOrderAndWhole) {
  const std::string a = root_ + "/a.log", b = root_ + "/b.log";
  std::string wantA, wantB;
  for (int round = 0; round < 2; ++round) {
    AppendBatch batch;
    for (int i = 0; i < 30000; ++i) {
      // Round and index make every line unique, and the length varies from 40 to 89 dots, so a
      // lost, repeated or swapped line changes the result.
      const std::string line = std::to_string(round) + ":" + std::to_string(i) +
                               std::string(static_cast<size_t>(40 + i % 50), '.') + "\r\n";
      // Every seventh line goes to b, and odd lines are built in place. As 7 and 2 have no common
      // factor, both logs get both kinds: 0 is plain and 7 is built for b, 2 is plain and 1 is
      // built for a.
      const bool toB = i % 7 == 0;
      if (i % 2 == 0) {
        appendToFile(toB ? b : a, line);
      } else {
        appendBuiltToFile(toB ? b : a, [&](std::string& out) { out += line; });
      }
      (toB ? wantB : wantA) += line;
      if (i == 12345) {
        // Raises midway through a batch that already holds entries. wantA gets nothing for it, so
        // the half entry must vanish while the lines around it stay.
        EXPECT_THROW(appendBuiltToFile(a,
                                       [](std::string& out) {
                                         out += "half an entry";
                                         throw std::runtime_error("cannot make the rest");
                                       }),
                     std::runtime_error);
      }
    }
  }
  // Makes sure the logs remain large if the loop or the line length is changed.
  EXPECT_GT(wantA.size(), size_t{3} << 20);
  EXPECT_TRUE(read(a) == wantA);
  EXPECT_TRUE(read(b) == wantB);
  closeAppendFile(a);
  closeAppendFile(b);
}

// In a child: the file-size limit holds for the whole process, and its
// signal would kill it.
int writeBeyondTheLimit(const std::string& log, bool claimed) {
  rlimit limit{};
  limit.rlim_cur = 64;
  limit.rlim_max = RLIM_INFINITY;
  // The limit is on the size of a file, 64 bytes. Each step returns its own number, so the exit
  // code tells which one failed.
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
  if (claimed && claimAppendFile(log).claim != LogClaim::Held) return 2;
  uint64_t lost = 0;
  // 40 letters and the line end make 42 bytes, which fits and leaves 22.
  if (!appendToFile(log, std::string(40, 'a') + "\r\n", &lost)) return 3;
  {
    AppendBatch batch;
    // Each of these entries is 32 bytes, more than the 22 left, so neither can be written whole
    // and both count as lost.
    appendToFile(log, std::string(30, 'b') + "\r\n", &lost);
    appendToFile(log, std::string(30, 'c') + "\r\n", &lost);
  }
  if (lost != 2) return 4;
  std::string text;
  readFile(log, text);
  // True when the log is back to its 42 bytes, with no torn piece of the batch after them. A log
  // that was not claimed is expected to keep such a piece.
  const bool cutBack = text == std::string(40, 'a') + "\r\n";
  if (claimed != cutBack) return 5;  // only a held log may be cut
  return 0;
}

TEST_F(SafeFiles, AWriteBeyondTheFileSizeLimitFailsWithoutKillingAndAHeldLogIsCutBack) {
  // EXPECT_EXIT runs the call in a child. Death by the limit's signal is not an exit with code 0,
  // so it would fail here as well.
  EXPECT_EXIT(std::_Exit(writeBeyondTheLimit(root_ + "/held.log", true)),
              ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(std::_Exit(writeBeyondTheLimit(root_ + "/shared.log", false)),
              ::testing::ExitedWithCode(0), "");
}

// Another process renames the private folder during a run and puts a link
// to a folder of its own in its place: every later write of the run (log
// entries, a log made anew, a staged copy, the staged files' removal) still
// goes to the folder the run holds, and the next run refuses the link.
TEST_F(SafeFiles, AFolderMovedDuringARunKeepsEveryLaterWriteOfIt) {
  const std::string shared = root_ + "/shared", attacker = root_ + "/attacker";
  fs::create_directory(shared);
  fs::create_directory(attacker);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  setenv("TEMP", shared.c_str(), 1);
  write(root_ + "/run.prz", "results");
  const std::string priv = tempFolder();
  const std::string log = priv + "sim-qx.log";
  StagingFolder staging(priv);
  ASSERT_EQ(claimAppendFile(log).claim, LogClaim::Held);
  ASSERT_TRUE(appendToFile(log, "one\r\n"));

  const std::string privName = "qxsimread-" + std::to_string(getuid());
  const pid_t child = fork();
  if (child == 0) {
    const bool done = ::rename((shared + "/" + privName).c_str(), (shared + "/moved").c_str()) == 0 &&
                      ::symlink(attacker.c_str(), (shared + "/" + privName).c_str()) == 0;
    _exit(done ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);

  EXPECT_TRUE(appendToFile(log, "two\r\n"));
  const std::string sibling = priv + "sim-qx.1.1.log";
  EXPECT_EQ(claimAppendFile(sibling, true).claim, LogClaim::Held);
  EXPECT_TRUE(appendToFile(sibling, "own\r\n"));
  copyFile(root_ + "/run.prz", staging.path() + "$XSim.prz");
  const std::string stagingName = fs::path(staging.path().substr(0, staging.path().size() - 1)).filename();
  EXPECT_EQ(read(shared + "/moved/" + stagingName + "/$XSim.prz"), "results");
  EXPECT_EQ(deleteFilesWithStem(staging.path(), "$XSim"), 1);
  closeAppendFile(sibling);
  closeAppendFile(log);
  staging.remove();

  EXPECT_EQ(read(shared + "/moved/sim-qx.log"), "one\r\ntwo\r\n");
  EXPECT_EQ(read(shared + "/moved/sim-qx.1.1.log"), "own\r\n");
  EXPECT_FALSE(fs::exists(shared + "/moved/" + stagingName));
  EXPECT_TRUE(fs::is_empty(attacker));
  EXPECT_THROW(tempFolder(), AutomationError);
}

TEST_F(SafeFiles, AStagingFolderIsPrivateAndGoesWithEverythingInIt) {
  write(root_ + "/target", "keep");
  std::string path;
  {
    StagingFolder folder(root_);
    path = folder.path();
    ASSERT_EQ(path.back(), '/');
    // The closing slash is cut off so that lstat examines the name itself.
    EXPECT_EQ(modeOf(path.substr(0, path.size() - 1)) & 0777, 0700u);
    write(path + "$XSim.prz", "staged");
    // Removing the folder must delete this link and leave the file it points to.
    fs::create_symlink(root_ + "/target", path + "$XSim.lnk");
    StagingFolder other(root_);
    EXPECT_NE(other.path(), path);
    // Removing by hand empties the path, and the destructor still runs afterwards, so it must cope
    // with a folder that is already gone.
    other.remove();
    EXPECT_TRUE(other.path().empty());
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(read(root_ + "/target"), "keep");
  // The one entry left is target; neither staging folder remains.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
}

TEST_F(SafeFiles, OnlyStagingFoldersNoOneHoldsAndOldEnoughAreSweptAway) {
  StagingFolder live(root_);
  const std::string livePath = live.path().substr(0, live.path().size() - 1);
  StagingFolder fresh(root_);
  const std::string freshPath = fresh.path().substr(0, fresh.path().size() - 1);
  // A killed opening's folder: no one holds it, and it is older than the
  // sweep's age.
  const std::string stalePath = root_ + "/qxsim-stage-killed";
  fs::create_directory(stalePath);
  write(stalePath + "/$XSim.prz", "staged");
  // Has the beginning of a real staging folder's name but no holder, so its recent time alone must
  // save it.
  fs::create_directory(freshPath + "-unheld");
  const struct timeval old[2] = {{::time(nullptr) - 600, 0}, {::time(nullptr) - 600, 0}};
  // Set after the file was written inside, because adding an entry renews the folder's
  // modification time. 600 seconds is well past the limit of 60.
  ASSERT_EQ(::utimes(stalePath.c_str(), old), 0);
  // The held folder is made just as old, so being held is the one thing that can keep it.
  ASSERT_EQ(::utimes(livePath.c_str(), old), 0);
  EXPECT_EQ(removeStaleStagingFolders(root_, 60), 1);
  EXPECT_FALSE(fs::exists(stalePath));
  EXPECT_TRUE(fs::exists(livePath));             // held by a live opening
  EXPECT_TRUE(fs::exists(freshPath + "-unheld"));  // too new to be anyone's leftover
  EXPECT_TRUE(fs::exists(freshPath));
}

}  // namespace
}  // namespace qxsim
#endif  // _WIN32

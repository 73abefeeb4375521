// What the two systems do differently under the same platform calls, and
// what must come out the same on both: bytes read as they are (no text mode),
// what cannot be read told apart, a read cut short or failed told from the end,
// TEMP taken as it is where it is private, the file at a log's path told
// apart from the one held, appends of two processes that never tear, a claim
// that never blocks an append, folder separators, paths with letters beyond
// ASCII, and message boxes kept off the screen of an unattended run.
#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Environment.h"
#include "platform/FilePieces.h"
#include "platform/Files.h"
#include "platform/InputFile.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "Wine.h"

namespace qxsim {
namespace {

namespace fs = std::filesystem;

// Paths are UTF-8 text above the platform; std::filesystem takes them as such.
fs::path native(const std::string& utf8) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}
std::string utf8(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

void setVariable(const std::string& name, const std::string* value) {
#ifdef _WIN32
  // The wide environment, which is what the platform reads there.
  _wputenv_s(native(name).wstring().c_str(), value ? native(*value).wstring().c_str() : L"");
#else
  if (value) ::setenv(name.c_str(), value->c_str(), 1);
  else ::unsetenv(name.c_str());
#endif
}

// Sets an environment variable for the life of the object.
class Variable {
 public:
  Variable(std::string name, const std::string* value) : name_(std::move(name)) {
    const char* old = std::getenv(name_.c_str());
    had_ = old != nullptr;
    if (old) old_ = old;
    setVariable(name_, value);
  }
  ~Variable() { setVariable(name_, had_ ? &old_ : nullptr); }

 private:
  std::string name_, old_;
  bool had_ = false;
};

std::string sep() { return std::string(1, folderSeparator()); }

class SystemFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    root_ = utf8(fs::temp_directory_path() / ("qxsystem-" + std::to_string(random())));
    fs::create_directories(native(root_));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(native(root_), ec);
  }
  std::string in(const std::string& name) const { return root_ + sep() + name; }
  static void write(const std::string& path, const std::string& bytes) {
    std::ofstream(native(path), std::ios::binary) << bytes;
  }
  static std::string read(const std::string& path) {
    std::string s;
    readFile(path, s);
    return s;
  }
  std::string root_;
};

// The whole file through the reading seam, in pieces of `piece` bytes.
std::string readInPieces(const std::string& path, size_t piece, uint64_t& size) {
  ReadOpenFailure why = ReadOpenFailure::CannotOpen;
  const FileHandle file = openFileForReading(path, size, why);
  EXPECT_EQ(why, ReadOpenFailure::None) << path;
  std::string text, buffer(piece, '\0');
  for (std::ptrdiff_t n; (n = readFromFile(file, buffer.data(), piece)) > 0;)
    text.append(buffer, 0, static_cast<size_t>(n));
  return text;
}

TEST_F(SystemFiles, BytesAreReadAsTheyAreWithTheirLineEnds) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"CR LF lines", "<SimFile Filename=\"a.prz\">\r\n<Database Function=\"X\"/>\r\n</SimFile>\r\n"},
      {"lone CRs and LFs", "\r\r\n\n\r"},
      {"a CR LF across pieces", std::string(4095, 'x') + "\r\n" + std::string(10, 'y')},
      {"Ctrl-Z and NUL", std::string("a\x1a" "b\0c\r\n", 7)},
      {"nothing", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = in("trace.xml");
    write(path, c.bytes);
    uint64_t size = 0;
    EXPECT_EQ(readInPieces(path, 4096, size), c.bytes);
    EXPECT_EQ(size, c.bytes.size());
    EXPECT_EQ(read(path), c.bytes);
    // Read again from the start, as a second pass over a trace does.
    ReadOpenFailure why{};
    const FileHandle file = openFileForReading(path, size, why);
    std::string first(c.bytes.size(), '\0');
    readFromFile(file, first.data(), first.size());
    ASSERT_TRUE(rewindFile(file));
    std::string again(c.bytes.size() + 1, '\0');
    again.resize(static_cast<size_t>(std::max<std::ptrdiff_t>(
        0, readFromFile(file, again.data(), again.size()))));
    EXPECT_EQ(again, c.bytes);
  }
}

TEST_F(SystemFiles, WhatCannotBeReadSaysWhy) {
  fs::create_directory(native(in("folder")));
  write(in("file.xml"), "x");
#ifndef _WIN32
  ASSERT_EQ(::mkfifo(in("fifo").c_str(), 0600), 0);
#endif
  const struct {
    std::string path;
    ReadOpenFailure why;
    const char* problem;  // as a user is told
  } cases[] = {
      {in("missing.xml"), ReadOpenFailure::Missing, "No such file or directory"},
      {in("missing") + sep() + "a.xml", ReadOpenFailure::Missing, "No such file or directory"},
      {in("folder"), ReadOpenFailure::NotRegular, "a folder, not a file"},
#ifndef _WIN32
      // With no writer, an open that waited would never return.
      {in("fifo"), ReadOpenFailure::NotRegular, "a FIFO (named pipe), not a file"},
      {"/dev/null", ReadOpenFailure::NotRegular, "a device, not a file"},
      {in("file.xml") + "/a.xml", ReadOpenFailure::CannotOpen, "Not a directory"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    uint64_t size = 7;
    ReadOpenFailure why = ReadOpenFailure::None;
    const FileHandle file = openFileForReading(c.path, size, why);
    EXPECT_FALSE(file.valid());
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(size, 7u) << "a size where no file opened";
    ReadOpening opening;
    EXPECT_FALSE(openForPieces(c.path, opening).valid());
    EXPECT_EQ(opening.why, c.why);
    const InputFile input(c.path);
    EXPECT_FALSE(input.regular());
    EXPECT_EQ(input.opened(), c.why == ReadOpenFailure::NotRegular);
    EXPECT_EQ(input.problem(), c.problem);
  }
}

// What every way of reading through the seam gets, read to its end or its
// failure: the bytes, and the last answer (0 the end, -1 a failure).
struct ReadToEnd {
  std::string bytes;
  long long last = 0;
  int error = 0;  // errno after a failure
};
template <class Read>
ReadToEnd readToEnd(Read read) {
  ReadToEnd out;
  char buffer[1000];
  for (;;) {
    errno = 0;
    const long long n = read(buffer, sizeof buffer);
    if (n <= 0) {
      out.last = n;
      out.error = errno;
      return out;
    }
    out.bytes.append(buffer, static_cast<size_t>(n));
  }
}

TEST_F(SystemFiles, AReadCutShortEndsWhereTheFileDoesAndAFailedOneIsNoEnd) {
  const std::string cut = in("cut.xml");
  const struct {
    const char* what;
    std::string path;
    bool cutAfterOpen;  // the file, 10000 bytes when opened, is cut to 3000
    size_t bytes;       // read before the end or the failure
    bool fails;
  } cases[] = {
      {"cut short after the open", cut, true, 3000, false},
      {"never opened", in("missing.xml"), false, 0, true},
#ifndef _WIN32
      // A regular file by its kind whose every read fails (no memory is
      // mapped at its start).
      {"a read that fails", "/proc/self/mem", false, 0, true},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string want = c.path == cut ? std::string(c.bytes, 'x') : "";
    // Each reader opens the file as it was, then meets the change.
    const auto opened = [&](auto open) {
      write(cut, std::string(10000, 'x'));
      auto file = open();
      if (c.cutAfterOpen) fs::resize_file(native(cut), 3000);
      return file;
    };
    const auto expectEnd = [&](const ReadToEnd& out, bool failureShown) {
      EXPECT_EQ(out.bytes, want);
      EXPECT_EQ(out.last, c.fails && failureShown ? -1 : 0);
      if (c.fails && failureShown) {
        EXPECT_NE(out.error, 0);
      }
    };
    {
      SCOPED_TRACE("openFileForReading");
      uint64_t size = 0;
      ReadOpenFailure why{};
      const FileHandle file = opened([&] { return openFileForReading(c.path, size, why); });
      if (c.cutAfterOpen) {
        EXPECT_EQ(size, 10000u) << "the size when opened, which tells a cut file apart";
      }
      expectEnd(readToEnd([&](char* b, size_t n) { return readFromFile(file, b, n); }), true);
    }
    {
      SCOPED_TRACE("InputFile");
      InputFile input = opened([&] { return InputFile(c.path); });
      expectEnd(readToEnd([&](char* b, size_t n) { return input.read(b, n); }), true);
    }
    {
      SCOPED_TRACE("readPiece and readPieceAt");
      const FileHandle file = opened([&] { return openForPieces(c.path); });
      expectEnd(readToEnd([&](char* b, size_t n) {
                  return static_cast<long long>(readPiece(file, b, n));
                }),
                false);
      uint64_t at = 0;
      expectEnd(readToEnd([&](char* b, size_t n) {
                  const size_t got = readPieceAt(file, at, b, n);
                  at += got;
                  return static_cast<long long>(got);
                }),
                false);
    }
  }
}

TEST_F(SystemFiles, ATempOfTheUsersOwnIsUsedAsItIsAndAnEmptyOneIsUnset) {
  const std::string missing = in("missing");
  const std::string empty;
  {
    Variable temp("TEMP", &root_);
    EXPECT_EQ(tempFolder(), root_ + sep());
    EXPECT_EQ(tempFolderRefusal(), "");
  }
  {
    Variable temp("TEMP", &missing);
    EXPECT_EQ(tempFolder(), missing + sep());
  }
  {
    Variable temp("TEMP", &empty);
    const std::string folder = tempFolder();
    EXPECT_GT(folder.size(), 3u) << folder;  // never a drive's or the system's root
    EXPECT_TRUE(isFolderSeparator(folder.back())) << folder;
  }
}

TEST_F(SystemFiles, AnAppendFollowsTheFileAtThePathNotTheNameItWasOpenedBy) {
  // Every change leaves a file at the path that is not the one held (or
  // none): the second line goes to the file at the path, the first stays
  // where it was written.
  struct Case {
    const char* what;
    void (*change)(const std::string& log, const std::string& aside);
    bool asideKeepsFirst;
  };
  const Case cases[] = {
      {"renamed away", [](const std::string& log, const std::string& aside) {
         fs::rename(native(log), native(aside));
       }, true},
      {"renamed away and made anew", [](const std::string& log, const std::string& aside) {
         fs::rename(native(log), native(aside));
         write(log, "");
       }, true},
      {"deleted", [](const std::string& log, const std::string&) { fs::remove(native(log)); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string log = in("follow.log"), aside = in("aside.log");
    ASSERT_TRUE(appendToFile(log, "first\r\n"));
    // The held file can be renamed and deleted by others while it is open.
    c.change(log, aside);
    ASSERT_TRUE(appendToFile(log, "second\r\n"));
    EXPECT_EQ(read(log), "second\r\n");
    if (c.asideKeepsFirst) {
      EXPECT_EQ(read(aside), "first\r\n");
    }
    closeAppendFile(log);
    std::error_code ec;
    fs::remove(native(log), ec);
    fs::remove(native(aside), ec);
  }
}

#ifdef _WIN32
// One file has many spellings on Windows: a claim taken by one is the
// claim of every other, and a close by any of them ends it.
TEST_F(SystemFiles, AClaimIsTheClaimOfEverySpellingOfItsPath) {
  const std::string log = in("claim.log");
  std::string slashes = log, upper = log;
  std::replace(slashes.begin(), slashes.end(), '\\', '/');
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) {
    return static_cast<char>(std::toupper(c));
  });
  const std::string spellings[] = {slashes, upper, root_ + "\\.\\claim.log"};
  const auto claimElsewhere = [&] {
    LogClaim claim{};
    std::thread([&] {
      claim = claimAppendFile(log).claim;
      closeAppendFile(log);
    }).join();
    return claim;
  };
  for (const std::string& other : spellings) {
    SCOPED_TRACE(other);
    ASSERT_EQ(claimAppendFile(log).claim, LogClaim::Held);
    EXPECT_EQ(claimAppendFile(other).claim, LogClaim::Busy);
    ASSERT_TRUE(appendToFile(other, "entry\r\n"));
    closeAppendFile(other);
    EXPECT_EQ(claimElsewhere(), LogClaim::Held) << "the close left the claim behind";
    // An unclaimed log is not held between writes: its folder can go.
    ASSERT_TRUE(appendToFile(log, "after\r\n"));
    std::error_code ec;
    fs::remove(native(log), ec);
    EXPECT_FALSE(ec) << ec.message();
  }
  EXPECT_TRUE(fs::remove(native(root_)));
  fs::create_directories(native(root_));
}
#endif

// The program's own file, started again as the second process of a test.
std::string thisProgram() {
#ifdef _WIN32
  wchar_t path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return utf8(fs::path(std::wstring(path, n)));
#else
  return utf8(fs::read_symlink("/proc/self/exe"));
#endif
}

constexpr const char* kAppendChild = "QXSIM_TEST_APPEND_CHILD";
constexpr int kEntries = 400;

// One entry of the append test: longer than a page, so a write that is a
// seek and then a write would overwrite the other process's entries.
std::string entry(char who, int n) {
  std::string line(1, who);
  line += std::to_string(n);
  line.resize(5000, who);
  return line + "\r\n";
}

// The second process: started with the variable naming a log, it appends
// its entries, tries to claim the log and appends what the claim answered,
// then ends before any test runs.
const bool kIsAppendChild = [] {
  const char* log = std::getenv(kAppendChild);
  if (!log) return false;
  for (int n = 0; n < kEntries; ++n) appendToFile(log, entry('c', n));
  const LogClaim claim = claimAppendFile(log).claim;
  appendToFile(log, claim == LogClaim::Busy ? "claim busy\r\n" : "claim not busy\r\n");
  closeAppendFile(log);
  std::exit(0);
}();

TEST_F(SystemFiles, TwoProcessesAppendWholeEntriesAndTheClaimBlocksNoAppend) {
  const std::string log = in("shared.log");
  ASSERT_EQ(claimAppendFile(log).claim, LogClaim::Held);
  Variable child(kAppendChild, &log);
  std::thread other([] {
#ifdef _WIN32
    // cmd.exe takes the command's outer quotes away.
    const std::string command = "\"\"" + thisProgram() + "\" --gtest_list_tests\"";
#else
    const std::string command = "'" + thisProgram() + "' --gtest_list_tests";
#endif
    EXPECT_EQ(std::system(command.c_str()), 0);
  });
  for (int n = 0; n < kEntries; ++n) ASSERT_TRUE(appendToFile(log, entry('p', n)));
  other.join();
  closeAppendFile(log);

  std::istringstream lines(read(log));
  std::vector<std::string> seen[2];
  std::string last;
  for (std::string line; std::getline(lines, line);) {
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), '\r');
    line.pop_back();
    if (line.rfind("claim", 0) == 0) {
      last = line;
      continue;
    }
    ASSERT_TRUE(line[0] == 'p' || line[0] == 'c') << line.substr(0, 20);
    const int who = line[0] == 'c';
    const std::string want = entry(line[0], static_cast<int>(seen[who].size()));
    // Not the whole line when it differs: it is thousands of letters long.
    ASSERT_TRUE(line + "\r\n" == want)
        << "entry " << seen[who].size() << " of " << line[0] << " is torn: "
        << line.substr(0, 12) << "… (" << line.size() << " bytes)";
    seen[who].push_back(line);
  }
  EXPECT_EQ(seen[0].size(), static_cast<size_t>(kEntries));
  EXPECT_EQ(seen[1].size(), static_cast<size_t>(kEntries));
  EXPECT_EQ(last, "claim busy");
}

TEST_F(SystemFiles, FolderSeparatorsAreTheSystemsOwn) {
#ifdef _WIN32
  const bool backslash = true;
#else
  const bool backslash = false;
#endif
  EXPECT_EQ(folderSeparator(), backslash ? '\\' : '/');
  const struct {
    const char* path;
    size_t posix, windows;
  } cases[] = {
      {"run.pr1", std::string::npos, std::string::npos},
      {"runs/run.pr1", 4, 4},
      {"C:\\runs\\run.pr1", std::string::npos, 7},
      {"C:\\runs/sub\\run.pr1", 7, 11},
      {"/runs\\run.pr1", 0, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lastFolderSeparator(c.path), backslash ? c.windows : c.posix) << c.path;
    const std::string path = c.path;
    for (size_t i = 0; i < path.size(); ++i)
      EXPECT_EQ(isFolderSeparator(path[i]), path[i] == '/' || (backslash && path[i] == '\\'));
  }
}

TEST_F(SystemFiles, PathsWithLettersBeyondAsciiKeepTheirNames) {
  const std::string folder = in("Rücklauf Ω");
  fs::create_directory(native(folder));
  const std::string trace = folder + sep() + "café.xml";
  write(trace, "<SimFile/>\r\n");

  EXPECT_TRUE(fileExists(trace));
  EXPECT_EQ(read(trace), "<SimFile/>\r\n");
  uint64_t size = 0;
  EXPECT_EQ(readInPieces(trace, 64, size), "<SimFile/>\r\n");
  const std::vector<std::string> names = folderEntryNames(folder);
  EXPECT_EQ(names, std::vector<std::string>{"café.xml"});

  StagingFolder staging(folder);
  ASSERT_FALSE(staging.path().empty());
  const struct {
    const char* what;
    void (*stage)(const std::string&, const std::string&);
    const char* name;
  } copies[] = {{"copy", copyFile, "$Sïm.prz"}, {"link or copy", linkOrCopyFile, "$Sïm.xml"}};
  for (const auto& c : copies) {
    const std::string to = staging.path() + c.name;
    c.stage(trace, to);
    EXPECT_TRUE(fs::exists(native(to))) << c.what;
    EXPECT_EQ(read(to), "<SimFile/>\r\n") << c.what;
  }
  EXPECT_EQ(deleteFilesWithStem(staging.path(), "$Sïm"), 2);

  const std::string log = folder + sep() + "sim-qx.log";
  ASSERT_EQ(claimAppendFile(log).claim, LogClaim::Held);
  EXPECT_TRUE(appendToFile(log, "<!-- é -->\r\n"));
  closeAppendFile(log);
  EXPECT_EQ(read(log), "<!-- é -->\r\n");
  // The names on disk are the letters given, not their bytes in a code page.
  for (const char* name : {"café.xml", "sim-qx.log"})
    EXPECT_TRUE(fs::exists(native(folder) / native(name))) << name;
  const std::string stagingFolder = staging.path();
  staging.remove();
  EXPECT_FALSE(fs::exists(native(stagingFolder)));
}

TEST_F(SystemFiles, TheHookSendsMessagesToStandardErrorInsteadOfABox) {
  const std::string log = "log";
  Variable hook("QXSIM_MESSAGE_BOX", &log);
  const MessageHandler installed = setMessageHandler({});
  const struct {
    MessageIcon icon;
    bool systemModal;
    const char* title;
    const char* shown;
  } cases[] = {
      {MessageIcon::Error, false, "", "error: Unable to locate all Sim files\n"},
      {MessageIcon::None, false, "", "Unable to locate all Sim files\n"},
      {MessageIcon::Error, true, "QXSimRead", "QXSimRead: error: Unable to locate all Sim files\n"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    showMessage("Unable to locate all Sim files", c.icon, c.systemModal, c.title);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.shown);
  }
  setMessageHandler(installed);
}

// A run pinned to fewer processors than the machine has (taskset, a CI
// runner's quota) starts no more threads than it may run.
TEST(UsableProcessors, AreThoseTheProcessMayRunOn) {
  const size_t all = usableProcessors();
  EXPECT_GE(all, 1u);
#if defined(__linux__)
  cpu_set_t before;
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  const size_t pinned = usableProcessors();
  ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(pinned, 1u);
  EXPECT_EQ(all, static_cast<size_t>(CPU_COUNT(&before)));
#endif
}

}  // namespace
}  // namespace qxsim

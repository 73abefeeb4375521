// Temporary folder choice, copies that never follow a link, staged-file
// deletion, and appends.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/AutomationError.h"
#include "platform/Files.h"

namespace qxsim {
namespace {

namespace fs = std::filesystem;

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qxfiles-XXXXXX";
    root_ = mkdtemp(pattern);
    const char* t = getenv("TEMP");
    hadTemp_ = t != nullptr;
    if (t) oldTemp_ = t;
  }
  void TearDown() override {
    if (hadTemp_) setenv("TEMP", oldTemp_.c_str(), 1);
    else unsetenv("TEMP");
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  void write(const std::string& path, const std::string& text) {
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
  setenv("TEMP", (root_ + "/missing").c_str(), 1);
  EXPECT_EQ(tempFolder(), root_ + "/missing/");
  // An empty TEMP is no folder: the platform's, as when it is unset.
  setenv("TEMP", "", 1);
  const std::string empty = tempFolder();
  unsetenv("TEMP");
  EXPECT_EQ(empty, tempFolder());
  EXPECT_NE(empty, "/");
}

TEST_F(Files, SharedTempGetsAPrivateSubfolder) {
  const std::string shared = root_ + "/shared";
  fs::create_directory(shared);
  chmod(shared.c_str(), 01777);
  setenv("TEMP", shared.c_str(), 1);
  const std::string priv = shared + "/qxsimread-" + std::to_string(getuid());
  EXPECT_EQ(tempFolder(), priv + "/");
  struct stat st {};
  ASSERT_EQ(lstat(priv.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  chmod(priv.c_str(), 0755);  // loosened by someone: made private again
  EXPECT_EQ(tempFolder(), priv + "/");
  ASSERT_EQ(lstat(priv.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  fs::remove(priv);
  fs::create_directory(root_ + "/elsewhere");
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
  for (const char* n : {"$XSim.prz", "$XSim.pr1", "$XSim.", "$XSimple.prz", "x$XSim.prz", "$XSim"})
    write(root_ + "/" + n, "");
  EXPECT_EQ(deleteFilesWithStem(root_ + "/", "$XSim"), 3);
  std::vector<std::string> left;
  for (auto& e : fs::directory_iterator(root_)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"$XSim", "$XSimple.prz", "x$XSim.prz"}));
  EXPECT_EQ(deleteFilesWithStem(root_ + "/nowhere/", "$XSim"), 0);
}

TEST_F(Files, AppendsLandInOrderAndNeverThroughALink) {
  const std::string log = root_ + "/a.log";
  EXPECT_TRUE(appendToFile(log, "one\r\n"));
  EXPECT_TRUE(appendToFile(log, "two\r\n"));
  EXPECT_EQ(read(log), "one\r\ntwo\r\n");
  closeAppendFile(log);
  fs::remove(log);
  write(root_ + "/target", "");
  fs::create_symlink(root_ + "/target", log);
  EXPECT_FALSE(appendToFile(log, "three\r\n"));
  EXPECT_EQ(read(root_ + "/target"), "");
  EXPECT_FALSE(appendToFile(root_ + "/missing/x.log", "lost"));
}

}  // namespace
}  // namespace qxsim

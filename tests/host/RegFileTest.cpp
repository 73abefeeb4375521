/*
 * Loads registry export text into the settings store and checks either the values read back or the
 * error raised. Text goes in directly through loadRegText, or as bytes written to a temporary file
 * and read by loadRegFile. Both end in the same process-wide store, so the fixture empties it
 * around each test and the tables of cases empty it again where cases could satisfy one another.
 * Rejected input must raise an AutomationError naming the source and the line, and must leave the
 * store as it was. The last test takes its input from the user documentation and reads the result
 * through the registry key objects.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "host/HostLibrary.h"
#include "host/Settings.h"
#include "platform/AutomationError.h"
#include "platform/Files.h"

namespace qxsim::host {
namespace {

using ::testing::HasSubstr;

// One value expected after a load. The key is written without its hive, and an empty name stands
// for the "@" entry as well as for a value named "".
struct Stored {
  const char *key, *name, *value;
};

struct GoodCase {
  const char* what;
  std::string text;
  std::vector<Stored> expected;
};

// Tests that write files go through writeFile, so that TearDown can remove them even when an
// ASSERT ends the test early.
class RegFileTest : public ::testing::Test {
 protected:
  // The store outlives each test, so values left by another test in the same program would
  // otherwise still be there.
  void SetUp() override { store.clear(); }
  void TearDown() override {
    store.clear();
    for (const auto& f : files_) std::remove(f.c_str());
  }

  // The process id in the name keeps test programs running at the same time apart. Using the same
  // name twice in one test overwrites the first file.
  std::string writeFile(const std::string& name, const std::string& bytes) {
    const std::string path = ::testing::TempDir() + "qx-host-" + std::to_string(getpid()) + "-" + name;
    // Binary mode keeps CR LF pairs and UTF-16 bytes exactly as given. The unnamed stream is
    // destroyed at the end of the statement, so the file is flushed and closed before the caller
    // loads it.
    std::ofstream(path, std::ios::binary) << bytes;
    files_.push_back(path);
    return path;
  }

  // The AutomationError that loading the text raised; fails the test when none.
  AutomationError loadError(const std::string& text, const std::string& source) {
    try {
      store.loadRegText(text, source);
    } catch (const AutomationError& e) {
      return e;
    }
    // ADD_FAILURE rather than FAIL, because FAIL returns without a value and cannot be used in a
    // function that returns one. The test goes on with the placeholder error below.
    ADD_FAILURE() << "no error";
    return AutomationError(0, "");
  }

  // A reference to the shared store, not a store per test; what a test loads here is also what
  // RegistryKey and RegistryRoot read in the last test.
  SettingsStore& store = SettingsStore::instance();

 private:
  std::vector<std::string> files_;
};

TEST_F(RegFileTest, GoodInputs) {
  // Dword digits are hexadecimal and come back as decimal text: 0000001f is 16 + 15 = 31, a bare
  // 10 is 16, and FFFFFFFF must read as the unsigned 4294967295. In the replacement case [k] "a"
  // overwrites [K] "A", so keys and names match without regard to case. The case without a header
  // also lacks a final line end, so the last line has to count without one.
  const GoodCase cases[] = {
      {"header 5.00, values and a default",
       "Windows Registry Editor Version 5.00\n\n[Software\\QXMapper\\Readers\\Sim]\n"
       "@=\"Reader\"\n\"SCHEMA\"=\"/d/s.sdb\"\n",
       {{"Software\\QXMapper\\Readers\\Sim", "", "Reader"},
        {"Software\\QXMapper\\Readers\\Sim", "SCHEMA", "/d/s.sdb"}}},
      {"REGEDIT4 header", "REGEDIT4\n[K]\n\"A\"=\"1\"\n", {{"K", "A", "1"}}},
      {"no header", "[K]\n\"A\"=\"1\"", {{"K", "A", "1"}}},
      {"escapes in value and name",
       "[K]\n\"SCHEMA\"=\"C:\\\\Sim\\\\Data\\\\a \\\"b\\\".sdb\"\n\"q\\\"n\\\\m\"=\"x\"\n",
       {{"K", "SCHEMA", "C:\\Sim\\Data\\a \"b\".sdb"}, {"K", "q\"n\\m", "x"}}},
      {"quotes and semicolons inside a value", "[K]\n\"A\"=\"x=\\\"y\\\"; z\"\n",
       {{"K", "A", "x=\"y\"; z"}}},
      {"dword values as decimal text",
       "[K]\n\"A\"=dword:0000001f\n\"B\"=dword:FFFFFFFF\n\"C\"=DWORD:0\n",
       {{"K", "A", "31"}, {"K", "B", "4294967295"}, {"K", "C", "0"}}},
      {"CR LF line ends",
       "Windows Registry Editor Version 5.00\r\n\r\n[K\\L]\r\n\"A\"=\"1\"\r\n\"B\"=dword:00000002\r\n",
       {{"K\\L", "A", "1"}, {"K\\L", "B", "2"}}},
      {"UTF-8 byte order mark before the header",
       "\xEF\xBB\xBFWindows Registry Editor Version 5.00\n[K]\n\"A\"=\"caf\xC3\xA9\"\n",
       {{"K", "A", "caf\xC3\xA9"}}},
      {"hive prefixes are dropped",
       "[HKEY_CURRENT_USER\\Software\\QXMapper\\Simulators\\Sim]\n\"Version\"=\"8.3\"\n"
       "[HKLM\\Software\\Other]\n\"X\"=\"y\"\n",
       {{"Software\\QXMapper\\Simulators\\Sim", "Version", "8.3"},
        {"Software\\Other", "X", "y"}}},
      {"comments, blank lines, blanks and tabs around =",
       "; settings\n\n  [K]  \n\t\"A\" = \"1\"\t\n;\"B\"=\"2\"\n   \n\"C\"\t=dword:10\n",
       {{"K", "A", "1"}, {"K", "C", "16"}}},
      {"empty value and empty name",
       "[K]\n\"A\"=\"\"\n\"\"=\"unnamed\"\n", {{"K", "A", ""}, {"K", "", "unnamed"}}},
      {"a later value replaces an earlier one, across sections",
       "[K]\n\"A\"=\"1\"\n[k]\n\"a\"=\"2\"\n", {{"K", "A", "2"}}},
      {"value text keeps its blanks", "[K]\n\"A\"=\"  8.3 \"\n", {{"K", "A", "  8.3 "}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Many cases use key K and name A; without this, a value left by the case before could satisfy
    // the next one.
    store.clear();
    // A case that fails to load ends the test here, so the lookups below are not reported as
    // further failures.
    ASSERT_NO_THROW(store.loadRegText(c.text, "case.reg"));
    for (const auto& e : c.expected) {
      SCOPED_TRACE(std::string(e.key) + " / " + e.name);
      EXPECT_EQ(store.value(e.key, e.name), std::string(e.value));
    }
  }
}

TEST_F(RegFileTest, SectionWithoutValuesCreatesTheKey) {
  store.loadRegText("REGEDIT4\n\n[Software\\QXMapper\\Empty]\n", "empty.reg");
  EXPECT_TRUE(store.hasKey("Software\\QXMapper\\Empty"));
  // The sibling key shows that hasKey does not simply answer yes for anything under an existing
  // parent.
  EXPECT_FALSE(store.hasKey("Software\\QXMapper\\Other"));
}

TEST_F(RegFileTest, MalformedInputsNameSourceAndLine) {
  const struct {
    const char* what;
    std::string text;
    // Counted from 1, blank lines and the header included.
    int line;
    // A piece of the message that tells this error from the others; the rest of the wording may
    // change without breaking the test.
    const char* fragment;
  } cases[] = {
      {"value before any section", "REGEDIT4\n\"A\"=\"1\"\n[K]\n", 2, "section"},
      {"unterminated value", "[K]\n\"A\"=\"1\n", 2, "unterminated"},
      {"unterminated name", "[K]\n\n\"A=1\n", 3, "unterminated"},
      {"backslash at the end of the line", "[K]\n\"A\"=\"1\\\n", 2, "unterminated"},
      {"missing =", "[K]\n\"A\"\"1\"\n", 2, "\"=\""},
      {"missing value", "[K]\n\"A\"=\n", 2, "missing value"},
      {"unknown escape", "[K]\n\"A\"=\"a\\nb\"\n", 2, "escape"},
      {"unknown value type", "[K]\n\"A\"=hex:01,02\n", 2, "hex"},
      {"expandable text type", "[K]\n\"A\"=hex(2):41,00\n", 2, "unknown value type"},
      {"value deletion", "[K]\n\"A\"=-\n", 2, "unknown value type"},
      {"bare value", "[K]\n\"A\"=1\n", 2, "unknown value type"},
      {"dword not hexadecimal", "[K]\n\"A\"=dword:xyz\n", 2, "dword"},
      {"dword too long", "[K]\n\"A\"=dword:100000000\n", 2, "dword"},
      {"dword empty", "[K]\n\"A\"=dword:\n", 2, "dword"},
      {"dword with a sign", "[K]\n\"A\"=dword:-1\n", 2, "dword"},
      {"text after the value", "[K]\n\"A\"=\"1\" ; note\n", 2, "after the value"},
      {"section without ]", "[K]\n\"A\"=\"1\"\n[K\\L\n", 3, "]"},
      {"empty section name", "[ ]\n", 1, "empty key"},
      {"key deletion", "[K]\n[-K\\L]\n", 2, "deleting"},
      {"unquoted name", "[K]\nA=\"1\"\n", 2, "quoted value name"},
      {"header after line 1", "\nWindows Registry Editor Version 5.00\n[K]\n", 2, "section"},
      {"CR LF lines are counted once", "REGEDIT4\r\n\r\n[K]\r\n\"A\"=\"\\t\"\r\n", 4, "escape"},
      {"BOM does not shift the count", "\xEF\xBB\xBF[K]\n\"A\"\n", 2, "\"=\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const AutomationError e = loadError(c.text, "bad-site.reg");
    EXPECT_EQ(e.number(), kInvalidFileFormat);
    EXPECT_THAT(e.description(), HasSubstr("bad-site.reg"));
    EXPECT_THAT(e.description(), HasSubstr(", line " + std::to_string(c.line) + ":"));
    EXPECT_THAT(e.description(), HasSubstr(c.fragment));
  }
}

TEST_F(RegFileTest, FailedLoadLeavesTheStoreUnchanged) {
  store.setValue("Software\\QXMapper\\Simulators\\Sim", "Version", "8.3");
  const std::string text =
      "[Software\\QXMapper\\Simulators\\Sim]\n"
      "\"Version\"=\"DEBUG\"\n"
      "[Software\\QXMapper\\New]\n"
      "\"A\"=\"1\"\n"
      "\"B\"=hex:00\n";
  const AutomationError e = loadError(text, "half.reg");
  EXPECT_THAT(e.description(), HasSubstr(", line 5:"));
  EXPECT_EQ(store.value("Software\\QXMapper\\Simulators\\Sim", "Version"), "8.3");
  EXPECT_FALSE(store.hasKey("Software\\QXMapper\\New"));
}

// Loading merges: B is replaced, while A survives although the second text opens [K] again.
TEST_F(RegFileTest, SecondFileAddsToTheFirst) {
  store.loadRegText("[K]\n\"A\"=\"1\"\n\"B\"=\"1\"\n", "one.reg");
  store.loadRegText("[K]\n\"B\"=\"2\"\n[L]\n\"C\"=\"3\"\n", "two.reg");
  EXPECT_EQ(store.value("K", "A"), "1");
  EXPECT_EQ(store.value("K", "B"), "2");
  EXPECT_EQ(store.value("L", "C"), "3");
}

// What the Windows registry editor writes: UTF-16LE with a byte order mark.
std::string utf16Le(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t u : text) {
    // Low byte first, so U+20AC becomes AC 20. A character beyond U+FFFF is already two units in
    // the u16string: U+1F600 is D83D DE00 and is written as 3D D8 00 DE.
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  return bytes;
}

TEST_F(RegFileTest, LoadsFilesInEveryEncodingTheEditorWrites) {
  const std::string utf8 =
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\QXMapper\\R]\r\n"
      "\"SCHEMA\"=\"C:\\\\Sim\\\\schema.sdb\"\r\n";
  // The Name value has characters that take two, three and four bytes in UTF-8, the last one a
  // surrogate pair, so the conversion has to join pairs and not convert unit by unit.
  const std::u16string utf16 =
      u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\QXMapper\\R]\r\n"
      u"\"SCHEMA\"=\"C:\\\\Sim\\\\schema.sdb\"\r\n\"Name\"=\"\u00e9\u20ac\U0001F600\"\r\n";
  store.loadRegFile(writeFile("utf8.reg", "\xEF\xBB\xBF" + utf8));
  EXPECT_EQ(store.value("Software\\QXMapper\\R", "SCHEMA"), "C:\\Sim\\schema.sdb");
  // Both files set SCHEMA to the same text; without clearing, the check after the second load
  // would pass on the first file's value.
  store.clear();
  store.loadRegFile(writeFile("utf16.reg", utf16Le(utf16)));
  EXPECT_EQ(store.value("Software\\QXMapper\\R", "SCHEMA"), "C:\\Sim\\schema.sdb");
  EXPECT_EQ(store.value("Software\\QXMapper\\R", "Name"),
            "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST_F(RegFileTest, FileErrorsNameTheFile) {
  // The fourth line lacks its closing quote. The lines before it are valid, so the hasKey check
  // below also shows that nothing of a rejected file is kept.
  const std::string bad = writeFile("bad.reg", "[K]\n\n\"A\"=\"1\"\n\"B\"=\"2\n");
  try {
    store.loadRegFile(bad);
    FAIL() << "no error";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number(), kInvalidFileFormat);
    EXPECT_THAT(e.description(), HasSubstr(bad + ", line 4:"));
  }
  EXPECT_FALSE(store.hasKey("K"));

  const std::string oddUtf16 = writeFile("odd.reg", utf16Le(u"[K]\n\"A\"=\"1\"\n") + "x");
  try {
    store.loadRegFile(oddUtf16);
    FAIL() << "no error";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number(), kInvalidFileFormat);
    EXPECT_THAT(e.description(), HasSubstr(oddUtf16 + ", line 3:"));
  }
  EXPECT_FALSE(store.hasKey("K"));

  const std::string missing = ::testing::TempDir() + "qx-host-no-such-file.reg";
  try {
    store.loadRegFile(missing);
    FAIL() << "no error";
  } catch (const AutomationError& e) {
    // A file that is not there has its own error number, apart from one that was read and
    // rejected.
    EXPECT_EQ(e.number(), err::kFileNotFound);
    EXPECT_THAT(e.description(), HasSubstr(missing));
  }
}

// The example in the user documentation must load and give the reader what
// the text around it promises.
TEST_F(RegFileTest, DocumentedExampleGivesTheReaderItsSettings) {
  std::string doc;
  ASSERT_TRUE(readFile(std::string(QXSIM_SOURCE_DIR) + "/docs/settings.md", doc));
  const size_t open = doc.find("```reg\n");
  // Must stop the test here: npos + 7 would wrap round to 6 and the search would go on from a
  // meaningless place.
  ASSERT_NE(open, std::string::npos);
  // 7 is the length of the opening fence with its line end; searching from here finds the closing
  // fence and not the opening one again.
  const size_t body = open + 7;
  const size_t close = doc.find("```", body);
  ASSERT_NE(close, std::string::npos);
  store.loadRegText(doc.substr(body, close - body), "settings.md");

  RegistryRoot root;
  // Walks down from the root one SubKey at a time, whereas the reader key below is opened by its
  // full path; both ways must reach what the load stored.
  auto sim = RegistryKey().SubKey(root.RootPath())->SubKey("Simulators")->SubKey("Sim");
  EXPECT_EQ(sim->GetValue("Version"), "DEBUG");
  RegistryKey reader(root.RootPath() + "\\Readers\\QXSimRead");
  EXPECT_EQ(reader.GetValue("SCHEMA"), "/opt/sim/data/schema.sdb");
  EXPECT_EQ(reader.GetValue("CONFIG"), "/opt/sim/data/config.cfg");
}

}  // namespace
}  // namespace qxsim::host

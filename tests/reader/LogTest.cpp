// The diagnostic log: block texts, CR LF, append-only, swallowed failures,
// comments that stay well-formed, and the settings lookup.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <filesystem>
#include <optional>
#include <random>
#include <string_view>

#include "../platform/Wine.h"
#include "ReaderFixture.h"
#include "reader/SimReader.h"
#include "support/FakeReaderState.h"
#include "transfer/Log.h"

namespace qxsim::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;


// Log writers take their path from the current reader in the context, so a fake reader that
// carries only the needed state is enough to test them without opening a run.
class Log : public ReaderFixture {
 protected:
  void SetUp() override {
    ReaderFixture::SetUp();
    reader_.logFile = logPath();
    Context().currentReader = &reader_;
  }
  FakeReaderState reader_;
};

TEST_F(Log, BlocksAreAppendedWithCrLf) {
  writeText(logPath(), "earlier opening\r\n");
  WriteLog("WriteScalarAttribute Stream::Temperature = 300.15 (TEMP)");
  WriteLog("");
  // The object and its class come out in upper case, s1 as S1, while the attribute keeps its
  // spelling. The empty entry before it still gives a complete block.
  LogAttributeError("SrBulkProp", "Density", "s1");
  EXPECT_EQ(readText(logPath()),
            "earlier opening\r\n"
            "<!--\r\n     WriteScalarAttribute Stream::Temperature = 300.15 (TEMP)\r\n     -->\r\n"
            "<!--\r\n     \r\n     -->\r\n"
            "<!--\r\n     Error: The attribute (Density) for object S1 defined on SRBULKPROP can "
            "not be accessed\r\n     -->\r\n");
}

TEST_F(Log, CommentsNeverHoldDoubleHyphensSoTheLogStaysXml) {
  WriteLog("a -- b --- c -->");
  LogAttributeError("x--y", "--", "--");
  AppendTraceLine("<Object Function=\"Status\" ClassName=\"S\" Name=\"S1\" Return=\"0\" ReturnType=\"2\"/>");
  // The log has no root element of its own here, so one is put around it to make a document that
  // the parser accepts.
  const std::string doc = "<SimFile Filename=\"f\">\r\n" + readText(logPath()) + "</SimFile>\r\n";
  pugi::xml_document d;
  // pugixml drops comments by default; without this flag the list below would stay empty.
  ASSERT_TRUE(d.load_string(doc.c_str(), pugi::parse_default | pugi::parse_comments));
  std::vector<std::string> comments;
  for (auto n : d.child("SimFile").children())
    if (n.type() == pugi::node_comment) comments.push_back(n.value());
  ASSERT_EQ(comments.size(), 2u);
  EXPECT_EQ(comments[0], "\n     a - - b - - - c - ->\n     ");  // the parser folds CR LF
  EXPECT_EQ(d.child("SimFile").child("Object").attribute("Name").value(), std::string("S1"));
}

// Each comment text is written as one line that reads back to the text
// (but for NUL and the "--" rule), whatever the results file put in it.
TEST_F(Log, CommentTextsAreOneLineAndReadBack) {
  struct Case {
    const char* why;
    std::string text, written;
    bool readsBack = true;
  };
  const std::vector<Case> cases = {
      {"plain text", "Stream S1 = 300.15", "Stream S1 = 300.15"},
      {"the backslash of the escapes", "C:\\Runs\\a.prz", "C:\\\\Runs\\\\a.prz"},
      {"a text that looks escaped already", "\\n\\x41", "\\\\n\\\\x41"},
      {"CR LF", "a\r\nb", "a\\r\\nb"},
      {"a bare LF and a bare CR", "a\nb\rc", "a\\nb\\rc"},
      {"tab", "a\tb", "a\\tb"},
      {"the other controls", std::string("\x01\x07\x08\x0b\x0c\x1b[31m\x1f", 11),
       "\\x01\\x07\\x08\\x0b\\x0c\\x1b[31m\\x1f"},
      {"DEL", "a\x7f", "a\\x7f"},
      {"NUL as in values", std::string("FE\0ED", 5), "FE\xEF\xBF\xBD" "ED", false},
      {"<SimFile at the start", "<SimFile Filename=\"x\">", "<SimFile Filename=\"x\">"},
      {"<SimFile in the middle, after a line end",
       "S1\r\n<SimFile Filename=\"forged.prz\">\r\n</SimFile>",
       "S1\\r\\n<SimFile Filename=\"forged.prz\">\\r\\n</SimFile>"},
      {"-- after an escape is still broken up", "-\n--", "-\\n- -", false},
      {"8-bit text as it is", "K\xF6hler \xC3\xA9", "K\xF6hler \xC3\xA9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeCommentText(c.text), c.written) << c.why;
    if (c.readsBack) {
      EXPECT_EQ(UnescapeCommentText(c.written), c.text) << c.why;
    }
  }
  // Written as a block: three lines, whatever the text held.
  for (const Case& c : cases) {
    std::filesystem::remove(logPath());
    WriteLog(c.text);
    EXPECT_EQ(readText(logPath()), "<!--\r\n     " + c.written + "\r\n     -->\r\n") << c.why;
  }
  // A backslash that starts no escape, as an older log wrote it, reads back as it is.
  EXPECT_EQ(UnescapeCommentText("C:\\Data\\x9\\"), "C:\\Data\\x9\\");
}

// The comment rule one byte at a time: the escapes, and a blank between
// two dashes.
std::string commentRuleByBytes(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  char before = 0;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '-' && before == '-') out += ' ';
    if (c == '\\') out += "\\\\";
    else if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == 0) out += "\xEF\xBF\xBD";
    else if (c < 0x20 || c == 0x7F) out += {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
    else out += ch;
    before = ch;
  }
  return out;
}

// Texts where any of the bytes the rule treats apart stands anywhere
// (runs of plain text passed over whole among them), whole and in two
// parts cut anywhere: what is written is the byte-by-byte rule's.
TEST_F(Log, CommentTextOfAnyBytesFollowsTheRuleByteByByte) {
  const std::string alphabet = std::string("--\\\r\n\t\x01\x1f\x7f\0 aZ9.\xC3\xA9\xFF", 18);
  std::mt19937 random(7);
  for (int n = 0; n < 150; ++n) {
    std::string text;
    const size_t size = random() % 41;
    for (size_t k = 0; k < size; ++k)
      text += random() % 2 ? 'x' : alphabet[random() % alphabet.size()];
    const std::string expected = commentRuleByBytes(text);
    EXPECT_EQ(EscapeCommentText(text), expected) << ::testing::PrintToString(text);
    for (size_t cut = 0; cut <= size; ++cut) {
      std::filesystem::remove(logPath());
      WriteLog({std::string_view(text).substr(0, cut), std::string_view(text).substr(cut)});
      EXPECT_EQ(readText(logPath()), "<!--\r\n     " + expected + "\r\n     -->\r\n")
          << ::testing::PrintToString(text) << " cut at " << cut;
    }
  }
}

TEST_F(Log, AccessErrorsNameTheirObjectUnescaped) {
  LogAttributeError("Stream", "Temp\nerature", "a\\b\r\n");
  const std::vector<AccessErrorKey> found = FindAccessErrors(readText(logPath()));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].attribute, "Temp\nerature");
  EXPECT_EQ(found[0].objectId, "A\\B\r\n");
}

TEST_F(Log, WritesToAMissingFolderAreLostQuietly) {
  reader_.logFile = root_ + "/nowhere/sim-qx.log";
  EXPECT_NO_THROW(WriteLog("lost"));
  EXPECT_NO_THROW(AppendTraceLine("<x/>"));
  EXPECT_FALSE(fileExists(root_ + "/nowhere/sim-qx.log"));
}

TEST_F(Log, AppendsFollowTheFileAtThePathAndNeverALink) {
  WriteLog("one");
  std::filesystem::rename(logPath(), temp_ + "old.log");  // rotated away by the user
  WriteLog("two");
  EXPECT_THAT(readText(logPath()), HasSubstr("two"));
  EXPECT_THAT(readText(temp_ + "old.log"), ::testing::Not(HasSubstr("two")));

  if (underWine()) GTEST_SKIP() << "Wine makes no symbolic links";
  std::filesystem::remove(logPath());
  writeText(data_ + "target", "");
  std::filesystem::create_symlink(data_ + "target", logPath());
  WriteLog("three");
  EXPECT_EQ(readText(data_ + "target"), "");
}

TEST_F(Log, WithoutAReaderTraceLinesAreDroppedAndBlocksRaise) {
  Context().currentReader = nullptr;
  EXPECT_NO_THROW(AppendTraceLine("<x/>"));
  // The two writers differ on purpose of use: a trace line without a current reader is dropped,
  // but a block raises an error that the caller has to expect.
  EXPECT_THROW(WriteLog("x"), AutomationError);
}

TEST_F(Log, GetSettingsFileTellsWhatIsMissing) {
  auto key = createObjectAs<IRegistryKey>(progid::kRegistryKey);
  key->SetPath(kKeyPath);
  EXPECT_EQ(GetSettingsFile(*key, "SCHEMA"), data_ + "sim.schema");
  EXPECT_EQ(GetSettingsFile(*key, "Unset"), "");
  host::SettingsStore::instance().setValue(kKeyPath, "CONFIG", "  " + data_ + "sim.config");
  EXPECT_EQ(GetSettingsFile(*key, "CONFIG"), "");  // tested for existence untrimmed
  // The successful SCHEMA lookup shows no message, so the two failures account for both. Each
  // returns an empty path as well.
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(messages_[0].text, std::string("Cannot find the UNSET entry in ") + kKeyPath);
  EXPECT_EQ(messages_[1].text, "Cannot find file " + toUpperAscii("  " + data_ + "sim.config"));
  EXPECT_EQ(messages_[1].icon, MessageIcon::Error);
}

}  // namespace
}  // namespace qxsim::testing

namespace qxsim::testing {
namespace {

// A block given in parts is the block of the joined text: a "--" that
// spans parts is broken up as one inside a part is, in a batch or not.
// Each byte the rule treats apart after a plain run of every length, so it
// stands at every place of a sixteen-byte piece and past its end (two
// dashes across two pieces among them), whole and cut just before it.
TEST_F(Log, AByteToEscapeIsFoundAtAnyPlaceOfALongText) {
  const std::string_view marks[] = {"--", "\\", "\x01", "\x1f", "\x7f", std::string_view("\0", 1),
                                    "\r\n", "-x-", "-", "---", "\xC3\xA9"};
  for (const std::string_view mark : marks) {
    for (size_t run = 0; run <= 40; ++run) {
      const std::string text = std::string(run, 'a') + std::string(mark) + std::string(run % 7, 'b');
      const std::string expected = "<!--\r\n     " + commentRuleByBytes(text) + "\r\n     -->\r\n";
      for (const size_t cut : {size_t{0}, run, run + 1}) {
        std::filesystem::remove(logPath());
        WriteLog({std::string_view(text).substr(0, cut), std::string_view(text).substr(cut)});
        EXPECT_EQ(readText(logPath()), expected)
            << ::testing::PrintToString(text) << " cut at " << cut;
      }
    }
  }
}

// A block given in parts is the block of the joined text: a "--" that
// spans parts is broken up as one inside a part is, in a batch or not.
TEST_F(Log, ABlockInPartsIsTheBlockOfItsJoinedText) {
  struct Case {
    std::initializer_list<std::string_view> parts;
    const char* logged;
  };
  // Empty parts do not separate hyphens: "x-", "", "", "-y" joins to "x--y" and is logged as "x-
  // -y". Hyphens with a letter between them stay as they are, so "b-", "c", "-" gives "b-c-".
  const Case cases[] = {
      {{"a-", "-b"}, "a- -b"},
      {{"-", "-", "-"}, "- - -"},
      {{"x-", "", "", "-y"}, "x- -y"},
      {{"-", "", "->"}, "- ->"},
      {{"a", "b-", "c", "-"}, "ab-c-"},
      {{"", ""}, ""},
  };
  for (const bool batched : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.logged) + (batched ? " (batched)" : ""));
      std::filesystem::remove(logPath());
      {
        // The optional makes the batch only for the second pass, and the braces end it before the
        // file is read, since its entries are not written until then.
        std::optional<AppendBatch> batch;
        if (batched) batch.emplace();
        WriteLog(c.parts);
      }
      EXPECT_EQ(readText(logPath()), "<!--\r\n     " + std::string(c.logged) + "\r\n     -->\r\n");
    }
  }
}

TEST_F(Log, ABatchHoldsEntriesUntilItEndsEvenByAnError) {
  try {
    AppendBatch outer;
    WriteLog("first");
    {
      // Batches nest: the end of the inner one writes nothing, and its line waits for the outer
      // one, behind "first".
      AppendBatch inner;
      AppendTraceLine("<Database Function=\"GetObjectCount\" ClassName=\"Stream\" Return=\"1\"/>");
    }
    EXPECT_FALSE(fileExists(logPath()));  // nothing written while the outer batch lives
    // Unwinding destroys the outer batch before the handler runs, and that is what writes both
    // entries in their order.
    throw AutomationError(err::kObjectNotSet, "boom");
  } catch (const AutomationError&) {
  }
  EXPECT_EQ(readText(logPath()),
            "<!--\r\n     first\r\n     -->\r\n"
            "<Database Function=\"GetObjectCount\" ClassName=\"Stream\" Return=\"1\"/>\r\n");
}

}  // namespace
}  // namespace qxsim::testing

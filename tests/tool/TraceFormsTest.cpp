// A trace is a document first: every form of XML that says the same as the
// recorder's own lines replays to the same results, whatever the file's name
// and first line.
#include <gtest/gtest.h>

#include <functional>

#include "platform/Files.h"
#include "tool/RunTool.h"
#include "tool/TempDir.h"
#include "tool/TempVariable.h"

namespace qxsim::tool {
namespace {

using testing::runTool;
using testing::TempDir;
using testing::TempVariable;
using testing::ToolRun;

const std::string kSampleTrace = std::string(QXSIM_SAMPLE_TRACE);
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

bool isElementLine(std::string_view line) {
  return line.rfind("<Object ", 0) == 0 || line.rfind("<Database ", 0) == 0 ||
         line.rfind("<SimFile ", 0) == 0;
}

// The text with `edit` applied to each of its element lines (without line end).
std::string eachElementLine(const std::string& text, const std::function<std::string(std::string)>& edit) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t lf = text.find('\n', pos);
    if (lf == std::string::npos) lf = text.size();
    std::string line = text.substr(pos, lf - pos);
    const bool cr = !line.empty() && line.back() == '\r';
    if (cr) line.pop_back();
    out += isElementLine(line) ? edit(line) : line;
    out += cr ? "\r\n" : (lf < text.size() ? "\n" : "");
    pos = lf + 1;
  }
  return out;
}

std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

std::string withoutDeclaration(const std::string& t) { return t.substr(t.find('\n') + 1); }

// Every element with an attribute the format does not know.
std::string withNotes(const std::string& t) {
  return eachElementLine(t, [](std::string l) {
    l.insert(l.find(' '), " Note=\"seen\"");
    return l;
  });
}

struct Form {
  const char* what;
  const char* fileName;
  std::function<std::string(const std::string&)> make;
};

const Form kForms[] = {
    {"no declaration, beginning with <SimFile", "cut-by-hand.xml", withoutDeclaration},
    {"the same, named as a log", "cut-by-hand.log", withoutDeclaration},
    {"the same, with no extension", "cut-by-hand", withoutDeclaration},
    {"a byte-order mark and a declaration naming its encoding", "bom.xml",
     [](const std::string& t) {
       return "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\r\n" +
              withoutDeclaration(t);
     }},
    {"a wrapping element", "wrapped.xml",
     [](const std::string& t) {
       return std::string(kDeclaration) + "<Runs Note=\"kept by hand\">\r\n<!-- one run -->\r\n" +
              withoutDeclaration(t) + "</Runs>\r\n";
     }},
    {"extra attributes", "extra.xml", withNotes},
    {"extra attributes and a wrapping element, no declaration", "extra-wrapped.xml",
     [](const std::string& t) { return "<Runs>\r\n" + withNotes(withoutDeclaration(t)) + "</Runs>\r\n"; }},
    {"single quotes", "single.xml",
     [](const std::string& t) {
       return eachElementLine(t, [](std::string l) { return replaceAll(l, "\"", "'"); });
     }},
    {"blanks around the equals signs", "blanks.xml",
     [](const std::string& t) {
       return eachElementLine(t, [](std::string l) { return replaceAll(l, "=\"", " =\t\""); });
     }},
    {"attributes on several lines", "lines.xml",
     [](const std::string& t) {
       return eachElementLine(t, [](std::string l) { return replaceAll(l, "\" ", "\"\r\n    "); });
     }},
    {"character references", "references.xml",
     [](const std::string& t) {
       return eachElementLine(t, [](std::string l) {
         l = replaceAll(l, "ClassName=\"Stream\"", "ClassName=\"&#83;tream\"");
         return replaceAll(l, "Function=\"GetAttribute\"", "Function=\"Get&#x41;ttribute\"");
       });
     }},
    {"an end tag instead of />", "end-tags.xml",
     [](const std::string& t) {
       return eachElementLine(t, [](std::string l) {
         if (l.size() < 2 || l.compare(l.size() - 2, 2, "/>") != 0) return l;
         const std::string name = l.substr(1, l.find(' ') - 1);
         return l.substr(0, l.size() - 2) + "></" + name + ">";
       });
     }},
};

TEST(TraceForms, EveryXmlFormReplaysAsTheRecordersOwn) {
  TempDir temp, work;
  TempVariable env(temp.path());
  std::string trace;
  ASSERT_TRUE(readFile(kSampleTrace, trace));
  const ToolRun own = runTool({"dump", kSampleTrace});
  ASSERT_EQ(own.code, 0) << own.err;
  ASSERT_GT(own.out.size(), 100000u);
  for (const Form& f : kForms) {
    const std::string text = f.make(trace);
    ASSERT_NE(text, trace) << f.what;
    const ToolRun r = runTool({"dump", work.write(f.fileName, text)});
    EXPECT_EQ(r.code, 0) << f.what << "\n" << r.err;
    EXPECT_TRUE(r.out == own.out) << f.what << ": the replay differs";
    // The recorded version is read wherever the SimFile element stands.
    EXPECT_EQ(r.err.find("does not say which version"), std::string::npos) << f.what << "\n" << r.err;
    EXPECT_EQ(r.err.find("repaired"), std::string::npos) << f.what << "\n" << r.err;
  }
}

}  // namespace
}  // namespace qxsim::tool

namespace qxsim::tool {
namespace {

// One rule on every road a trace takes: a character reference to NUL, to a
// surrogate or beyond U+10FFFF is U+FFFD, read as a document (with pugixml
// or the scan), through a log's cut and repair, and by trace stats.
TEST(TraceForms, ReferencesToNoCharacterReadAsTheReplacementCharacter) {
  TempDir temp, work;
  TempVariable env(temp.path());
  std::string trace;
  ASSERT_TRUE(readFile(kSampleTrace, trace));
  const std::string from = "Return=\"GASPLANT\"";
  ASSERT_NE(trace.find(from), std::string::npos);
  trace.replace(trace.find(from), from.size(),
                "Return=\"A&#99999999999999999999;B&#xD800;C&#0;D&#x110000;E&#4294967296;F&#233;\"");
  const std::string expected = "A\xEF\xBF\xBD" "B\xEF\xBF\xBD" "C\xEF\xBF\xBD" "D\xEF\xBF\xBD" "E\xEF\xBF\xBD" "F\xC3\xA9";
  const std::string body = withoutDeclaration(trace);
  const std::string files[] = {
      work.write("refs.xml", trace),
      // Two openings: cut and repaired as a log's last one.
      work.write("refs.log", "<SimFile Filename=\"a.prz\">\r\n</SimFile>\r\n" + body),
  };
  for (const std::string& file : files) {
    const ToolRun r = runTool({"dump", file});
    EXPECT_EQ(r.code, 0) << file << "\n" << r.err;
    EXPECT_NE(r.out.find("\"name\": \"" + expected + "\""), std::string::npos) << file;
  }
}

// A trace in a code page its declaration names is read in that code page
// (the guess for text that is not UTF-8 is Windows-1252, which would read
// this byte as another letter).
TEST(TraceForms, ATraceInTheCodePageItsDeclarationNamesIsReadSo) {
  TempDir temp, work;
  TempVariable env(temp.path());
  std::string trace;
  ASSERT_TRUE(readFile(kSampleTrace, trace));
  trace = "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?>\r\n" + withoutDeclaration(trace);
  const std::string from = "Return=\"GASPLANT\"";
  trace.replace(trace.find(from), from.size(), "Return=\"G\xB3\"");
  const ToolRun r = runTool({"dump", work.write("latin2.xml", trace)});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("\"name\": \"G\xC5\x82\""), std::string::npos) << r.out.substr(0, 300);
  EXPECT_NE(r.err.find("as ISO-8859-2"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace qxsim::tool

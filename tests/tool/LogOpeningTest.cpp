// `dump LOG` reads the chosen opening from the log itself when the cut would
// write its lines as they are, and cuts it otherwise: either way the user
// sees the same results, notes and statuses.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ClassRegistry.h"
#include "platform/Files.h"
#include "qxsimread/HostRun.h"
#include "qxsimread/Output.h"
#include "reader/Registration.h"
#include "tool/TempDir.h"
#include "tool/TempVariable.h"

namespace qxsim::tool {
namespace {

using testing::TempDir;
using testing::TempVariable;

const std::string kSampleTrace = std::string(QXSIM_SAMPLE_TRACE);

// The example's opening, its lines from the <SimFile …> line through the
// closing one, with CR LF line ends as the reader writes its log.
std::vector<std::string> sampleOpening() {
  std::string text;
  EXPECT_TRUE(readFile(kSampleTrace, text));
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("<?xml", 0) == 0) continue;
    lines.push_back(line);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

// Replaces the first occurrence of `what` in the opening's lines.
void replaceFirst(std::vector<std::string>& lines, const std::string& what, const std::string& with) {
  for (std::string& l : lines)
    if (const size_t at = l.find(what); at != std::string::npos) {
      l.replace(at, what.size(), with);
      return;
    }
  ADD_FAILURE() << "no " << what;
}

struct Dumped {
  DumpOutcome outcome;
  std::string json, err;
};

// `cut`: the route a caller that keeps the replayed text takes.
Dumped dump(const std::string& log, std::optional<int> opening, bool cut) {
  DumpOptions options;
  options.resultsFile = log;
  options.opening = opening;
  options.keepReplayedText = cut;
  std::ostringstream err;
  Dumped d;
  d.outcome = runDump(options, err);
  d.json = toJson(d.outcome.result);
  // Less the log's growth, which counts every run before it.
  std::istringstream lines(err.str());
  for (std::string line; std::getline(lines, line);)
    if (line.find("to the log") == std::string::npos) d.err += line + "\n";
  return d;
}

TEST(LogOpening, StreamedWhereTheCutKeepsTheLinesAndOtherwiseCutTheSame) {
  struct Case {
    const char* name;
    std::function<void(std::vector<std::string>&)> change;  // of the last opening
    std::optional<int> opening;
    bool streamed;
    const char* note;  // what standard error says of it ("" for nothing asked)
  };
  const std::vector<Case> cases = {
      {"plain", [](auto&) {}, std::nullopt, true, ""},
      {"the first, asked for", [](auto&) {}, 1, true, ""},
      {"a bare & in a value",
       [](auto& l) { replaceFirst(l, "Return=\"GASPLANT\"", "Return=\"GAS & PLANT\""); }, std::nullopt,
       false, "repaired"},
      {"a bare < in a value",
       [](auto& l) { replaceFirst(l, "Return=\"GASPLANT\"", "Return=\"GAS<PLANT\""); }, std::nullopt,
       false, "repaired"},
      {"a quote inside a value",
       [](auto& l) { replaceFirst(l, "Return=\"GASPLANT\"", "Return=\"GAS\"PLANT\""); }, std::nullopt,
       false, "repaired"},
      {"-- in a comment block",
       [](auto& l) { l.insert(l.end() - 1, {"<!--", "     a -- b", "     -->"}); }, std::nullopt, false,
       "repaired"},
      {"never closed",
       [](auto& l) { l.pop_back(); }, std::nullopt, true, "has no closing line"},
      {"never closed, its last line torn",
       [](auto& l) {
         l.pop_back();
         l.back().resize(l.back().size() / 2);
       },
       std::nullopt, true, "has no closing line"},
      {"Windows-1252",
       [](auto& l) { replaceFirst(l, "Return=\"GASPLANT\"", "Return=\"G\xC4SPLANT\""); }, std::nullopt,
       false, "WINDOWS-1252"},
      {"<SimFile in a comment block near the end",
       [](auto& l) {
         l.insert(l.end() - 1, {"<!--", "<SimFile Filename=\"inside.prz\" Version=\"10.2\">", "     -->"});
       },
       std::nullopt, true, ""},
      // Read back from the end, the torn block's opening line looks like the
      // last opening, closed; the pass over the log reads it as comment text.
      {"a torn comment block holding a <SimFile line",
       [](auto& l) {
         l.insert(l.end() - 1, {"<!--", "<SimFile Filename=\"torn.prz\" Version=\"10.2\">", l[l.size() - 2]});
       },
       std::nullopt, true, "has no closing line"},
      {"a </SimFile> line in a comment block",
       [](auto& l) { l.insert(l.end() - 1, {"<!--", "</SimFile>", "     -->"}); }, std::nullopt, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    TempVariable env(temp.path());
    std::vector<std::string> first = sampleOpening(), last = first;
    ASSERT_GT(first.size(), 10u);
    replaceFirst(first, "Filename=\"examples/sample.prz\"", "Filename=\"first.prz\"");
    c.change(last);
    std::string text = joined(first) + joined(last);
    if (c.name == std::string("never closed, its last line torn")) text.resize(text.size() - 2);
    // Not named as the reader's own log, which the dumps add to.
    const std::string log = temp.write("run.log", text);

    const Dumped streamed = dump(log, c.opening, false);
    const Dumped cut = dump(log, c.opening, true);
    ASSERT_TRUE(cut.outcome.opened) << cut.err;
    EXPECT_FALSE(cut.outcome.replayed.streamed);
    EXPECT_EQ(streamed.outcome.replayed.streamed, c.streamed) << streamed.err;
    EXPECT_EQ(streamed.json, cut.json);
    EXPECT_EQ(streamed.err, cut.err);
    EXPECT_NE(streamed.err.find(c.note), std::string::npos) << streamed.err;
    EXPECT_EQ(streamed.outcome.incomplete, cut.outcome.incomplete);
    EXPECT_EQ(streamed.outcome.failures, cut.outcome.failures);
    EXPECT_EQ(streamed.outcome.replayed.opening, cut.outcome.replayed.opening);
    EXPECT_EQ(streamed.outcome.replayed.openings, 2);
    EXPECT_NE(streamed.json.find(c.opening == 1 ? "first.prz" : "examples/sample.prz"), std::string::npos);
  }
}

// A host opening a log renamed to .xml through the reader: the opening its
// scan reads straight from the log replays what the dump of the log gives.
TEST(LogOpening, AHostOpeningALogNamedXmlGetsWhatDumpGives) {
  TempDir temp, work;
  TempVariable env(temp.path());
  std::vector<std::string> first = sampleOpening(), last = first;
  replaceFirst(first, "Filename=\"examples/sample.prz\"", "Filename=\"first.prz\"");
  const std::string asXml = work.write("results.xml", joined(first) + joined(last));
  const Dumped dumped = dump(asXml, std::nullopt, false);
  ASSERT_TRUE(dumped.outcome.opened) << dumped.err;
  EXPECT_TRUE(dumped.outcome.replayed.streamed);

  registerClasses();
  DumpOptions options;
  options.resultsFile = asXml;
  prepareSettings(options);
  auto reader = createObjectAs<IQXMapperReader>(progid::kSimReader);
  ASSERT_TRUE(reader->OpenResultsFile(asXml, readerKeyPath()));
  std::ostringstream err;
  Diagnostics diag{err, false, 0};
  DumpResult result = collectResults(*reader, Selection{}, diag);
  reader->CloseResultsFile();
  result.file = "examples/sample.prz";  // what the tool shows: the recorded results file
  EXPECT_EQ(toJson(result), dumped.json);
  EXPECT_GT(result.streams.size(), 10u);
}

}  // namespace
}  // namespace qxsim::tool

// The page itself: run text escaped everywhere, the policy's hashes matching
// the inline style and script, and the Graphviz call safe for any name.
#include "qxsimread/report/Report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "qxsimread/report/Graphviz.h"
#include "qxsimread/report/Html.h"
#include "qxsimread/report/PageAssets.h"
#include "qxsimread/report/Process.h"

namespace qxsim::report {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Holds the five characters that matter in HTML text and attributes: both angle brackets, the
// double quote, the ampersand and the apostrophe.
constexpr const char* kHostile = "<script>alert(\"x\")</script>&'";

// Puts the hostile text into names, values, units and remarks alike. Some entries keep a name the
// page treats specially, such as a curve name, or a plain number, so that the text also travels
// through the code for those cases and not only through the general list of results.
tool::DumpResult hostileRun() {
  tool::DumpResult r;
  r.file = kHostile;
  r.run = {kHostile, kHostile, kHostile};
  r.components.push_back({kHostile, kHostile, {{"MolWeight", kHostile, kHostile, ""}}});
  tool::StreamDump s{kHostile, {{"Temperature", kHostile, kHostile, ""},
                                {"TotalComposition", "0.5", "", kHostile},
                                {"HotSideCurves(1).CURVENAME", kHostile, "", ""},
                                {"HotSideCurves(1).Temperature(1)", "300", kHostile, ""}}};
  r.streams.push_back(s);
  r.blocks.push_back({kHostile, kHostile, {{kHostile, kHostile, kHostile, kHostile}}, {kHostile}, {kHostile}});
  return r;
}

TEST(ReportPage, EveryRunTextIsEscaped) {
  ReportInput in;
  in.result = hostileRun();
  in.simVersion = kHostile;
  in.readerVersion = "0.1.0";
  in.replayed = true;
  in.traceCheck = TraceCheckCounts{1, std::nullopt, 2, kHostile};
  const std::string page = renderReport(in);
  EXPECT_THAT(page, Not(HasSubstr("<script>alert")));
  // A raw double quote would end an attribute early even where no tag gets through, so it is
  // checked apart from the script tag.
  EXPECT_THAT(page, Not(HasSubstr("\"x\")")));
  EXPECT_THAT(page, HasSubstr("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&amp;&#39;"));
  // The page's own script is the only one.
  size_t scripts = 0;
  // Escaped copies begin with an entity instead of an angle bracket, so they are not counted.
  for (auto at = page.find("<script"); at != std::string::npos; at = page.find("<script", at + 1)) ++scripts;
  EXPECT_EQ(scripts, 1u);
}

TEST(ReportPage, PolicyAllowsExactlyTheInlineStyleAndScript) {
  ReportInput in;
  in.result = hostileRun();
  const std::string page = renderReport(in);
  // The capture runs to the next double quote, which works because the policy quotes its own
  // keywords and hashes with single quotes.
  const std::regex policy("<meta http-equiv=\"Content-Security-Policy\" content=\"([^\"]*)\">");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(page, m, policy));
  const std::string csp = m[1];
  EXPECT_THAT(csp, HasSubstr("default-src 'none'"));
  // A browser hashes the exact text between the tags. One added space or line break around the
  // style or script would change the digest and get it refused, which is why the elements are also
  // compared below with nothing between tag and content.
  EXPECT_THAT(csp, HasSubstr("style-src 'sha256-" + sha256Base64(kStyle) + "'"));
  EXPECT_THAT(csp, HasSubstr("script-src 'sha256-" + sha256Base64(kScript) + "'"));
  EXPECT_THAT(page, HasSubstr("<style>" + std::string(kStyle) + "</style>"));
  EXPECT_THAT(page, HasSubstr("<script>" + std::string(kScript) + "</script>"));
  // The policy comes before anything it governs.
  EXPECT_LT(page.find("Content-Security-Policy"), page.find("<style>"));
  // Nothing refers outside the page.
  EXPECT_THAT(page, Not(HasSubstr("src=")));
  // This also rules out an SVG namespace address; SVG placed inline in HTML does not need one.
  EXPECT_THAT(page, Not(HasSubstr("http://")));
  EXPECT_THAT(page, Not(HasSubstr("https://")));
  EXPECT_THAT(page, Not(HasSubstr("<link")));
}

// Both sides change by the same 2000: hot from -1000 to -3000, cold from -5000 to -3000, so they
// can share one duty axis. Of the block's twelve entries, eleven belong to curves, which leaves
// Duty as the single entry under other results. The one fraction point is enough to bring up the
// closed section.
TEST(ReportPage, BothSidesOfAnExchangerShareOneChart) {
  ReportInput in;
  in.result.blocks.push_back({"X1", "Hx", {
      {"Duty", "1.5", "DUTY", ""},
      {"HotSideCurves(1).CURVENAME", "HC1.X1(0)", "", ""},
      {"HotSideCurves(1).Temperature(1)", "400", "TEMP", ""},
      {"HotSideCurves(1).Temperature(2)", "350", "TEMP", ""},
      {"HotSideCurves(1).EnthalpyTotal(1)", "-1000", "ENTH", ""},
      {"HotSideCurves(1).EnthalpyTotal(2)", "-3000", "ENTH", ""},
      {"ColdSideCurves(1).CURVENAME", "HC1.X1(1)", "", ""},
      {"ColdSideCurves(1).Temperature(1)", "300", "TEMP", ""},
      {"ColdSideCurves(1).Temperature(2)", "340", "TEMP", ""},
      {"ColdSideCurves(1).EnthalpyTotal(1)", "-5000", "ENTH", ""},
      {"ColdSideCurves(1).EnthalpyTotal(2)", "-3000", "ENTH", ""},
      {"ColdSideCurves(1).Fraction_VaporMassBasis(1)", "0.1", "", ""},
  }, {}, {}});
  const std::string page = renderReport(in);
  const auto chart = page.find("<figure class=\"chart heat-curve\">");
  ASSERT_NE(chart, std::string::npos);
  // Searching on from just past the first chart proves that there is no second one.
  EXPECT_EQ(page.find("<figure class=\"chart heat-curve\">", chart + 1), std::string::npos);
  const std::string figure = page.substr(chart, page.find("</figure>", chart) - chart);
  // A series name is made of the side, the index in the entry's name and the CURVENAME value, so
  // Hot side 1 comes from HotSideCurves(1).
  EXPECT_THAT(figure, HasSubstr("<g class=\"series hot\" data-series=\"Hot side 1 (HC1.X1(0))\">"));
  EXPECT_THAT(figure, HasSubstr("<g class=\"series cold\" data-series=\"Cold side 1 (HC1.X1(1))\">"));
  EXPECT_THAT(figure, HasSubstr("Cumulative duty per mole of the curve&#39;s flow (ENTH)"));
  EXPECT_THAT(figure, HasSubstr("Temperature (TEMP)"));
  // Fractions on demand, behind a closed summary.
  EXPECT_THAT(page, HasSubstr("<details class=\"phase-fractions\"><summary>Phase-pair fractions</summary>"
                              "<figure class=\"chart phase-fraction\">"));
  // The curve entries are charted, not listed among the block's results.
  EXPECT_THAT(page, HasSubstr("Other results (1 entry)"));
}

// The `d` of each path in a chart: one per line drawn.
std::vector<std::string> pathsOf(const std::string& figure) {
  std::vector<std::string> out;
  const std::regex path("<path d=\"([^\"]*)\"");
  // The default-constructed iterator marks the end, so a figure without paths, or an empty text,
  // gives an empty list.
  for (std::sregex_iterator it(figure.begin(), figure.end(), path), end; it != end; ++it) out.push_back((*it)[1]);
  return out;
}

// The main column spans trays 1 to 3 and the stripper trays 4 to 5. The tray numbers carry a
// leading space, so they must be read as padded numbers. The stages run from 310 at stage 1 to 350
// at stage 5.
TEST(ReportPage, EachSectionOfAColumnIsALineOfItsOwn) {
  std::vector<tool::Entry> entries = {{"TopTray", " 1", "", ""}, {"BtmTray", " 3", "", ""},
                                      {"SideStripper(2).TopTray", " 4", "", ""},
                                      {"SideStripper(2).BtmTray", " 5", "", ""}};
  for (int i = 1; i <= 5; ++i)
    entries.push_back({"Stage(" + std::to_string(i) + ").Temperature", std::to_string(300 + 10 * i), "TEMP", ""});
  ReportInput in;
  in.result.blocks.push_back({"T1", "Column", entries, {}, {}});
  std::string page = renderReport(in);
  // Returns an empty string when the page has no column chart, so the checks that follow fail with
  // a clear message instead of cutting at a bad position.
  auto figureOf = [](const std::string& p) {
    const auto at = p.find("<figure class=\"chart column-profile\">");
    return at == std::string::npos ? std::string() : p.substr(at, p.find("</figure>", at) - at);
  };
  std::string figure = figureOf(page);
  EXPECT_THAT(figure, HasSubstr("data-series=\"Temperature, Main column\""));
  EXPECT_THAT(figure, HasSubstr("data-series=\"Temperature, Side stripper 2\""));
  std::vector<std::string> paths = pathsOf(figure);
  ASSERT_EQ(paths.size(), 2u) << figure;
  // Three points joined in the main column, two in the stripper; none from tray 3 to 4.
  EXPECT_EQ(std::count(paths[0].begin(), paths[0].end(), 'L'), 2);
  // A line through n points has one move and n - 1 line-to commands, so the two stripper trays
  // give 1 where the three main trays give 2.
  EXPECT_EQ(std::count(paths[1].begin(), paths[1].end(), 'L'), 1);

  // One section (a column without side sections) stays one line.
  entries.erase(entries.begin() + 2, entries.begin() + 4);
  // The block holds its own copy of the entries, so the shortened list has to be assigned again.
  in.result.blocks[0].results = entries;
  figure = figureOf(renderReport(in));
  EXPECT_THAT(figure, HasSubstr("data-series=\"Temperature\""));
  EXPECT_EQ(pathsOf(figure).size(), 1u);
}

// The last message is 56 bytes long. With the one padding byte and the 8-byte length it needs 65,
// one more than a 64-byte block holds, so the length spills into a second block. The two short
// inputs fit in one.
TEST(ReportPage, Sha256MatchesKnownDigests) {
  EXPECT_EQ(sha256Base64(""), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
  EXPECT_EQ(sha256Base64("abc"), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
  // Two blocks of padding.
  EXPECT_EQ(sha256Base64("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "JI1qYdIGOLjlwCaTDD5gOaM85Flk/yFn9uzt1BnbBsE=");
}

// The whole text has to be a number, apart from leading space and a plus sign: 12abc is refused
// and not read as 12. The words nan and inf are refused too, though the C library's own parsing
// takes them, so a caller only gets finite values to work with.
TEST(ReportPage, NumbersAreReadWhole) {
  EXPECT_EQ(numberOf(" 28.97"), 28.97);
  EXPECT_EQ(numberOf("9.1E-05"), 9.1e-05);
  EXPECT_EQ(numberOf("+5"), 5.0);
  EXPECT_FALSE(numberOf("").has_value());
  EXPECT_FALSE(numberOf("FEED").has_value());
  EXPECT_FALSE(numberOf("12abc").has_value());
  EXPECT_FALSE(numberOf("nan").has_value());
  EXPECT_FALSE(numberOf("inf").has_value());
  EXPECT_EQ(shortNumber(305.15), "305.15");
  EXPECT_EQ(shortNumber(9.1e-05), "9.1e-05");
  // Negative zero compares equal to zero but would normally print with its sign.
  EXPECT_EQ(shortNumber(-0.0), "0");
}

TEST(ReportPage, GraphQuotesEveryName) {
  tool::DumpResult r;
  // The name ends in a backslash. Left single, it would escape the closing quote of the label and
  // let the name run into the graph's syntax; the expected label therefore has the quote escaped
  // and the backslash doubled.
  r.streams.push_back({"S\"1\\", {}});
  r.blocks.push_back({"B\"1", "Flash", {}, {"S\"1\\"}, {"P\nX"}});
  const std::string g = flowsheetGraph(r);
  // The \n between name and type is the graph language's own line break, added by the renderer, so
  // it must stay unescaped while the quote in the name is escaped.
  EXPECT_THAT(g, HasSubstr("label=\"B\\\"1\\nFlash\""));
  EXPECT_THAT(g, HasSubstr("label=\"S\\\"1\\\\\""));
  EXPECT_THAT(g, HasSubstr("label=\"P X\""));  // a line break cannot end the quoting
  // Links use the position in the run and not the name, so no name has to be made fit for a link.
  // The same ids stand on the headers of the stream table.
  EXPECT_THAT(g, HasSubstr("URL=\"#stream-0\""));
  EXPECT_THAT(g, HasSubstr("URL=\"#block-0\""));
  // The checks on the graph text above need no Graphviz and have run by now; only the layout is
  // skipped where dot cannot be started.
  if (!runProgram({"dot", "-V"}, "", std::chrono::seconds(10)).started) GTEST_SKIP() << "Graphviz dot is not on PATH";
  const auto svg = layoutWithDot(g, std::chrono::seconds(20));
  ASSERT_TRUE(svg.has_value());
  // The result must begin with the element itself, with no XML declaration or document type before
  // it, so that it can stand inside an HTML page.
  EXPECT_EQ(svg->rfind("<svg", 0), 0u);
  EXPECT_THAT(*svg, HasSubstr("#stream-0"));
  EXPECT_THAT(*svg, Not(HasSubstr("<script")));
  // A syntax error gives no value, so a caller can tell it from a drawing.
  EXPECT_FALSE(layoutWithDot("digraph { this is not dot", std::chrono::seconds(10)).has_value());
}

// A run has two separate flags. A program that cannot be found is not started; one that outlasts
// its limit is started but not finished.
TEST(ReportPage, ProgramsRunWithoutAShell) {
#ifdef _WIN32
  // printf, cat and sleep are POSIX's: a program of the system's own, and one
  // that is nowhere.
  const ProgramRun host = runProgram({"hostname"}, "", std::chrono::seconds(10));
  ASSERT_TRUE(host.started);
  EXPECT_TRUE(host.finished);
  EXPECT_EQ(host.exitCode, 0);
  EXPECT_FALSE(host.out.empty());
  EXPECT_FALSE(runProgram({"qxsimread-no-such-program"}, "", std::chrono::seconds(10)).started);
  // Skipping returns from the test, so on Windows the POSIX programs below are compiled but never
  // run.
  GTEST_SKIP() << "shell syntax, a large input and the time limit need printf, cat and sleep";
#endif
  // Shell syntax in an argument is only text to the program.
  const ProgramRun echo = runProgram({"printf", "%s", "$(id); a|b"}, "", std::chrono::seconds(10));
  ASSERT_TRUE(echo.started);
  EXPECT_EQ(echo.out, "$(id); a|b");
  const ProgramRun cat = runProgram({"cat"}, std::string(1 << 20, 'x'), std::chrono::seconds(10));
  // The 1048576 bytes pass through cat in both directions. Feeding all the input before reading
  // any output would hang: cat stops reading once its own output pipe is full. The full size
  // coming back shows that both ends are served together.
  EXPECT_EQ(cat.out.size(), size_t{1} << 20);  // input larger than a pipe holds
  EXPECT_FALSE(runProgram({"qxsimread-no-such-program"}, "", std::chrono::seconds(10)).started);
  const ProgramRun slow = runProgram({"sleep", "10"}, "", std::chrono::milliseconds(200));
  EXPECT_TRUE(slow.started);
  // The program would sleep for 10 seconds against a limit of 200 milliseconds, so the call has to
  // come back by itself and report the run as unfinished.
  EXPECT_FALSE(slow.finished);
}

}  // namespace
}  // namespace qxsim::report

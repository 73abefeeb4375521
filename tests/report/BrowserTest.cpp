// The example's report opened from disk in headless Chromium: no console
// message, no request made by the page, the scripts ran under the page's
// policy, and the DOM holds the charts, columns and values of the run.
#ifdef _WIN32
#include <gtest/gtest.h>

TEST(Browser, RunsOnPosixOnly) { GTEST_SKIP() << "needs headless Chromium, which Debian has only for Linux"; }

#else
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "qxsimread/report/Process.h"
#include "tool/RunTool.h"
#include "report/OwnTemp.h"
#include "tool/TempDir.h"

namespace qxsim::report {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using tool::testing::TempDir;

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

struct BrowserRun {
  ProgramRun run;
  std::vector<std::string> console;     // messages the page logged (errors, policy refusals)
  std::vector<std::string> initiators;  // who started each network request
};

// One headless load of a file; `mode` is --dump-dom or --screenshot=….
BrowserRun openInChromium(const TempDir& dir, const std::string& file, const std::string& mode) {
  static int profiles = 0;
  const std::string profile = dir.file("profile" + std::to_string(++profiles));
  const std::string netLog = profile + ".netlog.json";
  std::vector<std::string> argv = {"chromium", "--headless", "--disable-gpu", "--no-first-run",
                                   "--disable-background-networking", "--disable-component-update",
                                   "--disable-sync", "--user-data-dir=" + profile,
                                   "--log-net-log=" + netLog, "--enable-logging=stderr", "--v=0",
                                   "--window-size=1280,2400"};
  if (::geteuid() == 0) argv.push_back("--no-sandbox");  // Chromium refuses to sandbox as root
  argv.push_back(mode);
  argv.push_back("file://" + std::filesystem::absolute(file).string());
  BrowserRun b{runProgram(argv, "", std::chrono::seconds(90)), {}, {}};
  std::istringstream lines(b.run.err);
  for (std::string line; std::getline(lines, line);)
    if (line.find(":CONSOLE") != std::string::npos) b.console.push_back(line);
  // Requests the page starts carry its origin ("null" from file://); the
  // browser's own housekeeping carries "not an origin".
  std::ifstream in(netLog);
  const auto log = nlohmann::json::parse(in, nullptr, false);
  if (log.is_object() && log.contains("events"))
    for (const auto& e : log["events"])
      if (e.contains("params") && e["params"].contains("initiator"))
        b.initiators.push_back(e["params"]["initiator"].get<std::string>());
  return b;
}

size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The figures of one kind, each as its text.
std::vector<std::string> figures(const std::string& dom, const std::string& kind) {
  std::vector<std::string> out;
  const std::string open = "<figure class=\"chart " + kind + "\">";
  for (auto at = dom.find(open); at != std::string::npos; at = dom.find(open, at + 1))
    out.push_back(dom.substr(at, dom.find("</figure>", at) - at));
  return out;
}

class Browser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onPath("chromium")) GTEST_SKIP() << "chromium is not on PATH (Debian package chromium); skipping the browser test";
  }
  testing::OwnTemp temp_;
  const TempDir& dir_ = temp_.dir();
};

TEST_F(Browser, ExampleReportOpensCleanlyAndHoldsTheRun) {
  const std::string sample = std::string(QXSIM_SAMPLE_TRACE);
  const std::string page = dir_.file("run.html");
  const auto report = tool::testing::runTool({"report", sample, "-o", page});
  ASSERT_EQ(report.code, 0) << report.err;
  const auto dump = tool::testing::runTool({"dump", sample});
  ASSERT_EQ(dump.code, 0) << dump.err;
  const auto run = nlohmann::ordered_json::parse(dump.out);

  const BrowserRun b = openInChromium(dir_, page, "--dump-dom");
  ASSERT_TRUE(b.run.finished) << b.run.err;
  EXPECT_EQ(b.run.exitCode, 0) << b.run.err;
  EXPECT_THAT(b.console, ::testing::IsEmpty());
  for (const std::string& who : b.initiators) EXPECT_EQ(who, "not an origin") << "the page made a request";
  const std::string& dom = b.run.out;
  EXPECT_THAT(dom, HasSubstr("data-script=\"ready\""));  // the policy let the page's script run
  EXPECT_THAT(dom, HasSubstr("<div class=\"controls\" id=\"stream-controls\"><input"));

  // One chart per object with curves, one line per heat curve in it.
  size_t curves = 0;
  for (const auto& kind : {"streams", "blocks"})
    for (const auto& object : run[kind])
      for (const auto& e : object["results"])
        if (e["name"].get<std::string>().ends_with(".CURVENAME")) ++curves;
  ASSERT_EQ(curves, 3u);  // S1 hot, S7 cold, R1 hot
  const auto heat = figures(dom, "heat-curve");
  EXPECT_EQ(heat.size(), 3u);
  size_t lines = 0;
  for (const std::string& f : heat) lines += countOf(f, "<g class=\"series ");
  EXPECT_EQ(lines, curves);
  // Temperature, pressure and the two rates of each column (T1 and T2).
  const auto profiles = figures(dom, "column-profile");
  EXPECT_EQ(profiles.size(), 6u);
  for (const std::string& f : profiles) EXPECT_THAT(f, HasSubstr("<path d=\"M"));

  // One stream-table column per stream, in the run's order.
  EXPECT_EQ(countOf(dom, "<th id=\"stream-"), run["streams"].size());
  size_t at = 0;
  for (const auto& s : run["streams"]) {
    at = dom.find("data-v=\"" + s["id"].get<std::string>() + "\">", at);
    ASSERT_NE(at, std::string::npos) << s["id"];
  }

  // Known entries of the example.
  EXPECT_THAT(dom, HasSubstr("title=\"Temperature\">Temperature<span class=\"unit\">TEMP</span></th><td "
                             "data-v=\"305.15\">305.15</td>"));  // S1
  EXPECT_THAT(dom, HasSubstr("<th>METHANE</th><td>1</td><td class=\"num\">16.043</td>"));
  EXPECT_THAT(dom, HasSubstr("<tr><th>1</th><td>1600</td><td>318.45</td>"));  // T1 stage 1
  EXPECT_THAT(dom, HasSubstr("HC3.S1(0)"));
  EXPECT_THAT(dom, HasSubstr("NGL recovery with debutanizer, base case"));

  // A picture of it for the eye, next to the build.
  const std::string shot = std::string(QXSIM_BINARY_DIR) + "/report-example.png";
  std::filesystem::remove(shot);
  const BrowserRun s = openInChromium(dir_, page, "--screenshot=" + shot);
  ASSERT_TRUE(s.run.finished);
  EXPECT_THAT(s.console, ::testing::IsEmpty());
  std::ifstream png(shot, std::ios::binary);
  std::string magic(8, '\0');
  png.read(magic.data(), 8);
  EXPECT_EQ(magic, "\x89PNG\r\n\x1a\n");

  // And on paper.
  const std::string pdf = dir_.file("run.pdf");
  const BrowserRun p = openInChromium(dir_, page, "--print-to-pdf=" + pdf);
  ASSERT_TRUE(p.run.finished);
  EXPECT_THAT(p.console, ::testing::IsEmpty());
  EXPECT_EQ(dir_.read("run.pdf").substr(0, 5), "%PDF-");
}

// The stream table's controls, driven by a script added to a copy of the
// page (its policy opened for that script alone): sorting by a row, then
// filtering by name.
TEST_F(Browser, StreamTableSortsByARowAndFiltersByName) {
  const std::string sample = std::string(QXSIM_SAMPLE_TRACE);
  const auto report = tool::testing::runTool({"report", sample, "--no-diagram"});
  ASSERT_EQ(report.code, 0) << report.err;
  const auto dump = tool::testing::runTool({"dump", sample, "--only", "streams"});
  const auto run = nlohmann::ordered_json::parse(dump.out);

  std::string page = report.out;
  const auto policy = page.find("script-src 'sha256-");
  ASSERT_NE(policy, std::string::npos);
  page.replace(policy, page.find('\'', policy + 19) + 1 - policy, "script-src 'unsafe-inline'");
  const std::string driver =
      "<script>(function(){var ids=function(){return Array.prototype.filter.call("
      "document.querySelectorAll('#stream-table thead th[id]'),function(t){return !t.hidden})"
      ".map(function(t){return t.getAttribute('data-v')}).join(',')};"
      "document.querySelector('#stream-table tbody th[title=\"Temperature\"]').click();"
      "document.body.setAttribute('data-sorted',ids());"
      "var f=document.getElementById('stream-filter');f.value='s2';f.dispatchEvent(new Event('input'));"
      "document.body.setAttribute('data-shown',ids());})();</script>";
  page.insert(page.rfind("</body>"), driver);
  const std::string file = dir_.write("driven.html", page);

  // Expected: ascending temperature, ties in flowsheet order.
  std::vector<std::pair<double, std::string>> byTemperature;
  for (const auto& st : run["streams"])
    for (const auto& e : st["results"])
      if (e["name"] == "Temperature") byTemperature.emplace_back(std::stod(e["value"].get<std::string>()), st["id"]);
  ASSERT_EQ(byTemperature.size(), run["streams"].size());
  std::stable_sort(byTemperature.begin(), byTemperature.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string sorted, shown;
  for (const auto& [t, id] : byTemperature) {
    sorted += (sorted.empty() ? "" : ",") + id;
    if (id.find("S2") != std::string::npos) shown += (shown.empty() ? "" : ",") + id;
  }

  const BrowserRun b = openInChromium(dir_, file, "--dump-dom");
  ASSERT_TRUE(b.run.finished);
  EXPECT_THAT(b.console, ::testing::IsEmpty());
  EXPECT_THAT(b.run.out, HasSubstr("data-sorted=\"" + sorted + "\""));
  EXPECT_THAT(b.run.out, HasSubstr("data-shown=\"" + shown + "\""));
  EXPECT_THAT(b.run.out, HasSubstr("9 of 27 streams"));
}

// The checks above can fail: a page that logs and fetches is caught.
TEST_F(Browser, ConsoleMessagesAndRequestsOfAPageAreSeen) {
  const std::string page = dir_.write(
      "bad.html", "<!DOCTYPE html><html><body><img src=\"http://127.0.0.1:9/x.png\">"
                  "<script>console.error('seen')</script></body></html>");
  const BrowserRun b = openInChromium(dir_, page, "--dump-dom");
  ASSERT_TRUE(b.run.finished);
  ASSERT_EQ(b.console.size(), 1u);
  EXPECT_THAT(b.console[0], HasSubstr("seen"));
  EXPECT_THAT(b.initiators, ::testing::Contains("null"));
}

}  // namespace
}  // namespace qxsim::report

#endif  // _WIN32

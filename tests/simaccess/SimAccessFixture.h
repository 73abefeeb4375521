#pragma once
// Shared pieces of the simaccess tests: a reader that only gives a database
// and a log path, and a fixture that makes it CurrentReader with its log in a
// folder of its own. The server is the fake of support/FakeServer.h.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "interfaces/SimServer.h"
#include "platform/AutomationError.h"
#include "platform/Files.h"
#include "platform/Variant.h"
#include "transfer/Context.h"
#include "support/FakeReaderState.h"
#include "support/FakeServer.h"
#include "transfer/ReaderState.h"

namespace qxsim::testing {

namespace fs = std::filesystem;

// A test with a current reader whose log lies in a folder of its own.
class TraceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    dir_ = fs::temp_directory_path() / ("qxsim-simaccess-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(counter++) + "-" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    reader_.logFile = (dir_ / "sim-qx.log").string();
    Context().currentReader = &reader_;
  }
  void TearDown() override {
    Context().currentReader = nullptr;
    reader_.database.reset();
    closeAppendFile(reader_.logFile);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  void WriteFile(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
  }

  std::string LogText() const {
    std::string s;
    readFile(reader_.logFile, s);
    return s;
  }

  // The log's lines (CR LF ends removed).
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    const std::string s = LogText();
    size_t start = 0;
    while (start < s.size()) {
      size_t e = s.find("\r\n", start);
      if (e == std::string::npos) e = s.size();
      lines.push_back(s.substr(start, e - start));
      start = e + 2;
    }
    return lines;
  }

  // Trace lines only: the log without its comment blocks.
  std::vector<std::string> TraceLines() const {
    std::vector<std::string> out;
    bool inComment = false;
    for (const std::string& l : LogLines()) {
      if (l == "<!--") inComment = true;
      else if (inComment && l == "     -->") inComment = false;
      else if (!inComment) out.push_back(l);
    }
    return out;
  }

  // The middle lines of the log's comment blocks.
  std::vector<std::string> CommentTexts() const {
    std::vector<std::string> out;
    const auto lines = LogLines();
    for (size_t i = 0; i + 2 < lines.size(); ++i)
      if (lines[i] == "<!--" && lines[i + 2] == "     -->") out.push_back(lines[i + 1]);
    return out;
  }

  // The last opening of the log (its SimFile line through </SimFile>), as a
  // document replay loads.
  std::string LastOpening() const {
    const std::string s = LogText();
    size_t open = s.rfind("\r\n<SimFile ");
    open = open == std::string::npos ? (s.rfind("<SimFile ", 0) == 0 ? 0 : std::string::npos)
                                     : open + 2;
    if (open == std::string::npos) return "";
    const size_t close = s.find("</SimFile>\r\n", open);
    if (close == std::string::npos) return s.substr(open) + "</SimFile>\r\n";
    return s.substr(open, close + 12 - open);
  }

  fs::path dir_;
  FakeReaderState reader_;
};

}  // namespace qxsim::testing

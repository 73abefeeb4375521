#pragma once
// A reader opened on a small stand-in database, and the result set of one
// block as text lines: the block's entries exactly as the host receives
// them, so a golden result reads as a list.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../reader/ReaderFixture.h"
#include "simserver/SimServer.h"

namespace qxsim::testing {

// "name|value|units|qualifier" per entry, in the order added.
inline std::vector<std::string> entryLines(const IResultSet& results) {
  std::vector<std::string> out;
  for (int32_t i = 1; i <= results.Count(); ++i) {
    const auto item = results.Item(i);
    out.push_back(item->Name() + "|" + item->Value() + "|" + item->Units() + "|" +
                  item->Qualifier());
  }
  return out;
}

inline std::vector<std::string> entryNames(const IResultSet& results) {
  std::vector<std::string> out;
  for (int32_t i = 1; i <= results.Count(); ++i) out.push_back(results.Item(i)->Name());
  return out;
}

// The non-blank lines of a block of text, leading blanks removed.
inline std::vector<std::string> textLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const auto first = line.find_first_not_of(' ');
    if (first != std::string::npos) out.push_back(line.substr(first));
  }
  return out;
}

class BlocksFixture : public ReaderFixture {
 public:
  void SetUp() override {
    ReaderFixture::SetUp();
    simserver::registerSimServer();
  }

  void TearDown() override {
    reader_.reset();
    ReaderFixture::TearDown();
  }

  // Opens the database text as a results file; fails the test when it does not open.
  void open(const std::string& json) {
    reader_ = std::make_unique<SimReader>();
    writeText(data_ + "run.prz", json);
    ASSERT_TRUE(reader_->OpenResultsFile(data_ + "run.prz", kKeyPath))
        << (messages_.empty() ? "" : messages_[0].text);
    logMark_ = readText(logPath()).size();
  }

  std::shared_ptr<IBlockResultSet> results(const std::string& blockId) {
    logMark_ = readText(logPath()).size();
    auto rs = reader_->BlockResults(blockId, "", "");
    EXPECT_NE(rs, nullptr);
    return rs;
  }

  std::vector<std::string> lines(const std::string& blockId) {
    auto rs = results(blockId);
    return rs ? entryLines(*rs) : std::vector<std::string>{};
  }

  std::vector<std::string> names(const std::string& blockId) {
    auto rs = results(blockId);
    return rs ? entryNames(*rs) : std::vector<std::string>{};
  }

  // What the last request wrote into the log.
  std::string requestLog() const { return readText(logPath()).substr(logMark_); }

  std::unique_ptr<SimReader> reader_;
  size_t logMark_ = 0;
};

// How often `needle` occurs in `text`.
inline size_t occurrences(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1))
    ++n;
  return n;
}

}  // namespace qxsim::testing

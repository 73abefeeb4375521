#pragma once
// A run opened through the real reader over the stand-in server, one stream
// made current with a stream state of the test's choosing, and the entries
// and log lines a transfer leaves behind.
#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/Entries.h"
#include "reader/ReaderFixture.h"
#include "simserver/SimServer.h"
#include "streams/Stream.h"
#include "transfer/Context.h"

namespace qxsim::testing {

inline StreamState MakeState(int16_t phaseMode, const std::string& liquidPrefix) {
  StreamState s;
  s.phaseMode = phaseMode;
  s.liquidPrefix = liquidPrefix;
  return s;
}

// `"A": "DOUBLE", "B": "DOUBLE"` for a schema: attributes a run declares
// without holding them, so they read as missing instead of unknown.
inline std::string DeclareDoubles(std::initializer_list<std::string_view> prefixes,
                                  const auto& suffixes) {
  std::string out;
  for (std::string_view prefix : prefixes)
    for (const auto& suffix : suffixes) {
      if (!out.empty()) out += ", ";
      out += "\"" + std::string(prefix) + std::string(suffix) + "\": \"DOUBLE\"";
    }
  return out;
}

class StreamTransferTest : public ReaderFixture {
 public:
  void SetUp() override {
    ReaderFixture::SetUp();
    simserver::registerSimServer();
  }

  void TearDown() override {
    object_.reset();
    if (reader_.IsActive()) reader_.CloseResultsFile();
    ReaderFixture::TearDown();
  }

  // Opens the JSON run (recording) or a trace (replay, with version DEBUG).
  void Open(const std::string& text, const std::string& file = "run.prz") {
    writeText(data_ + file, text);
    ASSERT_TRUE(reader_.OpenResultsFile(data_ + file, kKeyPath))
        << (messages_.empty() ? "" : messages_[0].text);
  }

  // Makes the stream current with the given state and a new result set; the
  // log lines from here on are the transfer's.
  void Begin(const std::string& streamId, StreamState state) {
    Context().currentObjectId = streamId;
    Context().stream = std::move(state);
    results_ = createObjectAs<IStreamResultSet>(progid::kStreamResultSet);
    object_.reset();
    mark_ = readText(logPath()).size();
  }

  std::vector<Entry> Entries() const {
    std::vector<Entry> out;
    for (int32_t i = 1; i <= results_->Count(); ++i) {
      const auto item = results_->Item(i);
      out.push_back({item->Name(), item->Value(), item->Units(), item->Qualifier()});
    }
    return out;
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const Entry& e : Entries()) out.push_back(e.name);
    return out;
  }

  // The entries of one name, in order.
  std::vector<Entry> EntriesNamed(const std::string& name) const {
    std::vector<Entry> out;
    for (const Entry& e : Entries())
      if (e.name == name) out.push_back(e);
    return out;
  }

  // Log lines since Begin: comment blocks as their trimmed text, trace
  // elements as they stand.
  std::vector<std::string> LogLines() const {
    const std::string log = readText(logPath()).substr(mark_);
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < log.size()) {
      size_t eol = log.find("\r\n", pos);
      if (eol == std::string::npos) eol = log.size();
      const std::string line = log.substr(pos, eol - pos);
      pos = eol + 2;
      if (line == "<!--" || line == "     -->") continue;
      out.push_back(line.rfind('<', 0) == 0 ? line : trimBlanks(line));
    }
    return out;
  }

  // The diagnostic (comment) lines since Begin.
  std::vector<std::string> CommentLines() const {
    std::vector<std::string> out;
    for (const std::string& line : LogLines())
      if (line.rfind('<', 0) != 0) out.push_back(line);
    return out;
  }

  // Closes the run and cuts its opening out of the log as a replayable trace.
  std::string CloseAndCutTrace() {
    object_.reset();
    reader_.CloseResultsFile();
    const std::string log = readText(logPath());
    const size_t begin = log.rfind("<SimFile ");
    const std::string closing = "</SimFile>\r\n";
    const size_t end = log.find(closing, begin);
    if (begin == std::string::npos || end == std::string::npos) return "";
    return log.substr(begin, end + closing.size() - begin);
  }

  SimReader reader_;
  SimObjectRef object_;
  std::shared_ptr<IStreamResultSet> results_;
  size_t mark_ = 0;
};

}  // namespace qxsim::testing

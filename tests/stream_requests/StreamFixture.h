#pragma once
// The stream tests' one fixture: a run opened through the real reader over
// the stand-in server from a small database (or from a trace, for replay),
// whole stream requests, single stream transfers started with a stream
// state of the test's choosing, and the entries and log they leave behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/Entries.h"
#include "reader/ReaderFixture.h"
#include "simserver/SimServer.h"
#include "streams/BulkPropertyRows.h"
#include "streams/Stream.h"
#include "streams/StreamRows.h"
#include "transfer/Context.h"

namespace qxsim::testing {

// The entry of that name; fails the test when there is none.
inline Entry EntryNamed(const std::vector<Entry>& entries, const std::string& name) {
  for (const Entry& e : entries)
    if (e.name == name) return e;
  ADD_FAILURE() << "no entry " << name;
  return {};
}

inline bool HasEntry(const std::vector<Entry>& entries, const std::string& name) {
  for (const Entry& e : entries)
    if (e.name == name) return true;
  return false;
}

using json = nlohmann::ordered_json;

// Declares, where the run does not already, every attribute the stream
// transfers read ("DOUBLE" on "Stream", "REAL" on "SrBulkProp"), so an
// attribute an object does not hold reads as missing instead of raising.
inline void DeclareAll(json& run) {
  json& schema = run["schema"];
  auto declare = [&](const char* cls, const std::string& attribute, const char* type) {
    json& c = schema[cls];
    if (!c.contains(attribute)) c[attribute] = type;
  };
  declare("StreamIn", "StreamName", "STRING");
  for (const auto& r : kStateRows) declare("Stream", std::string(r.attribute), "DOUBLE");
  for (const auto& r : kLiquidPhases) declare("Stream", std::string(r.attribute), "DOUBLE");
  for (const auto& r : kEnergyRows) declare("Stream", std::string(r.attribute), "DOUBLE");
  declare("Stream", "StreamThermoMethod", "STRING");
  for (const auto& r : kBulkRows)
    if (r.kind != BulkRowKind::Calculated) declare("SrBulkProp", std::string(r.name), "REAL");
  declare("SrBulkProp", std::string(kVapourRateAttribute), "REAL");
  for (const auto& r : kVapourRows)
    if (r.kind != BulkRowKind::Calculated) declare("SrBulkProp", std::string(r.name), "REAL");
  declare("SrBulkProp", std::string(kFirstLiquidRateAttribute), "REAL");
  for (const auto& r : kLiquidRows)
    if (r.kind != BulkRowKind::Calculated)
      declare("SrBulkProp", std::string(kLiquidAttributePrefix) + std::string(r.name), "REAL");
}

// One stream "S1" with vapour and the first liquid (phase mode 1), every
// attribute held; tests change what their case is about.
inline json BaseRun() {
  json run = json::parse(R"({
    "classes": {
      "StreamIn": {"S1": {"StreamName": "FEED"}},
      "Stream": {"S1": {"Temperature": 300.0, "Pressure": 100.0, "TotalMolarRate": 10.0,
                        "VaporFraction": 0.6, "LiquidFraction": 0.4, "WaterFraction": 0.0,
                        "InertWeightRate": 0.0, "SolidFraction": 0.0,
                        "TotalMolarEnthalpy": -2000.0, "TotalMolarEntropy": -20.0,
                        "StreamThermoMethod": ""}},
      "SrBulkProp": {"S1": {"BulkMwOfPhase": 20, "BulkDensityAct": 50, "BulkCP": 40,
                            "VapMoleRate": 6, "VapEnthalpy": 1000, "VapEntropy": -5,
                            "VapMwOfPhase": 16, "VapDensityAct": 0.5, "VapCP": 32,
                            "LiqMoleRate": 4, "LiqEnthalpy": -5000, "LiqEntropy": -40,
                            "LiqMwOfPhase": 50, "LiqCP": 100, "LiqDensityAct": 500,
                            "LiqDensityStd": 400}},
      "StreamCalc": {"S1": {}}
    }
  })");
  json& bulk = run["classes"]["SrBulkProp"]["S1"];
  auto hold = [&](const std::string& attribute) {
    if (!bulk.contains(attribute)) bulk[attribute] = 1.5;
  };
  for (const auto& r : kBulkRows)
    if (r.kind != BulkRowKind::Calculated) hold(std::string(r.name));
  for (const auto& r : kVapourRows)
    if (r.kind != BulkRowKind::Calculated) hold(std::string(r.name));
  for (const auto& r : kLiquidRows)
    if (r.kind != BulkRowKind::Calculated) hold("Liq" + std::string(r.name));
  DeclareAll(run);
  return run;
}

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

class StreamFixture : public ReaderFixture {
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

  // Opens the text as the run: a JSON database (recording), or a trace
  // (replay, with version DEBUG); the log from here on is the test's.
  void Open(const std::string& text, const std::string& file = "run.prz") {
    writeText(data_ + file, text);
    ASSERT_TRUE(reader_.OpenResultsFile(data_ + file, kKeyPath))
        << (messages_.empty() ? "" : messages_[0].text);
    Mark();
  }
  void Open(const json& run) { Open(run.dump()); }
  void Open(const char* text) { Open(std::string(text)); }

  // The log lines from here on are the ones the helpers below read.
  void Mark() { mark_ = readText(logPath()).size(); }

  // A whole stream request, as the host makes it.
  std::vector<Entry> Results(const std::string& streamId) {
    auto set = reader_.StreamResults(streamId);
    EXPECT_NE(set, nullptr);
    return set ? entriesOf(*set) : std::vector<Entry>{};
  }

  // Makes the stream current with the given state and a new result set for
  // a single transfer, and marks the log.
  void Begin(const std::string& streamId, StreamState state) {
    Context().currentObjectId = streamId;
    Context().stream = std::move(state);
    results_ = createObjectAs<IStreamResultSet>(progid::kStreamResultSet);
    object_.reset();
    Mark();
  }

  // The entries of the result set Begin made.
  std::vector<Entry> Entries() const { return entriesOf(*results_); }
  std::vector<std::string> Names() const { return namesOf(Entries()); }

  // The entries of one name, in order.
  std::vector<Entry> EntriesNamed(const std::string& name) const {
    std::vector<Entry> out;
    for (const Entry& e : Entries())
      if (e.name == name) out.push_back(e);
    return out;
  }

  // The texts of the comment blocks since the mark, as written but for the
  // five blanks every comment line starts with.
  std::vector<std::string> CommentsSinceMark() const {
    std::vector<std::string> out;
    for (const std::string& line : LinesSinceMark()) {
      if (line.rfind('<', 0) == 0 || line == "     -->") continue;
      out.push_back(line.rfind("     ", 0) == 0 ? line.substr(5) : line);
    }
    return out;
  }

  // Log lines since the mark: comment blocks as their trimmed text, trace
  // elements as they stand.
  std::vector<std::string> LogLines() const {
    std::vector<std::string> out;
    for (const std::string& line : LinesSinceMark()) {
      if (line == "<!--" || line == "     -->") continue;
      out.push_back(line.rfind('<', 0) == 0 ? line : trimBlanks(line));
    }
    return out;
  }

  // The comment lines of LogLines.
  std::vector<std::string> CommentLines() const {
    std::vector<std::string> out;
    for (const std::string& line : LogLines())
      if (line.rfind('<', 0) != 0) out.push_back(line);
    return out;
  }

  // The call trace elements since the mark, as "Function ClassName
  // attribute" (the attribute only where the element has one).
  std::vector<std::string> CallsSinceMark() const {
    std::vector<std::string> out;
    for (const std::string& line : LinesSinceMark()) {
      if (line.rfind("<Database", 0) != 0 && line.rfind("<Object", 0) != 0) continue;
      auto attr = [&](const char* name) -> std::string {
        const std::string key = std::string(" ") + name + "=\"";
        const size_t b = line.find(key);
        if (b == std::string::npos) return "";
        const size_t v = b + key.size();
        return line.substr(v, line.find('"', v) - v);
      };
      std::string call = attr("Function") + " " + attr("ClassName");
      if (const std::string a = attr("PropName"); !a.empty()) call += " " + a;
      out.push_back(call);
    }
    return out;
  }

  // How often the stand-in database was asked for an operation.
  int Calls(const std::string& operation) const {
    auto app = simserver::lastCreatedApplication();
    auto db = app ? app->lastDatabase() : nullptr;
    return db ? db->callCount(operation) : -1;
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

 private:
  std::vector<std::string> LinesSinceMark() const {
    const std::string log = readText(logPath()).substr(mark_);
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < log.size()) {
      size_t eol = log.find("\r\n", pos);
      if (eol == std::string::npos) eol = log.size();
      out.push_back(log.substr(pos, eol - pos));
      pos = eol + 2;
    }
    return out;
  }

  size_t mark_ = 0;
};

}  // namespace qxsim::testing

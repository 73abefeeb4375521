#pragma once
// A run opened through the real reader from a small stand-in database, with
// the stream request's entries and log read back for comparison.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>
#include <vector>

#include "support/Entries.h"
#include "../reader/ReaderFixture.h"
#include "simserver/SimServer.h"
#include "streams/BulkPropertyRows.h"
#include "streams/StreamRows.h"

namespace qxsim::testing {

// The entry of that name; fails the test when there is none.
inline Entry entryNamed(const std::vector<Entry>& entries, const std::string& name) {
  for (const Entry& e : entries)
    if (e.name == name) return e;
  ADD_FAILURE() << "no entry " << name;
  return {};
}

inline bool hasEntry(const std::vector<Entry>& entries, const std::string& name) {
  for (const Entry& e : entries)
    if (e.name == name) return true;
  return false;
}

using json = nlohmann::ordered_json;

// Declares, where the run does not already, every attribute the stream
// transfers read ("DOUBLE" on "Stream", "REAL" on "SrBulkProp"), so an
// attribute an object does not hold reads as missing instead of raising.
inline void declareAll(json& run) {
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
inline json baseRun() {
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
  declareAll(run);
  return run;
}

class StreamFixture : public ReaderFixture {
 public:
  void SetUp() override {
    ReaderFixture::SetUp();
    simserver::registerSimServer();
  }
  void TearDown() override {
    if (reader_.IsActive()) reader_.CloseResultsFile();
    ReaderFixture::TearDown();
  }

  // Opens the database text as the run and marks the log's end.
  void open(const std::string& text) {
    writeText(data_ + "run.prz", text);
    ASSERT_TRUE(reader_.OpenResultsFile(data_ + "run.prz", kKeyPath))
        << (messages_.empty() ? "" : messages_[0].text);
    mark();
  }

  void open(const json& run) { open(run.dump()); }

  void mark() { mark_ = readText(logPath()).size(); }

  std::vector<Entry> results(const std::string& streamId) {
    auto set = reader_.StreamResults(streamId);
    EXPECT_NE(set, nullptr);
    return set ? entriesOf(*set) : std::vector<Entry>{};
  }

  // The texts of the comment blocks written since the mark, without their
  // five leading blanks.
  std::vector<std::string> commentsSinceMark() const {
    std::vector<std::string> out;
    for (const std::string& line : linesSinceMark()) {
      if (line.rfind("<", 0) == 0 || line == "<!--" || line == "     -->") continue;
      out.push_back(line.rfind("     ", 0) == 0 ? line.substr(5) : line);
    }
    return out;
  }

  // The call trace elements written since the mark, as "Function ClassName
  // attribute" (the attribute only where the element has one).
  std::vector<std::string> callsSinceMark() const {
    std::vector<std::string> out;
    for (const std::string& line : linesSinceMark()) {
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

  int calls(const std::string& operation) const {
    auto app = simserver::lastCreatedApplication();
    auto db = app ? app->lastDatabase() : nullptr;
    return db ? db->callCount(operation) : -1;
  }

  SimReader reader_;

 private:
  std::vector<std::string> linesSinceMark() const {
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

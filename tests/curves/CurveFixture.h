#pragma once
// A run of heat curves through the real reader and the stand-in server: the
// test gives the input curves, the calculated curves and any faults as JSON;
// every curve attribute the transfer reads is declared for "HcurveCalc", so an
// attribute a curve does not hold answers a missing value, not an error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "curves/HeatCurves.h"
#include "platform/AutomationError.h"
#include "platform/ClassRegistry.h"
#include "reader/ReaderFixture.h"
#include "simserver/SimServer.h"

namespace qxsim::testing {

using Json = nlohmann::ordered_json;

// Unit classes of the declared curve attributes, so units are seen to pass
// through; the others have none.
inline std::string CurveUnitOf(std::string_view attribute) {
  if (attribute == "Temperatures") return "TEMP";
  if (attribute == "EnthalpyTotal" || attribute == "EnthalpyLV") return "ENTH";
  if (attribute == "MWWetLV") return "MOLW";
  return "";
}

// Every attribute of the curve tables (both fraction spellings) declared as
// DOUBLE, "NumberOfPoints" as INTEGER.
inline Json CurveSchema() {
  Json calc = Json::object();
  calc["NumberOfPoints"] = "INTEGER";
  auto declare = [&](std::string_view attribute) {
    calc[std::string(attribute)] = Json::array({"DOUBLE", CurveUnitOf(attribute)});
  };
  for (const auto& row : kCurvePointRows) declare(row.attribute);
  for (const auto& row : kCurveSolidRows) declare(row.attribute);
  for (const auto& row : kCurveClosingPointRows) declare(row.attribute);
  declare(kFractionPairRow.attribute);
  declare(kFractionPairRowLevel0.attribute);
  for (const auto& row : kPhasePairRows) declare(row.attribute);
  return Json{{"HcurveIn", {{"StreamID", "STRING"}, {"UnitID", "STRING"}}}, {"HcurveCalc", calc}};
}

// A database document: input curves and calculated curves as JSON object
// texts, faults as the text of a "faults" member (or "").
inline std::string CurveRunJson(const std::string& inputCurves, const std::string& calculated,
                                const std::string& faults = "") {
  Json doc{{"schema", CurveSchema()},
           {"classes", {{"HcurveIn", Json::parse(inputCurves)},
                        {"HcurveCalc", Json::parse(calculated)}}}};
  if (!faults.empty()) doc["faults"] = Json::parse(faults);
  return doc.dump();
}

// "name|value|units|qualifier", so a whole result set compares exactly.
inline std::vector<std::string> Entries(const IResultSet& results) {
  std::vector<std::string> out;
  for (int32_t i = 1; i <= results.Count(); ++i) {
    const auto e = results.Item(i);
    out.push_back(e->Name() + "|" + e->Value() + "|" + e->Units() + "|" + e->Qualifier());
  }
  return out;
}

inline std::vector<std::string> EntryNames(const IResultSet& results) {
  std::vector<std::string> out;
  for (int32_t i = 1; i <= results.Count(); ++i) out.push_back(results.Item(i)->Name());
  return out;
}

class CurveRun : public ReaderFixture {
 public:
  void SetUp() override {
    ReaderFixture::SetUp();
    simserver::registerSimServer();
  }
  void TearDown() override {
    reader_.reset();
    ReaderFixture::TearDown();
  }

  // Opens the document as the run (closing any run open before).
  void Open(const std::string& json, const std::string& file = "run.prz") {
    reader_.reset();
    reader_ = std::make_unique<SimReader>();
    writeText(data_ + file, json);
    ASSERT_TRUE(reader_->OpenResultsFile(data_ + file, kKeyPath))
        << (messages_.empty() ? "" : messages_.back().text);
  }

  // GetHeatCurves into a fresh result set, as the stream and block requests
  // call it.
  std::shared_ptr<IBlockResultSet> Curves(const std::string& id, const std::string& kind) {
    auto results = createObjectAs<IBlockResultSet>(progid::kBlockResultSet);
    GetHeatCurves(*results, id, kind);
    return results;
  }

  // Log text written from now on.
  void MarkLog() { mark_ = readText(logPath()).size(); }
  std::string LogSinceMark() const { return readText(logPath()).substr(mark_); }

  std::unique_ptr<SimReader> reader_;
  size_t mark_ = 0;
};

}  // namespace qxsim::testing

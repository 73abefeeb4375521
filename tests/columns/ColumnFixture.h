#pragma once
// A column run through the real reader and the stand-in server: the test
// writes the classes (and trays, faults) of a small database; the fixture
// adds the run's components and declares every attribute the column
// transfer reads that the test leaves out, so an attribute a test does not
// hold answers a missing value rather than an unknown-attribute error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "support/Entries.h"
#include "../reader/ReaderFixture.h"
#include "blocks/ColumnTransfer.h"
#include "simserver/SimServer.h"

namespace qxsim::testing {

using Json = nlohmann::ordered_json;

inline const Entry* findEntry(const std::vector<Entry>& entries, const std::string& name) {
  for (const Entry& e : entries)
    if (e.name == name) return &e;
  return nullptr;
}

// Declares `attribute` of `cls` with `type` unless the document already
// declares it.
inline void declare(Json& doc, const std::string& cls, std::string_view attribute,
                    const char* type) {
  Json& decl = doc["schema"][cls];
  if (!decl.contains(attribute)) decl[std::string(attribute)] = type;
}

// Everything the column transfer reads, declared for both column classes,
// the temporary stream's bulk properties and the tray sizing object.
inline void declareColumnAttributes(Json& doc) {
  for (const char* cls : {"Column", "SideColumn"}) {
    for (const char* scalar : {"NumberOfUnits", "ColumnType", "TopTray", "BtmTray",
                               "NumberOfTrays", "NumberOfPumparounds"})
      declare(doc, cls, scalar, "INTEGER");
    declare(doc, cls, "TrayEffFact", "REAL");
    for (auto rows : {StageProfileRows(), PumparoundRows(), TrayCompositionRows()})
      for (const ColumnVectorRow& row : rows) declare(doc, cls, row.attribute, "DOUBLE");
  }
  for (std::string_view p : StagePropertyAttributes()) declare(doc, "SrBulkProp", p, "REAL");
  for (std::string_view a : TraySizingAttributes()) declare(doc, "TraySizRat", a, "DOUBLE");
}

// The run's component list, as the reader loads it.
inline void addComponents(Json& doc, const std::vector<std::string>& ids) {
  Json& in = doc["classes"]["CompIn"];
  in = Json::object();
  for (size_t i = 0; i < ids.size(); ++i) in[std::to_string(i + 1)] = Json::object();
  doc["classes"]["CompCalc"]["1"]["ComponentId"] = {{"type", "STRING"}, {"value", ids}};
}

class ColumnTest : public ReaderFixture {
 public:
  void SetUp() override {
    ReaderFixture::SetUp();
    simserver::registerSimServer();
  }

  // Opens `doc` (completed as above) as a recorded run, closing the run
  // opened before.
  void open(Json doc, const std::vector<std::string>& components = {"PROPANE", "NBUTANE"}) {
    if (reader_.IsActive()) reader_.CloseResultsFile();
    messages_.clear();
    addComponents(doc, components);
    declareColumnAttributes(doc);
    writeText(data_ + "run.prz", doc.dump(2));
    ASSERT_TRUE(reader_.OpenResultsFile(data_ + "run.prz", kKeyPath))
        << (messages_.empty() ? "" : messages_[0].text);
  }

  std::vector<Entry> blockResults(const std::string& id) {
    auto set = reader_.BlockResults(id, "", "");
    return set ? entriesOf(*set) : std::vector<Entry>{};
  }

  // The last opening of the log, cut into a replayable document.
  std::string lastOpening() const {
    const std::string log = readText(logPath());
    const size_t begin = log.rfind("<SimFile ");
    const std::string closing = "</SimFile>\r\n";
    const size_t end = log.find(closing, begin);
    if (begin == std::string::npos || end == std::string::npos) return "";
    return "<?xml version=\"1.0\"?>\r\n" + log.substr(begin, end + closing.size() - begin);
  }

  // Closes the recorded run and reads the block again from its trace alone;
  // what the replay showed in message boxes is in messages_.
  std::vector<Entry> replayedBlockResults(const std::string& id) {
    if (reader_.IsActive()) {
      EXPECT_TRUE(reader_.CloseResultsFile());
    }
    writeText(data_ + "replay.xml", lastOpening());
    messages_.clear();
    setVersion("DEBUG");
    SimReader replay;
    EXPECT_TRUE(replay.OpenResultsFile(data_ + "replay.xml", kKeyPath))
        << (messages_.empty() ? "" : messages_[0].text);
    EXPECT_TRUE(replay.DebugMode());
    auto set = replay.BlockResults(id, "", "");
    return set ? entriesOf(*set) : std::vector<Entry>{};
  }

  // How often the stand-in database was asked for an operation.
  int serverCalls(const std::string& operation) const {
    auto app = simserver::lastCreatedApplication();
    auto db = app ? app->lastDatabase() : nullptr;
    return db ? db->callCount(operation) : -1;
  }

  // The log written from here on (see logSinceMark).
  void markLog() { mark_ = readText(logPath()).size(); }
  std::string logSinceMark() const { return readText(logPath()).substr(mark_); }

  std::vector<std::string> messageTexts() const {
    std::vector<std::string> out;
    for (const Message& m : messages_) out.push_back(m.text);
    return out;
  }

  SimReader reader_;
  size_t mark_ = 0;
};

}  // namespace qxsim::testing

// The attribute writers over the recording wrappers and the stand-in
// server: the object calls land in the trace in the writer's order, and each
// failure path shows its error block and renewed activation there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../reader/ReaderFixture.h"
#include "simaccess/SimObject.h"
#include "simserver/SimServer.h"
#include "transfer/AttributeWriters.h"

namespace qxsim::testing {
namespace {

using ::testing::ElementsAre;

// Work is the fault-free case and the only attribute whose schema names a unit. Reading Head fails
// outright, while VapMoleRate yields its value and fails only when its unit is asked for. PumpTag
// holds the same id P1, so an activation under that class name finds an object too.
constexpr const char* kPump = R"({
  "schema": {"Pump": {"Work": ["DOUBLE", "POWR"], "VapMoleRate": "DOUBLE", "Head": "DOUBLE"}},
  "classes": {"Pump": {"P1": {"Work": 12.5, "VapMoleRate": 3.25, "Head": 40.0}},
              "PumpTag": {"P1": {}}},
  "faults": {"object": [
    {"call": "GetAttribute", "class": "Pump", "id": "P1", "attribute": "Head"},
    {"call": "GetAttributeUOM", "class": "Pump", "id": "P1", "attribute": "VapMoleRate",
     "description": "no unit today"}]}
})";

// Each test calls the writer once on object_ and then compares what the log gained after mark_
// with what results_ holds. The writer may replace object_ during the call, so tests inspect it
// again afterwards.
class WritersOverTrace : public ReaderFixture {
 public:
  void SetUp() override {
    ReaderFixture::SetUp();
    simserver::registerSimServer();
    writeText(data_ + "run.prz", kPump);
    ASSERT_TRUE(reader_.OpenResultsFile(data_ + "run.prz", kKeyPath))
        << (messages_.empty() ? "" : messages_[0].text);
    Context().currentObjectId = "P1";
    object_ = reader_.Database()->ActivateObject("Pump", "P1");
    ASSERT_NE(object_, nullptr);
    results_ = createObjectAs<IBlockResultSet>(progid::kBlockResultSet);
    // Taken last, so the lines logged by opening the run and by the first activation stay out of
    // every expected list.
    mark_ = readText(logPath()).size();
  }

  // Log lines written since the mark: trace elements shortened to
  // "Function ClassName", comment blocks to their text.
  std::vector<std::string> linesSinceMark() {
    // The mark is a byte offset into the log, so the file is read afresh and cut there.
    const std::string log = readText(logPath()).substr(mark_);
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < log.size()) {
      const size_t eol = log.find("\r\n", pos);
      const std::string line = log.substr(pos, eol - pos);
      pos = eol + 2;
      if (line == "<!--" || line == "     -->") continue;
      if (line.rfind("<Database", 0) == 0 || line.rfind("<Object", 0) == 0) {
        // The key ends with the opening quote, so for ClassName="Pump" b lands on the P and the
        // copy stops before the closing quote, giving Pump.
        auto attr = [&](const char* name) {
          const std::string key = std::string(name) + "=\"";
          const size_t b = line.find(key) + key.size();
          return line.substr(b, line.find('"', b) - b);
        };
        out.push_back(attr("Function") + " " + attr("ClassName"));
      } else {
        out.push_back(trimBlanks(line));
      }
    }
    return out;
  }

  SimReader reader_;
  SimObjectRef object_;
  std::shared_ptr<IBlockResultSet> results_;
  size_t mark_ = 0;
};

TEST_F(WritersOverTrace, PresentValueIsTracedInTheWritersOrder) {
  const Variant v = WriteScalarAttribute(*results_, "Work", object_, "Pump");
  EXPECT_EQ(v.toDouble(), 12.5);
  EXPECT_THAT(linesSinceMark(),
              ElementsAre("GetAttributeDataType Pump", "Status Pump", "GetAttribute Pump",
                          "GetAttributeUOM Pump", "WriteScalarAttribute Pump::Work = 12.5 (POWR)",
                          "WriteScalarAttribute - after StringizeValue...",
                          "WriteScalarAttribute - set dbname", "Status Pump"));
  // The result set counts from 1, so its single entry is Item(1).
  ASSERT_EQ(results_->Count(), 1);
  EXPECT_EQ(results_->Item(1)->Value(), "12.5");
  EXPECT_EQ(results_->Item(1)->Units(), "POWR");
}

TEST_F(WritersOverTrace, ServerFailureOnGetAttributeIsReportedByTheObjectItself) {
  // Holding a second reference keeps the first object alive, so a newly activated one could not
  // share its address and pass the comparison below.
  auto before = std::dynamic_pointer_cast<SimObject>(object_);
  WriteScalarAttribute(*results_, "Head", object_, "Pump");
  EXPECT_EQ(object_, before);  // the writer keeps its object
  // No GetAttributeUOM appears: the failed read leaves an empty value, which the writer logs as
  // EMPTY without asking for a unit or adding an entry.
  EXPECT_THAT(linesSinceMark(),
              ElementsAre("GetAttributeDataType Pump", "Status Pump", "GetAttribute Pump",
                          "Error: The attribute (Head) for object P1 defined on PUMP can not be "
                          "accessed",
                          "ActivateObject Pump", "WriteScalarAttribute: Pump::Head is EMPTY (DOUBLE)",
                          "Status Pump"));
  EXPECT_EQ(results_->Count(), 0);
}

TEST_F(WritersOverTrace, WriterFailureActivatesAgainUnderTheLogTag) {
  // The object is a Pump but the tag passed is PumpTag, so the trace tells which of the two names
  // each step uses.
  WriteScalarAttribute(*results_, "VapMoleRate", object_, "PumpTag");
  auto now = std::dynamic_pointer_cast<SimObject>(object_);
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->ClassName(), "PumpTag");
  // Calls before the failure carry the class Pump; the closing Status goes to the replacement
  // object and so shows PumpTag.
  EXPECT_THAT(linesSinceMark(),
              ElementsAre("GetAttributeDataType Pump", "Status Pump", "GetAttribute Pump",
                          "GetAttributeUOM Pump",
                          "Error: The attribute (VapMoleRate) for object P1 defined on PUMPTAG can "
                          "not be accessed",
                          "ActivateObject PumpTag", "Status PumpTag"));
  // The value 3.25 had already been read when the unit was refused, yet no entry is written for
  // it.
  EXPECT_EQ(results_->Count(), 0);
}

}  // namespace
}  // namespace qxsim::testing

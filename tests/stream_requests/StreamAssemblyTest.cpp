// The assembly of a stream request: which classes are looked for and in
// what order, the two-liquid decision, the calculation of missing
// properties, the liquid totals, and the listing of the result set.
#include <algorithm>
#include <optional>

#include "StreamFixture.h"
#include "platform/AutomationError.h"
#include "platform/ClassRegistry.h"
#include "platform/Files.h"
#include "streams/Stream.h"
#include "streams/StreamListing.h"

namespace qxsim::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;

// Adds nothing to the stream fixture but a suite name. Each TEST_F gets a fresh object, so the
// reader and the log mark start anew per test, while the rows of a table inside one test share
// them. That is why the loops below close the run after each row and the next row opens its own.
class StreamAssembly : public StreamFixture {};

// S9 is in none of the run's classes. The request still returns a set, an empty one. ElementsAre
// fixes the whole log: all six classes are checked, in this order, a miss does not stop the later
// checks, and the listing consists of its heading alone.
TEST_F(StreamAssembly, AStreamWithoutAnyClassStillGetsAResultSet) {
  Open(BaseRun());
  auto set = reader_.StreamResults("S9");
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->Count(), 0);
  EXPECT_THAT(CommentsSinceMark(),
              ElementsAre(" GetStreamResults for S9", "ClassHasResults: StreamIn(S9) = False",
                          "ClassHasResults: Stream(S9) = False",
                          "ClassHasResults: SrBulkProp(S9) = False",
                          "ClassHasResults: SrDecProp(S9) = False",
                          "ClassHasResults: SrRefProp(S9) = False",
                          "ClassHasResults: StreamCalc(S9) = False",
                          " Results for Stream S9 <<<"));
}

// Which thermodynamic method decides, and how its name is matched.
TEST_F(StreamAssembly, TwoLiquidMethodDecidesPhaseModeFour) {
  struct Row {
    const char* name;
    std::optional<std::string> streamMethod;  // none: the stream has no "Stream" object
    std::string defaultMethod;
    bool twoLiquid;
  };
  const Row rows[] = {
      {"own method with two-liquid data", "NRTL01", "SRK01", true},
      {"empty method takes the default's flag", "", "NRTL01", true},
      {"empty method, default without", "", "SRK01", false},
      {"own method wins over the default", "SRK01", "NRTL01", false},
      {"name differing in case only matches nothing", "nrtl01", "NRTL01", false},
      {"no Stream object: the default decides", std::nullopt, "NRTL01", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    json run = BaseRun();
    run["classes"]["ThermoSet"] = {{"SRK01", {{"KvalLLEDataFlg", 0}}},
                                   {"NRTL01", {{"KvalLLEDataFlg", 1}}}};
    run["classes"]["ThermoGlob"] = {{"1", {{"DfltMethCal", row.defaultMethod}}}};
    if (row.streamMethod) run["classes"]["Stream"]["S1"]["StreamThermoMethod"] = *row.streamMethod;
    else run["classes"]["Stream"].erase("S1");
    Open(run);

    const std::vector<Entry> got = Results("S1");
    const StreamState& s = Context().stream;
    if (row.twoLiquid) {
      EXPECT_TRUE(s.UnderTwoLiquidMethod());
      EXPECT_EQ(s.liquidPrefix, "Liq");
      EXPECT_TRUE(HasEntry(got, "LiqEnthalpy"));
    } else {
      EXPECT_FALSE(s.UnderTwoLiquidMethod());
    }
    // Under a two-liquid method the phase fractions are neither read nor written.
    const bool fractionsRead = row.streamMethod && !row.twoLiquid;
    EXPECT_EQ(HasEntry(got, "LiquidFraction"), fractionsRead);
    if (row.streamMethod && row.twoLiquid) {
      EXPECT_THAT(CallsSinceMark(), Not(Contains("GetAttribute Stream LiquidFraction")));
    }
    reader_.CloseResultsFile();
  }
}

// A bulk-property object alone: no phases decided, so the liquid is named by
// whatever prefix the request holds, and nothing is left over from the
// stream asked for before.
TEST_F(StreamAssembly, BulkPropertiesWithoutStreamObject) {
  struct Row {
    const char* name;
    std::string defaultMethod;
    // The text form tells the two sources apart: a zero row reads "0.0", while a computed total of
    // zero reads " 0" with a leading blank. LiqMoleRate is " 0" under the two-liquid default
    // although the bulk object holds 4, because mode 4 keeps both liquid rates at 0.
    std::vector<Entry> liquid;  // the first liquid entry and the liquid totals
  };
  const Row rows[] = {
      {"no method: mode 0, bare zero names", "SRK01", {{"Enthalpy", "0.0", "", ""}}},
      {"two-liquid default: mode 4, liquid rows and totals under Liq",
       "NRTL01",
       {{"LiqEnthalpy", "-5000", "", ""},
        {"LiqMassRate", " 0", "", ""},
        {"LiqMoleRate", " 0", "", ""},
        {"LiqVolumeRate", " 0", "", ""},
        {"LiqStdVolRate", " 0", "", ""}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    json run = BaseRun();
    run["classes"]["ThermoSet"] = {{"SRK01", {{"KvalLLEDataFlg", 0}}},
                                   {"NRTL01", {{"KvalLLEDataFlg", 1}}}};
    run["classes"]["ThermoGlob"] = {{"1", {{"DfltMethCal", row.defaultMethod}}}};
    // S2 gets a full copy of S1's bulk properties but no StreamIn, Stream or StreamCalc object.
    // Its liquid values are therefore present, and a "0.0" in mode 0 comes from the undecided
    // phase.
    run["classes"]["SrBulkProp"]["S2"] = run["classes"]["SrBulkProp"]["S1"];
    Open(run);
    Results("S1");  // phase mode 1, prefix "L1" (or 4 under the two-liquid default)

    const std::vector<Entry> got = Results("S2");
    // Would appear if the prefix "L1" from S1's request were still in the state.
    EXPECT_FALSE(HasEntry(got, "L1MoleRate"));
    EXPECT_FALSE(HasEntry(got, "TotalComposition"));
    for (const Entry& e : row.liquid) EXPECT_EQ(EntryNamed(got, e.name), e);
    if (row.defaultMethod == "SRK01") {
      EXPECT_EQ(Context().stream.phaseMode, 0);
      EXPECT_EQ(Context().stream.liquidPrefix, "");
      EXPECT_FALSE(HasEntry(got, "LiqEnthalpy"));
      // The zero row only: mode 0 gets no liquid totals.
      const std::vector<std::string> names = namesOf(got);
      // With an empty prefix the mass rate of the liquid totals would also be called "MassRate",
      // so a second entry of that name would mean the totals had been written too.
      EXPECT_EQ(std::count(names.begin(), names.end(), "MassRate"), 1);
      EXPECT_EQ(EntryNamed(got, "MassRate").value, "0.0");
      EXPECT_EQ(EntryNamed(got, "SurfTension").value, "0.0");
    }
    EXPECT_EQ(Context().stream.totalMolarRate, 0) << "reset at the start of the request";
    reader_.CloseResultsFile();
  }
}

// The liquid totals from the stored state, whatever transfer stored it.
TEST_F(StreamAssembly, LiquidTotalsByPhaseMode) {
  struct Row {
    const char* name;
    StreamState state;
    std::vector<Entry> expected;
  };
  // Both rates are molar. Fields not set here keep the defaults of StreamState.
  auto state = [](int16_t mode, const char* prefix, double first, double second, double mw,
                  double density, double stdDensity) {
    StreamState s;
    s.phaseMode = mode;
    s.liquidPrefix = prefix;
    s.firstLiquidRate = first;
    s.secondLiquidRate = second;
    s.liquidMolWeight = mw;
    s.liquidActualDensity = density;
    s.liquidStandardDensity = stdDensity;
    return s;
  };
  // Mass rate is (first + second) * molecular weight, and each volume rate is that mass over its
  // density. Mode 1 gives 4 * 50 = 200, then 200 / 500 = 0.4 and 200 / 400 = 0.5. Mode 3 gives (1
  // + 3) * 20 = 80 and 80 / 800 = 0.1. A density of 0 drops its volume row instead of being
  // divided by.
  const Row rows[] = {
      {"mode 0 writes nothing", state(0, "Liq", 4, 3, 50, 500, 400), {}},
      {"mode 1: the mole rate came from the bulk properties",
       state(1, "L1", 4, 0, 50, 500, 400),
       {{"L1MassRate", " 200", "", ""}, {"L1VolumeRate", " 0.4", "", ""},
        {"L1StdVolRate", " 0.5", "", ""}}},
      {"mode 2 from the decanted-water rate, no standard density",
       state(2, "L2", 0, 3, 18, 900, 0),
       {{"L2MassRate", " 54", "", ""}, {"L2VolumeRate", " 0.06", "", ""}}},
      {"mode 3 adds both rates and writes the mole rate, no actual density",
       state(3, "Liq", 1, 3, 20, 0, 800),
       {{"LiqMassRate", " 80", "", ""}, {"LiqMoleRate", " 4", "", ""},
        {"LiqStdVolRate", " 0.1", "", ""}}},
      {"mode 4 keeps both rates at 0",
       state(4, "Liq", 0, 0, 20, 500, 400),
       {{"LiqMassRate", " 0", "", ""}, {"LiqMoleRate", " 0", "", ""},
        {"LiqVolumeRate", " 0", "", ""}, {"LiqStdVolRate", " 0", "", ""}}},
  };
  Open(BaseRun());
  // WriteLiquidRates is called directly here, without the stream request around it, so the test
  // names the current stream itself.
  Context().currentObjectId = "S1";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new set per row, since the comparison below covers the full contents and their order.
    auto set = createObjectAs<IStreamResultSet>(progid::kStreamResultSet);
    SimObjectRef object;
    Mark();
    WriteLiquidRates("S1", object, *set, row.state);
    EXPECT_THAT(entriesOf(*set), ElementsAreArray(row.expected));
    // The StreamCalc object is only activated and handed back.
    EXPECT_NE(object, nullptr);
    // Expected for every row, so the class check takes place in mode 0 too, where no total is
    // written.
    EXPECT_THAT(CommentsSinceMark(), Contains("ClassHasResults: StreamCalc(S1) = True"));
  }
  Mark();
  auto set = createObjectAs<IStreamResultSet>(progid::kStreamResultSet);
  SimObjectRef object;
  WriteLiquidRates("S1", object, *set, rows[1].state);
  // The write is the first line logged, ahead of the StreamCalc check, so the totals do not depend
  // on that object. The second blank before 200 belongs to the value.
  EXPECT_EQ(CommentsSinceMark().front(), "WriteCalcAttribute: ::L1MassRate =  200")
      << "the log tag is empty";
}

// When the simulator is asked to calculate the stream's properties, and what
// happens when it fails.
TEST_F(StreamAssembly, PropertiesAreCalculatedOnlyWhenTheBulkDensityIsMissing) {
  struct Row {
    const char* name;
    std::optional<double> density;  // none: the stream has no SrBulkProp object
    json faults;
    // Counts failed attempts as well: a failure followed by a working retry makes 2.
    int calculations;
    bool raises;
  };
  const json none = json::object();
  // "times" is how often the fault strikes. One failure is absorbed by the retry, two use it up
  // and the error reaches the caller.
  const json failOnce = {{"database", {{{"call", "CalculateStreamProps"}, {"times", 1}}}}};
  const json failTwice = {{"database", {{{"call", "CalculateStreamProps"}, {"times", 2}}}}};
  // The calculation fails just once here, as in failOnce, yet the request raises: after the failed
  // activation there is no second attempt. The density of 50 is never seen, so a calculation is
  // asked for all the same.
  const json activationRaises = {
      {"database",
       {{{"call", "ActivateObject"}, {"class", "SrBulkProp"}, {"times", 1}},
        {{"call", "CalculateStreamProps"}, {"times", 1}}}}};
  const Row rows[] = {
      {"density present", 50, none, 0, false},
      {"density 0", 0, none, 1, false},
      {"density missing", -1e35, none, 1, false},
      {"no bulk-property object", std::nullopt, none, 1, false},
      {"calculation fails once, the retry works", 0, failOnce, 2, false},
      {"calculation fails twice", 0, failTwice, 2, true},
      {"after a failed check a failing calculation is not retried", 50, activationRaises, 1, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    json run = BaseRun();
    if (row.density) run["classes"]["SrBulkProp"]["S1"]["BulkDensityAct"] = *row.density;
    else run["classes"]["SrBulkProp"].erase("S1");
    // What the calculation stores for S1. It differs from the 50 of the base run, so the value in
    // the result set shows whether the density was read again afterwards.
    run["calculated"] = {{"S1", {{"SrBulkProp", {{"BulkDensityAct", 612.5}}}}}};
    if (!row.faults.empty()) run["faults"] = row.faults;
    Open(run);
    if (row.raises) {
      EXPECT_THROW(reader_.StreamResults("S1"), AutomationError);
    } else {
      const std::vector<Entry> got = Results("S1");
      const std::string expected = row.calculations > 0 ? "612.5" : "50";
      EXPECT_EQ(EntryNamed(got, "BulkDensityAct").value, expected);
    }
    // Checked for the raising rows too, where 2 proves that there is exactly one retry.
    EXPECT_EQ(Calls("CalculateStreamProps"), row.calculations);
    reader_.CloseResultsFile();
  }
}

// Add takes name, value, units and qualifier. The listing puts the qualifier in parentheses after
// the name only when there is one, whereas the parentheses for the units stay even when empty.
TEST_F(StreamAssembly, ListingShowsQualifierAndEmptyUnits) {
  Open(BaseRun());
  auto set = createObjectAs<IStreamResultSet>(progid::kStreamResultSet);
  set->Add("StreamName", "FEED");
  set->Add("Temperature", "300", "TEMP");
  set->Add("TotalComposition", "0.5", "", "METHANE");
  set->Add("CompBulkRefName", "METHANE", "!RefName", "METHANE");
  Mark();
  ListStreamResults("S1", *set);
  EXPECT_THAT(CommentsSinceMark(),
              ElementsAre(" Results for Stream S1 <<<", "    StreamName = FEED()",
                          "    Temperature = 300(TEMP)", "    TotalComposition(METHANE) = 0.5()",
                          "    CompBulkRefName(METHANE) = METHANE(!RefName)"));
}

// More entries than a 16-bit counter holds are all listed.
TEST_F(StreamAssembly, ListingHasNoSixteenBitLimit) {
  Open(BaseRun());
  auto set = createObjectAs<IStreamResultSet>(progid::kStreamResultSet);
  // 32770 entries, three past the largest signed 16-bit value, so a counter of that width would
  // overflow before the end.
  constexpr int32_t kEntries = 32767 + 3;
  for (int32_t i = 1; i <= kEntries; ++i) set->Add("E" + std::to_string(i), "1");
  Mark();
  {
    // Confined to this block, so the batch has ended before the log is read back.
    AppendBatch batch;
    EXPECT_NO_THROW(ListStreamResults("S1", *set));
  }
  const std::vector<std::string> log = CommentsSinceMark();
  // One line per entry plus the heading. Being an ASSERT, it also keeps back() from running on an
  // empty log.
  ASSERT_EQ(log.size(), static_cast<size_t>(kEntries) + 1);
  EXPECT_EQ(log.back(), "    E32770 = 1()");
}

}  // namespace
}  // namespace qxsim::testing

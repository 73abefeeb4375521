// The example flowsheet shipped in examples/sample.prz: it opens, holds the
// classes the reader asks for, and is consistent enough that a whole dump
// of it shows values rather than access errors.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "platform/Variant.h"
#include "simserver/SimServer.h"

namespace qxsim::simserver {
namespace {

// The stem carries no extension because OpenDatabase adds it. Building it from the source folder
// makes the tests independent of the working directory.
const std::string kStem = std::string(QXSIM_SOURCE_DIR) + "/examples/sample";

// The declared data type decides which marker means "no value". The numeric limits are compared
// with <=, so a real of -2E+38 is missing while 0 or -40 is a value.
bool isMissing(const Variant& v, const std::string& dataType) {
  // Emptiness is tested first, before any conversion to a number or text is tried.
  if (v.isEmpty()) return true;
  const std::string t = toUpperAscii(dataType);
  if (t == "INTEGER") return v.toDouble() <= -2111111111.0;
  if (t == "REAL" || t == "DOUBLE") return v.toDouble() <= -1E+35;
  if (t == "STRING") return v.toText().empty();
  // A type outside these four counts as missing, so an unexpected declaration makes expectValues
  // fail instead of passing unnoticed.
  return true;
}

// The sample is opened once and shared by all tests of the suite. Whatever a test calculates or
// creates in the database is therefore done to the same object the later tests read. The helpers
// record failures themselves, so the tests can pass long lists of names.
class Sample : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    app = std::make_shared<StandInApplication>("SimDbs.Database.102");
    // Initialize has to come before OpenDatabase, which otherwise returns null.
    app->Initialize(kStem + ".prz", kStem + ".prz", "");
    // The result is not checked here. SetUp does that before each test, and its fatal failure
    // keeps the test body from running on a null database.
    db = app->OpenDatabase(kStem);
  }
  static void TearDownTestSuite() {
    db.reset();
    app.reset();
  }
  void SetUp() override { ASSERT_NE(db, nullptr) << "examples/sample.prz did not open"; }

  // The failure is recorded with ADD_FAILURE because the fatal macros return nothing and cannot be
  // used in a function with a result. The caller still receives the null pointer.
  static std::shared_ptr<ISimObject> object(const std::string& cls, const std::string& id) {
    auto o = db->ActivateObject(cls, id);
    if (!o) ADD_FAILURE() << "no " << cls << " \"" << id << "\"";
    return o;
  }
  // Names come back in index order, from 0 to count - 1, and a class without objects gives an
  // empty list. The component checks rely on this order.
  static std::vector<std::string> ids(const std::string& cls) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < db->GetObjectCount(cls); ++i) out.push_back(db->GetObjectNames(cls, i));
    return out;
  }
  // Every listed attribute is known to the object and holds a value.
  static void expectValues(ISimObject& o, const std::string& where, const std::vector<std::string>& names) {
    for (const std::string& n : names) {
      SCOPED_TRACE(where + "." + n);
      std::string type;
      // A fatal failure leaves only this helper, so the names after the first unknown one are
      // skipped while the calling test goes on.
      ASSERT_NO_THROW(type = o.GetAttributeDataType(n));
      ASSERT_NO_THROW(o.GetAttributeUOM(n));
      // The type just read selects the marker to compare with, which is why it is asked for before
      // the value.
      EXPECT_FALSE(isMissing(o.GetAttribute(n), type));
    }
  }
  // Every listed attribute is known (a value or the missing marker).
  static void expectKnown(ISimObject& o, const std::string& where, const std::vector<std::string>& names) {
    for (const std::string& n : names) {
      SCOPED_TRACE(where + "." + n);
      // Only the declaration is asked for, so an attribute that holds the missing marker passes
      // here but would fail in expectValues.
      EXPECT_NO_THROW(o.GetAttributeDataType(n));
    }
  }

  static std::shared_ptr<StandInApplication> app;
  static std::shared_ptr<ISimDatabase> db;
};
std::shared_ptr<StandInApplication> Sample::app;
std::shared_ptr<ISimDatabase> Sample::db;

TEST_F(Sample, OpensWithoutInjectedFaults) { EXPECT_EQ(app->Status(), 0); }

TEST_F(Sample, HasARunTitle) {
  ASSERT_EQ(db->GetObjectCount("Title"), 1);
  auto title = object("Title", db->GetObjectNames("Title", 0));
  ASSERT_NE(title, nullptr);
  expectValues(*title, "Title", {"InProject", "InDesc1", "InDate"});
}

TEST_F(Sample, ComponentsAgreeBetweenInputAndCalculatedProperties) {
  const auto comps = ids("CompIn");
  ASSERT_GE(comps.size(), 4u);
  ASSERT_LE(comps.size(), 6u);
  auto calc = object("CompCalc", "1");
  ASSERT_NE(calc, nullptr);
  // Element i of every calculated array belongs to component i of the input list, so the lengths
  // must agree before elements are paired.
  ASSERT_EQ(calc->UnitCount("ComponentId"), static_cast<int16_t>(comps.size()));
  for (size_t i = 0; i < comps.size(); ++i) {
    auto in = object("CompIn", comps[i]);
    ASSERT_NE(in, nullptr);
    expectValues(*in, "CompIn " + comps[i], {"ComponentNameIn", "ComponentLibIdIn"});
    // The host asks for a component by the name it was listed with.
    EXPECT_EQ(trimBlanks(calc->GetAttribute("ComponentId", Variant(static_cast<int32_t>(i))).toText()),
              trimBlanks(in->GetAttribute("ComponentNameIn").toText()));
  }

  const char* const properties[] = {
      "MolWeight", "SpecGravity", "NormBoilPt", "NormMeltPt", "AcenFactor", "CritTemp", "CritPress",
      "CritVol", "CritCompress", "WatsonK", "LiqMolVol", "HeatFusionAtNMP", "HeatVapAtNBP",
      "StdHeatForm", "StdFreeEnForm", "SolParam", "RackettParam", "CarbonNum", "HydrogenDef",
      "DipoleMoment", "RadGyration", "HeatCombus", "TripPtPress", "TripPtTemp", "GrossHeatValue",
      "LowerHeatValue", "VapEntropyDepNBP", "LibEntrVapNBP", "VaporEnthDepNBP", "LibEnthVapNBP",
      "LibLiqEnthNbpNmp", "VDWaalsArea", "VDWaalsVol", "EtaParam", "WTParam", "PAVAParam",
      "SrkMFactor", "PrMFactor"};
  // The count runs over all properties and components together. With four components that is 38 ×
  // 4 = 152 values, of which one or two must be missing.
  int missing = 0;
  for (const char* p : properties) {
    SCOPED_TRACE(p);
    // This has to be fatal, because the loop below reads one element per component.
    ASSERT_EQ(calc->UnitCount(p), static_cast<int16_t>(comps.size()));
    const std::string type = calc->GetAttributeDataType(p);
    for (size_t i = 0; i < comps.size(); ++i)
      missing += isMissing(calc->GetAttribute(p, Variant(static_cast<int32_t>(i))), type) ? 1 : 0;
  }
  EXPECT_GE(missing, 1) << "a value the simulator could not give shows the missing path";
  EXPECT_LE(missing, 2);
  // The missing values allowed above must not include the molecular weight of the first component.
  EXPECT_FALSE(isMissing(calc->GetAttribute("MolWeight", Variant(int32_t{0})), "DOUBLE"));
}

TEST_F(Sample, ThermodynamicSetsOneWithTwoLiquidData) {
  const auto sets = ids("ThermoSet");
  ASSERT_EQ(sets.size(), 2u);
  int lle = 0;
  // The comparison is evaluated before the addition, so each set adds 1 or 0 and the sum counts
  // the sets whose flag is 1.
  for (const auto& s : sets) lle += object("ThermoSet", s)->GetAttribute("KvalLLEDataFlg").toInt32() == 1;
  EXPECT_EQ(lle, 1);
  ASSERT_GE(db->GetObjectCount("ThermoGlob"), 1);
  const std::string method = object("ThermoGlob", db->GetObjectNames("ThermoGlob", 0))
                                 ->GetAttribute("DfltMethCal").toText();
  // The default method is stored as text and must be the name of one of the two sets, or the
  // reference would lead nowhere.
  EXPECT_NE(std::find(sets.begin(), sets.end(), method), sets.end()) << method;
}

// The name of a calculated curve is the only link back to its input, so the test takes the name
// apart and follows each piece: the input curve, the member number, and the stream or block found
// there.
TEST_F(Sample, EveryCalculatedCurveBelongsToAnInputCurve) {
  const auto in = ids("HcurveIn");
  const auto calc = ids("HcurveCalc");
  ASSERT_FALSE(in.empty());
  ASSERT_FALSE(calc.empty());
  const char* const blockClasses[] = {"Flash", "Pump", "Valve", "Mixer", "Splitter", "Pipe", "Expander",
                                      "Compressor", "Hx", "LngHx", "HxRig", "Column", "SideColumn", "Plug",
                                      "ConReactor", "EquReactor", "Gibbs"};
  for (const std::string& name : calc) {
    SCOPED_TRACE(name);
    // "input.object(member)": the member of the input curve that names the object.
    const std::string input = name.substr(0, name.find('.'));
    ASSERT_NE(std::find(in.begin(), in.end(), input), in.end()) << input;
    const auto dot = name.find('.');
    // The search runs from the end, so an object name that itself contains a parenthesis is still
    // split at the last one.
    const auto open = name.rfind('(');
    ASSERT_NE(open, std::string::npos);
    // For "HC1.S5(0)" the dot is at 3 and the parenthesis at 6, so the object is the 6 - 3 - 1 = 2
    // characters from position 4, "S5".
    const std::string objectId = name.substr(dot + 1, open - dot - 1);
    // stoi stops at the closing parenthesis, so "0)" reads as 0. The number is used directly as a
    // zero-based index below.
    const int member = std::stoi(name.substr(open + 1));
    auto curveIn = object("HcurveIn", input);
    // The length is compared first, so a member beyond the end of the list is never read. Blanks
    // are trimmed because the stored names may be padded.
    const bool isStream = curveIn->UnitCount("StreamID") > member &&
                          trimBlanks(curveIn->GetAttribute("StreamID", Variant(int32_t{member})).toText()) == objectId;
    const bool isBlock = curveIn->UnitCount("UnitID") > member &&
                         trimBlanks(curveIn->GetAttribute("UnitID", Variant(int32_t{member})).toText()) == objectId;
    ASSERT_TRUE(isStream || isBlock) << "member " << member << " of " << input << " does not name " << objectId;
    if (isStream) {
      EXPECT_TRUE(db->ObjectExists("Stream", objectId)) << objectId;
    } else {
      bool exists = false;
      // The curve gives the name of its block but not the class, so each block class is tried in
      // turn.
      for (const char* cls : blockClasses) exists = exists || db->ObjectExists(cls, objectId);
      EXPECT_TRUE(exists) << objectId;
    }

    auto curve = object("HcurveCalc", name);
    const int16_t points = curve->GetAttribute("NumberOfPoints").toInt16();
    // A curve needs at least two points, and this count is the base for all the array lengths
    // checked next.
    ASSERT_GT(points, 1);
    for (const char* v : {"Temperatures", "Pressures", "EnthalpyTotal", "FractionSolid"})
      EXPECT_EQ(curve->UnitCount(v), points) << v;
    // These arrays hold two values for each point, so a curve of 10 points needs 20.
    for (const char* v : {"FractionLV", "FactionLV", "MWWetLV"})
      EXPECT_EQ(curve->UnitCount(v), 2 * points) << v;
    expectKnown(*curve, name,
                {"EnthalpyWater", "FractionWater", "Compressibility", "FractionDry", "IdealGasCP",
                 "SurfaceTensionDry", "SurfaceTensionWet", "CompositionLiquid", "CompositionVapor",
                 "ActivityCoeff", "VaporPressure", "FugacityVaporComp", "PoyntingCorrection",
                 "FugacityCoeffVapor", "MWDissolvedLiquid", "DensitySolid", "EnthalpySolid",
                 "SpecificHeatSolid", "VolFractionSolid", "MWSolid", "LatentHeat", "EnthalpyLV", "EntropyLV",
                 "MWDryLV", "SpGrDryLV", "SpGrWetLV", "DensityDryLV", "DensityWetLV", "SpecificHeatLV",
                 "ViscosityDryLV", "ThermCondDryLV", "ViscosityWetLV", "ThermCondWetLV", "CriticalTempLV",
                 "CriticalPresLV", "CriticalCompressLV", "AcenFactorDryLV", "AcenFactorWetLV",
                 "APIGravityLV", "UOPKLV", "AvgBoilingPtLV"});
  }
}

TEST_F(Sample, StreamsHoldWhatTheStreamTransferReads) {
  const auto streams = ids("Stream");
  ASSERT_GE(streams.size(), 6u);
  ASSERT_LE(streams.size(), 40u);
  const int16_t components = db->GetObjectCount("CompIn");
  for (const std::string& s : streams) {
    SCOPED_TRACE(s);
    // The input data of a stream are kept in another class under the same name as its results.
    expectValues(*object("StreamIn", s), "StreamIn", {"StreamName"});
    auto stream = object("Stream", s);
    expectValues(*stream, "Stream",
                 {"Temperature", "Pressure", "TotalMolarRate", "VaporFraction", "LiquidFraction",
                  "WaterFraction", "InertWeightRate", "SolidFraction", "TotalMolarEnthalpy",
                  "TotalMolarEntropy"});
    expectKnown(*stream, "Stream", {"StreamThermoMethod", "VaporComposition", "LiquidComposition"});
    double sum = 0;
    // The composition must have one entry per component, or the loop would read past its end or
    // the sum would leave some out.
    ASSERT_EQ(stream->UnitCount("TotalComposition"), components);
    for (int32_t i = 0; i < components; ++i) sum += stream->GetAttribute("TotalComposition", Variant(i)).toDouble();
    // The fractions are rounded, so the sum may differ slightly from one: 0.9995 passes and 0.998
    // does not.
    EXPECT_NEAR(sum, 1.0, 1e-3);

    // Properties are there once calculated (some streams need the calculation).
    db->CalculateStreamProps(s);
    auto bulk = object("SrBulkProp", s);
    // Requiring more than 0 rejects a density that was not calculated as well as the missing
    // marker, which is a large negative number.
    EXPECT_GT(bulk->GetAttribute("BulkDensityAct").toDouble(), 0.0);
    expectKnown(*bulk, "SrBulkProp",
                {"BulkMwOfPhase", "BulkAccenFactor", "BulkCritTemp", "BulkCritPres", "BulkCritVolume",
                 "BulkDensityStd", "BulkThermalCond", "BulkNBPMole", "BulkNBPWt", "BulkNBPVol",
                 "BulkUOPKvalue", "BulkTrueVapPres", "BulkReidVapPresN", "BulkReidVapPresC",
                 "BulkReidVapPres3", "BulkReidVapPres4", "BulkReidVapPres5", "BulkReidVapPres6",
                 "BulkReidVapPres7", "BulkGrossHeatValue", "BulkLowerHeatValue", "BulkWobbeIndex",
                 "BulkC2Plus", "BulkC3Plus", "BulkCV", "BulkCP", "BulkCPCVRatio", "BulkPH", "BulkViscosity",
                 "BulkSurfTension", "VapMoleRate", "VapEnthalpy", "VapEntropy", "VapMwOfPhase",
                 "VapAccenFactor", "VapCritTemp", "VapCritPres", "VapCritVolume", "VapDensityAct",
                 "VapCritZFactor", "VapDensityStd", "VapNBPMole", "VapNBPWt", "VapNBPVol", "VapCV", "VapCP",
                 "VapCPCVRatio", "VapViscosity", "VapThermalCond", "VapTemp", "VapPres", "VapSurfTension",
                 "LiqMoleRate", "LiqEnthalpy", "LiqEntropy", "LiqMwOfPhase", "LiqAccenFactor", "LiqCritTemp",
                 "LiqCritPres", "LiqCritVolume", "LiqCP", "LiqDensityAct", "LiqCritZFactor", "LiqDensityStd",
                 "LiqNBPMole", "LiqNBPWt", "LiqNBPVol", "LiqThermalCond", "LiqViscosity", "LiqSurfTension",
                 "LiqTemp", "LiqPres"});
    // A phase must have real values only where the stream contains some of it. For the others,
    // knowing the attribute names, as checked above, is enough.
    if (stream->GetAttribute("VaporFraction").toDouble() > 0)
      expectValues(*bulk, "SrBulkProp", {"VapMoleRate", "VapEnthalpy", "VapMwOfPhase", "VapDensityAct"});
    if (stream->GetAttribute("LiquidFraction").toDouble() > 0)
      expectValues(*bulk, "SrBulkProp", {"LiqMoleRate", "LiqEnthalpy", "LiqMwOfPhase", "LiqDensityAct"});
  }
}

TEST_F(Sample, BlocksOfEachKindWithConnectedStreams) {
  // Each row pairs a block class with result attributes that must hold a value in every block of
  // that class.
  const std::pair<const char*, std::vector<std::string>> blocks[] = {
      {"Flash", {"TempCalc", "PressCalc", "DutyCalc", "PressGainCalc"}},
      {"Pump", {"TempCalc", "PressCalc", "PressGainCalc", "PressRatioCalc", "WorkCalc", "HeadCalc", "EffCalc",
                "FlowInletCalc", "FlowOutletCalc"}},
      {"Valve", {"TempCalc", "PressCalc", "PressDropCalc"}},
      {"Mixer", {"TempCalc", "PressCalc", "PressDropCalc"}},
      {"Splitter", {"TempCalc", "PressCalc", "PressDropCalc"}},
      {"Pipe", {"HeatDutyCalc", "PressDropTotalLine", "TempInlet", "TempOutlet", "PressInlet", "PressOutlet"}},
      {"Expander", {"TempOutletCalc", "PressOutCalc", "EffAdiaCalc", "WorkActualCalc"}},
      {"Compressor", {"TempCalc", "PresCalc", "EffAdiaCalc", "WorkActualCalc"}},
      {"Hx", {"HotProdTempCalc", "ColdProdTempCalc", "DutyCalc", "AreaCalc"}},
      {"LngHx", {"OverallCellDuty", "OverallWtZoneUA", "ZoneMITA"}},
      {"HxRig", {"ExchngHtDuty", "TubeTempOut", "ShellTempOut", "NumOfHtTrZones"}},
      {"Column", {"NumberOfUnits", "NumberOfTrays", "TrayEffFact", "NumberOfPumparounds"}},
      {"SideColumn", {"NumberOfUnits", "NumberOfTrays", "TrayEffFact", "NumberOfPumparounds"}},
      {"Plug", {"TempCalc", "DutyCalc", "ReacVolume"}},
      {"ConReactor", {"OutTempCalc", "HeatOfReaction"}},
      {"EquReactor", {"OutTempCalc", "HeatOfReaction"}},
      {"Gibbs", {"OutTempCalc", "OutPresCalc", "DutyCalc"}},
  };
  // A stream that leaves one block and feeds another is met twice, and the set counts it once.
  std::set<std::string> connected;
  for (const auto& [cls, results] : blocks) {
    const auto list = ids(cls);
    // An empty class would let the loop below pass without checking anything, so each kind must
    // occur at least once.
    ASSERT_FALSE(list.empty()) << cls;
    for (const std::string& id : list) {
      SCOPED_TRACE(std::string(cls) + " " + id);
      auto block = object(cls, id);
      expectValues(*block, cls, results);
      // Feeds and products are stored alike, as a count in one attribute and the stream names in
      // another, so one loop handles both pairs.
      for (const auto& [count, data] : {std::pair{"CurrentFeeds", "FeedData"}, {"CurrentProducts", "ProductData"}}) {
        const int32_t n = block->GetAttribute(count).toInt32();
        EXPECT_GT(n, 0) << count;
        // The count and the length of the name list are separate data in the file and must agree
        // before the list is indexed.
        ASSERT_EQ(block->UnitCount(data), n) << data;
        for (int32_t i = 0; i < n; ++i) {
          const std::string stream = block->GetAttribute(data, Variant(i)).toText();
          EXPECT_TRUE(db->ObjectExists("Stream", stream)) << stream;
          connected.insert(stream);
        }
      }
    }
  }
  // Each collected name was checked to be an existing stream, so equal sizes mean that no stream
  // is left unconnected.
  EXPECT_EQ(connected.size(), ids("Stream").size()) << "every stream is connected to a block";
}

TEST_F(Sample, TheColumnHasProfilesAndEveryStageCopiesToATemporaryStream) {
  const auto columns = ids("Column");
  ASSERT_EQ(columns.size(), 1u);
  auto column = object("Column", columns[0]);
  const int16_t trays = column->GetAttribute("NumberOfTrays").toInt16();
  ASSERT_GT(trays, 2);
  const int16_t components = db->GetObjectCount("CompIn");
  ASSERT_EQ(column->UnitCount("ColumnType"), column->GetAttribute("NumberOfUnits").toInt16());
  for (const char* v : {"TrayPressures", "TrayTemperatures", "TrayNetVapRates", "TrayNetLiqRates",
                        "TrayTotalVaporRates", "TrayTotalLiqRates", "TrayVaporMolarEnth", "TrayLiquidMolarEnth",
                        "TrayVaporEOSZ", "TrayLiquidEOSZ", "TrayVaporMolarCP", "TrayLiquidMolarCP"})
    EXPECT_EQ(column->UnitCount(v), trays) << v;
  // These arrays hold one value per component for each tray, so 10 trays and 5 components need 50.
  for (const char* v : {"TrayVaporMoleFracs", "TrayLiquidMoleFracs"})
    EXPECT_EQ(column->UnitCount(v), trays * components) << v;
  expectKnown(*column, "Column", {"TrayEfficiency", "FloodApproach", "TrayCompEffThird", "PumpAroundTrayFrom"});

  // The stream is created once and overwritten for each tray. The database is shared, so in
  // declaration order this happens after the tests above have counted the streams.
  ASSERT_NE(db->CreateObject("Stream", "TMPSTRM"), nullptr);
  // Trays are numbered from 1 in the copy call, while the profile arrays start at 0.
  for (int16_t t = 1; t <= trays; ++t) {
    SCOPED_TRACE("tray " + std::to_string(t));
    ASSERT_TRUE(db->CopyTrayToStream(columns[0], t, 0, 0, 1, "TMPSTRM"));
    // The calculation is repeated after each copy, since the properties must belong to the tray
    // just copied and not to the one before.
    ASSERT_TRUE(db->CalculateStreamProps("TMPSTRM"));
    auto bulk = object("SrBulkProp", "TMPSTRM");
    ASSERT_NE(bulk, nullptr);
    // Values are required for vapour and liquid alike, so every tray must hold both phases.
    expectValues(*bulk, "SrBulkProp", {"VapMwOfPhase", "LiqMwOfPhase", "VapViscosity", "LiqViscosity",
                                       "VapDensityAct", "LiqDensityAct", "LiqSurfTension"});
    // Comparing with element t - 1, so tray 1 with index 0, shows that the copy took the requested
    // tray and not its neighbour.
    EXPECT_DOUBLE_EQ(object("Stream", "TMPSTRM")->GetAttribute("Temperature").toDouble(),
                     column->GetAttribute("TrayTemperatures", Variant(int32_t{t - 1})).toDouble());
  }
}

}  // namespace
}  // namespace qxsim::simserver

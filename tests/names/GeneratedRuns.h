#pragma once
// Stand-in runs made from the transfers' own tables, so that every row the
// reader can write is written: every attribute held, streams in each phase
// mode, one block of every kind, a column and a side column with all four
// section kinds, a pumparound, tray compositions, stage properties and tray
// sizing, and hot and cold curves, with solids and without, on a stream and
// a block. `compatibleLevel1` holds the fraction pairs under the spelling of
// compatibility level 1 and above, otherwise under that of level 0.
#include <nlohmann/json.hpp>
#include <string>

#include "blocks/BlockKinds.h"
#include "blocks/ColumnTransfer.h"
#include "curves/HeatCurves.h"
#include "reader/Components.h"
#include "streams/BulkPropertyRows.h"
#include "streams/CompositionRows.h"
#include "streams/HydrocarbonWaterRows.h"
#include "streams/RefineryRows.h"
#include "streams/StreamRows.h"
#include "streams/TwoLiquidRows.h"

namespace qxsim::testing {

using Json = nlohmann::ordered_json;

inline std::string S(std::string_view s) { return std::string(s); }

// One stream of the generated run and what decides its phase mode.
struct GeneratedStream {
  const char* id;
  double liquidFraction, waterFraction, vapourRate, liquidRate, totalRate;
  const char* method;  // "NRTL1" is the two-liquid method
};

inline constexpr GeneratedStream kGeneratedStreams[] = {
    {"S0", 0.0, 0.0, 5.0, 0.0, 10.0, "SRK1"},   // phase mode 0, vapour only
    {"S1", 0.4, 0.0, 0.0, 4.0, 10.0, "SRK1"},   // 1, no vapour
    {"S2", 0.0, 0.3, 7.0, 0.0, 10.0, "SRK1"},   // 2, the water alone
    {"S3", 0.3, 0.2, 5.0, 3.0, 10.0, "SRK1"},   // 3, both liquids
    {"S4", 0.3, 0.2, 5.0, 3.0, 10.0, "NRTL1"},  // 4, a two-liquid method
    {"S5", 0.4, 0.0, 0.0, 0.0, 0.0, "SRK1"},    // 1 without any rate: zero compositions
};

inline Json GeneratedRun(bool compatibleLevel1) {
  Json run;
  run["format"] = "qxsim-database-1";
  run["description"] = "every result name";
  Json& c = run["classes"];
  c["Title"]["1"] = {{"InProject", "NAMES"}, {"InDesc1", "every name"}, {"InDate", "24-DEC-2026"}};
  const Json ids = {"C1", "C2"};
  c["CompIn"]["1"] = {{"ComponentNameIn", "C1"}, {"ComponentLibIdIn", "1001"}};
  c["CompIn"]["2"] = {{"ComponentNameIn", "C2"}, {"ComponentLibIdIn", "1002"}};
  Json& calc = c["CompCalc"]["1"];
  calc["ComponentId"] = ids;
  for (std::string_view p : kComponentProperties) calc[S(p)] = {16.04, 30.07};
  c["ThermoSet"]["SRK1"] = {{"KvalLLEDataFlg", 0}};
  c["ThermoSet"]["NRTL1"] = {{"KvalLLEDataFlg", 1}};
  c["ThermoGlob"]["1"] = {{"DfltMethCal", "SRK1"}};

  const Json pair = {0.5, 0.5};
  for (const GeneratedStream& s : kGeneratedStreams) {
    c["StreamIn"][s.id] = {{"StreamName", std::string("name of ") + s.id}};
    Json& st = c["Stream"][s.id];
    for (const auto& r : kStateRows) st[S(r.attribute)] = 300.0;
    st["TotalMolarRate"] = s.totalRate;
    st["LiquidFraction"] = s.liquidFraction;
    st["WaterFraction"] = s.waterFraction;
    for (const auto& r : kEnergyRows) st[S(r.attribute)] = -1500.0;
    for (const auto* names : {&kBulkComposition, &kVaporComposition, &kLiquidComposition,
                              &kSolidComposition})
      st[S(names->attribute)] = pair;
    st["StreamThermoMethod"] = s.method;

    Json& bulk = c["SrBulkProp"][s.id];
    for (const auto& r : kBulkRows)
      if (r.kind != BulkRowKind::Calculated) bulk[S(r.name)] = 20.0;
    bulk[S(kVapourRateAttribute)] = s.vapourRate;
    for (const auto& r : kVapourRows)
      if (r.kind != BulkRowKind::Calculated) bulk[S(r.name)] = 18.0;
    bulk[S(kFirstLiquidRateAttribute)] = s.liquidRate;
    for (const auto& r : kLiquidRows)
      if (r.kind != BulkRowKind::Calculated) bulk[S(kLiquidAttributePrefix) + S(r.name)] = 50.0;

    Json& dec = c["SrDecProp"][s.id];
    for (std::string_view a : kHydrocarbonTotalRows) dec[S(a)] = 2.0;
    for (std::string_view a : kHydrocarbonVapourRows) dec[S(a)] = 2.0;
    for (const auto& r : kHydrocarbonLiquidRows) dec[S(r.attribute)] = 2.0;
    for (std::string_view a : kDecantedWaterRows) dec[S(a)] = 1.0;

    Json& lle = c["StreamLLE"][s.id];
    Json& lleProps = c["SrLLEProp"][s.id];
    for (std::string_view p : kLiquidPhasePrefixes) {
      lle[S(p) + S(kLiquidPhaseFractionSuffix)] = 0.5;
      lle[S(p) + S(kLiquidPhaseEnthalpySuffix)] = -3000.0;
      lle[S(p) + S(kCompositionSuffix)] = pair;
      for (const auto& r : kLiquidPhaseRows)
        if (!r.calc) lleProps[S(p) + S(r.suffix)] = 4.0;
    }
    Json& refinery = c["SrRefProp"][s.id];
    for (std::string_view a : kRefineryRows) refinery[S(a)] = 7.0;
    c["StreamCalc"][s.id] = Json::object();
  }

  auto connect = [](Json& block) {
    block["CurrentFeeds"] = 1;
    block["FeedData"] = {"S0"};
    block["CurrentProducts"] = 1;
    block["ProductData"] = {"S1"};
  };
  for (const BlockKind& kind : BlockKinds()) {
    Json& block = c[S(kind.className)]["B" + S(kind.className)];
    connect(block);
    if (!kind.rows) continue;
    for (const BlockRow& r : kind.rows())
      block[S(r.attribute)] = r.kind == RowKind::Scalar ? Json(2.5) : Json({1.0, 2.0});
  }

  // Both column classes: four sections of every kind, two stages.
  Json trays = Json::array();
  for (int tray = 1; tray <= 2; ++tray) {
    Json properties;
    for (std::string_view a : StagePropertyAttributes()) properties[S(a)] = 30.0 + tray;
    trays.push_back({{"tray", tray}, {"calculated", {{"SrBulkProp", properties}}}});
  }
  for (std::string_view cls : {"Column", "SideColumn"}) {
    const std::string id = "B" + S(cls);
    Json& col = c[S(cls)][id];
    col[S(kSectionCountAttribute)] = SectionKinds().size();
    Json types = Json::array();
    for (const SectionKind& k : SectionKinds()) types.push_back(k.type);
    col[S(kSectionTypeAttribute)] = types;
    col[S(kTopTrayEntry)] = Json(std::vector<int>(SectionKinds().size(), 1));
    col[S(kBottomTrayEntry)] = Json(std::vector<int>(SectionKinds().size(), 2));
    col[S(kTrayCountAttribute)] = 2;
    col[S(kTrayEfficiencyAttribute)] = 0.8;
    for (const ColumnVectorRow& r : StageProfileRows()) col[S(r.attribute)] = {1.0, 2.0};
    col[S(kPumparoundCountAttribute)] = 1;
    for (const ColumnVectorRow& r : PumparoundRows()) col[S(r.attribute)] = {3.0};
    for (const ColumnVectorRow& r : TrayCompositionRows()) col[S(r.attribute)] = {0.1, 0.9, 0.2, 0.8};
    Json& sizing = c[S(kTraySizingClass)][id];
    for (std::string_view a : TraySizingAttributes()) sizing[S(a)] = {1.0, 2.0};
    run["trays"][id] = trays;
  }

  // One input curve naming a stream and a block; a hot curve with solids and
  // a cold one without, each of three points.
  c["HcurveIn"]["HC1"] = {{"StreamID", {"S0"}}, {"UnitID", {"BFlash"}}};
  const std::string fraction(compatibleLevel1 ? kFractionPairRow.attribute
                                              : kFractionPairRowLevel0.attribute);
  struct Curve {
    const char* name;
    bool hot, solids;
  };
  for (const Curve& k : {Curve{"HC1.HOT(0)", true, true}, Curve{"HC1.COLD(0)", false, false},
                         Curve{"HC1.COLDSOLIDS(0)", false, true}}) {
    const std::string name = k.name;
    const bool hot = k.hot;
    Json& curve = c["HcurveCalc"][name];
    curve["NumberOfPoints"] = 3;
    for (const CurvePointRow& r : kCurvePointRows) curve[S(r.attribute)] = {1.0, 2.0, 3.0};
    for (const CurvePointRow& r : kCurveSolidRows) curve[S(r.attribute)] = {0.0, 0.0, 0.0};
    for (const CurvePointRow& r : kCurveClosingPointRows) curve[S(r.attribute)] = {5.0, 5.0, 5.0};
    curve["EnthalpyTotal"] = hot ? Json({300.0, 200.0, 100.0}) : Json({100.0, 200.0, 300.0});
    if (k.solids) curve["FractionSolid"] = {0.0, 0.1, 0.0};
    for (const PhasePairRow& r : kPhasePairRows) curve[S(r.attribute)] = {0.4, 0.6, 0.4, 0.6, 0.4, 0.6};
    curve[fraction] = {0.4, 0.6, 0.4, 0.6, 0.4, 0.6};
  }
  return run;
}

}  // namespace qxsim::testing

#include "curves/HeatCurves.h"

#include <climits>
#include <span>

#include "platform/AutomationError.h"
#include "transfer/Context.h"

namespace qxsim {

namespace {

const std::string kCurveTag(kCurveLogTag);

ISimDatabase& CurveDatabase(const char* call) {
  return deref(CurrentReader().Database(), call);
}

// A number of a curve vector, or none when the server holds no value there:
// the empty value (also what the object wrapper hands back for a failed
// read) or the missing-value marker. Text that is no number raises.
std::optional<double> ReadCurveNumber(ISimObject& curve, const std::string& attribute,
                                      int32_t index) {
  return PresentNumber(curve.GetAttribute(attribute, Variant(index)));
}

void WritePointRows(std::span<const CurvePointRow> rows, IResultSet& resultSet,
                    const std::string& logTag, SimObjectRef& curve, const std::string& prefix,
                    int16_t points) {
  for (const CurvePointRow& row : rows)
    WriteVectorAttribute(resultSet, std::string(row.attribute), curve, logTag,
                         prefix + std::string(row.word), "", false, points);
}

std::string CurvePrefix(std::string_view side, int16_t number) {
  return std::string(side) + "(" + std::to_string(number) + ").";
}

bool IsFractionAttribute(const std::string& attribute) {
  return attribute == kFractionPairRow.attribute || attribute == kFractionPairRowLevel0.attribute;
}

// Index of the other phase of the same point.
int32_t PartnerIndex(int32_t k) { return k % 2 == 0 ? k + 1 : k - 1; }

// The phase's mole fraction v as a mass fraction, from the phase's weight
// and the other phase's. None when either weight is missing.
std::optional<double> MassFraction(double v, std::optional<double> weight,
                                   std::optional<double> otherWeight) {
  if (!weight || !otherWeight) return std::nullopt;
  const double phase = v * *weight;
  const double total = phase + (1 - v) * *otherWeight;
  if (total == 0) throw AutomationError(err::kDivisionByZero, "Division by zero");
  return phase / total;
}

// A per-mole value per mass; 0 for a weight of 0, none for a missing weight.
std::optional<double> PerMass(double v, std::optional<double> weight) {
  if (!weight) return std::nullopt;
  return *weight == 0 ? 0.0 : v / *weight;
}

// Element k of a pair: vapour at even k, liquid at odd k, point k / 2 + 1.
std::string PhasePairName(const std::string& baseName, const PhaseWords& words, int32_t k) {
  return baseName + std::string(k % 2 == 0 ? words.vapour : words.liquid) + "(" +
         std::to_string(k / 2 + 1) + ")";
}

// The pair writers' common road. Mass basis reads the element's weight
// ahead of its value; a value missing as read adds nothing, whatever the
// conversion would make of it.
void WritePairs(IResultSet& resultSet, const std::string& attribute, SimObjectRef& curve,
                const std::string& baseName, bool massBasis) {
  try {
    ISimObject& o = deref(curve, "WritePhasePairs");
    std::string dataType = toUpperAscii(o.GetAttributeDataType(attribute));
    const int32_t points = o.GetAttribute("NumberOfPoints").toInt32();
    if (points <= 0) return;
    if (points > INT32_MAX / 2) throw AutomationError(err::kOverflow, "Overflow");
    const PhaseWords& words = massBasis ? kMassBasisWords : kAsReadWords;
    const std::string weights(kPairMolWeightAttribute);
    const bool fraction = IsFractionAttribute(attribute);
    for (int32_t k = 0; k < 2 * points; ++k) {
      std::optional<double> weight;
      if (massBasis) weight = ReadCurveNumber(o, weights, k);
      const Variant asRead = o.GetAttribute(attribute, Variant(k));
      if (IsEmptyValue(asRead, dataType)) continue;
      Variant value = asRead;
      if (massBasis) {
        const double v = asRead.toDouble();
        const std::optional<double> converted =
            fraction ? MassFraction(v, weight, ReadCurveNumber(o, weights, PartnerIndex(k)))
                     : PerMass(v, weight);
        if (!converted) continue;
        value = Variant(*converted);
      }
      const std::string unit = o.GetAttributeUOM(attribute);
      resultSet.Add(PhasePairName(baseName, words, k), StringizeValue(dataType, unit, value), unit);
    }
  } catch (const AutomationError&) {
    ReportAttributeError(curve, kCurveTag, Context().currentObjectId, attribute);
  }
}

}  // namespace

const PhasePairRow& FractionPairRow(int16_t compatability) {
  return compatability > 0 ? kFractionPairRow : kFractionPairRowLevel0;
}

std::optional<CurveMember> ParseCurveName(const std::string& curveName) {
  const size_t dot = curveName.find('.');
  const size_t open = curveName.rfind('(');
  if (dot == std::string::npos || open == std::string::npos) return std::nullopt;
  const size_t close = curveName.find(')', open + 1);
  if (close == std::string::npos) return std::nullopt;
  return CurveMember{curveName.substr(0, dot), curveName.substr(open + 1, close - open - 1)};
}

bool CurveBelongsTo(const std::string& curveName, const std::string& inputCurve, int32_t k) {
  const std::optional<CurveMember> m = ParseCurveName(curveName);
  return m && m->member == std::to_string(k) && m->inputCurve == inputCurve;
}

void GetHeatCurves(IResultSet& resultSet, const std::string& objectId, const std::string& kind) {
  ThreadContext& ctx = Context();
  ctx.curves = CurveCounters{};
  if (!ctx.currentReader) return;
  const std::shared_ptr<const Collection> inputs = ctx.currentReader->InputCurves();
  if (!inputs) return;

  for (const std::string& name : inputs->items()) {
    SimObjectRef input;
    try {
      input = CurveDatabase("GetHeatCurves: Database").ActivateObject("HcurveIn", name);
    } catch (const AutomationError&) {
      continue;
    }
    if (!input) continue;
    for (int32_t k : FindCurveMembers(input, objectId, kind))
      WriteCalculatedCurves(resultSet, name, k);
  }
}

std::vector<int32_t> FindCurveMembers(SimObjectRef& inputCurve, const std::string& objectId,
                                      const std::string& kind) {
  std::vector<int32_t> positions;
  const std::string attribute = kind == "BLOCK" ? "UnitID" : "StreamID";
  int16_t count = 0;
  try {
    count = deref(inputCurve, "FindCurveMembers: UnitCount").UnitCount(attribute);
  } catch (const AutomationError&) {
    return positions;
  }
  for (int32_t k = 0; k < count; ++k) {
    // An item that cannot be read names nobody; it must not stand in for
    // the item before it.
    try {
      const Variant item = inputCurve->GetAttribute(attribute, Variant(k));
      if (item.isEmpty() || item.isNull()) continue;
      if (trimBlanks(item.toText()) == objectId) positions.push_back(k);
    } catch (const AutomationError&) {
    }
  }
  return positions;
}

void WriteCalculatedCurves(IResultSet& resultSet, const std::string& inputCurve, int32_t k) {
  ThreadContext& ctx = Context();
  if (!ctx.currentReader) return;
  const std::shared_ptr<const Collection> outputs = ctx.currentReader->OutputCurves();
  if (!outputs) return;

  for (const std::string& name : outputs->items()) {
    // Attribute errors of this curve name it.
    ctx.currentObjectId = name;
    if (!CurveBelongsTo(name, inputCurve, k)) continue;

    SimObjectRef curve;
    try {
      curve = CurveDatabase("WriteCalculatedCurves: Database").ActivateObject(kCurveTag, name);
    } catch (const AutomationError&) {
      continue;
    }
    if (!curve) continue;

    bool hot = false;
    try {
      hot = GetCurveSide(curve) == "HOT";
    } catch (const AutomationError&) {
      // A side that cannot be read counts as cold.
    }
    int16_t& counter = hot ? ctx.curves.hot : ctx.curves.cold;
    ++counter;
    const std::string prefix = CurvePrefix(hot ? kHotSidePrefix : kColdSidePrefix, counter);

    try {
      resultSet.Add(prefix + std::string(kCurveNameEntry), name);
    } catch (const AutomationError&) {
    }
    try {
      WriteCurvePoints(resultSet, kCurveTag, curve, prefix);
    } catch (const AutomationError&) {
      // The rest of this curve is lost; what it added stays.
    }
  }
}

void WriteCurvePoints(IResultSet& resultSet, const std::string& logTag, SimObjectRef& curve,
                      const std::string& prefix) {
  const int16_t points = GetNumberOfPoints(curve);
  WritePointRows(kCurvePointRows, resultSet, logTag, curve, prefix, points);
  if (CurveHasSolids(curve))
    WritePointRows(kCurveSolidRows, resultSet, logTag, curve, prefix, points);
  WritePointRows(kCurveClosingPointRows, resultSet, logTag, curve, prefix, points);

  auto writePair = [&](const PhasePairRow& row) {
    const std::string attribute(row.attribute);
    const std::string baseName = prefix + std::string(row.word);
    if (row.basis == PairBasis::MassBasis)
      WritePhasePairsMassBasis(resultSet, attribute, curve, baseName);
    else
      WritePhasePairs(resultSet, attribute, curve, baseName);
  };
  writePair(FractionPairRow(CurrentReader().Compatability()));
  for (const PhasePairRow& row : kPhasePairRows) writePair(row);
}

int16_t GetNumberOfPoints(const SimObjectRef& curve) {
  return deref(curve, "GetNumberOfPoints").GetAttribute("NumberOfPoints").toInt16();
}

std::string GetCurveSide(const SimObjectRef& curve) {
  const int16_t points = GetNumberOfPoints(curve);
  // Without points the last index is -1, which asks for the whole vector:
  // that read takes the failure path and the curve counts as cold. It is
  // still asked, so the calls made never depend on the point count.
  ISimObject& o = deref(curve, "GetCurveSide");
  const std::optional<double> first = ReadCurveNumber(o, "EnthalpyTotal", 0);
  const std::optional<double> last = ReadCurveNumber(o, "EnthalpyTotal", points - 1);
  // A missing enthalpy must not decide the side.
  if (!first || !last) return "COLD";
  return *first - *last > 0 ? "HOT" : "COLD";
}

void WritePhasePairs(IResultSet& resultSet, const std::string& attribute, SimObjectRef& curve,
                     const std::string& baseName) {
  WritePairs(resultSet, attribute, curve, baseName, false);
}

void WritePhasePairsMassBasis(IResultSet& resultSet, const std::string& attribute,
                              SimObjectRef& curve, const std::string& baseName) {
  WritePairs(resultSet, attribute, curve, baseName, true);
}

bool CurveHasSolids(const SimObjectRef& curve) {
  const int16_t points = GetNumberOfPoints(curve);
  ISimObject& o = deref(curve, "CurveHasSolids");
  bool solids = false;
  // Every point is read, also after a solid one: which calls are made never
  // depends on the values, so a recording answers any replay of it.
  for (int32_t i = 0; i < points; ++i)
    if (o.GetAttribute("FractionSolid", Variant(i)).toDouble() > 0) solids = true;
  return solids;
}

}  // namespace qxsim

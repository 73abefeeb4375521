#include "curves/HeatCurves.h"

#include <climits>
#include <map>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>

#include "platform/AutomationError.h"
#include "transfer/Context.h"
#include "transfer/ReaderState.h"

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
      std::string unit = o.GetAttributeUOM(attribute);
      std::string text = StringizeValue(dataType, unit, value);
      resultSet.Add(PhasePairName(baseName, words, k), std::move(text), std::move(unit));
    }
  } catch (const AutomationError&) {
    ReportAttributeError(curve, kCurveTag, Context().currentObjectId, attribute);
  }
}

std::string MemberAttribute(const std::string& kind) {
  return kind == "BLOCK" ? "UnitID" : "StreamID";
}

// Every readable member item of the input curve with its position, blanks
// around it removed. A failed count gives none.
template <typename Visit>
void ScanMembers(SimObjectRef& inputCurve, const std::string& attribute, Visit&& visit) {
  int16_t count = 0;
  try {
    count = deref(inputCurve, "FindCurveMembers: UnitCount").UnitCount(attribute);
  } catch (const AutomationError&) {
    return;
  }
  for (int32_t k = 0; k < count; ++k) {
    // An item that cannot be read names nobody; it must not stand in for
    // the item before it.
    std::string item;
    try {
      const Variant value = inputCurve->GetAttribute(attribute, Variant(k));
      if (value.isEmpty() || value.isNull()) continue;
      item = trimBlanks(value.toText());
    } catch (const AutomationError&) {
      continue;
    }
    visit(k, std::move(item));
  }
}

// One calculated curve, known to belong to the member being written: its
// side, its number on that side, its name entry and its points.
void WriteCalculatedCurve(IResultSet& resultSet, const std::string& name) {
  ThreadContext& ctx = Context();
  SimObjectRef curve;
  try {
    curve = CurveDatabase("WriteCalculatedCurves: Database").ActivateObject(kCurveTag, name);
  } catch (const AutomationError&) {
    return;
  }
  if (!curve) return;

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

}  // namespace

// What one opening's curve requests have read: the members of both kinds
// and which calculated curves belong to which member. Made for the lists
// and database it was read from; any other list or database starts anew.
struct CurveMemberCache {
  // Member k of input curve i (in the order of the reader's InputCurves).
  struct Member {
    size_t curve;
    int32_t k;
  };
  // The members of one kind: for every identifier an item names, where.
  struct Scan {
    bool done = false;
    std::unordered_map<std::string, std::vector<Member>> byId;
  };

  std::shared_ptr<const Collection> inputs;
  std::shared_ptr<const Collection> outputs;
  std::weak_ptr<ISimDatabase> database;
  std::array<Scan, 2> scans;  // StreamID, UnitID
  // Positions in outputs by input curve and member text, in list order.
  std::map<std::pair<std::string, std::string>, std::vector<size_t>> curvesOf;
};

namespace {

bool SameDatabase(const std::weak_ptr<ISimDatabase>& held,
                  const std::shared_ptr<ISimDatabase>& current) {
  return !held.owner_before(current) && !current.owner_before(held) && !held.expired();
}

CurveMemberCache& CacheOf(ReaderState& reader, const std::shared_ptr<const Collection>& inputs) {
  std::shared_ptr<CurveMemberCache>& slot = reader.CurveMembers();
  const std::shared_ptr<const Collection> outputs = reader.OutputCurves();
  const std::shared_ptr<ISimDatabase> database = reader.Database();
  if (slot && slot->inputs == inputs && slot->outputs == outputs &&
      SameDatabase(slot->database, database))
    return *slot;
  slot = std::make_shared<CurveMemberCache>();
  slot->inputs = inputs;
  slot->outputs = outputs;
  slot->database = database;
  if (outputs) {
    const std::vector<std::string>& names = outputs->items();
    for (size_t i = 0; i < names.size(); ++i)
      if (std::optional<CurveMember> m = ParseCurveName(names[i]))
        slot->curvesOf[{std::move(m->inputCurve), std::move(m->member)}].push_back(i);
  }
  return *slot;
}

// The calculated curves of one member, as WriteCalculatedCurves writes them,
// without going through every calculated curve's name again.
void WriteCurvesOf(const CurveMemberCache& cache, IResultSet& resultSet, const CurveMemberCache::Member& m) {
  if (!cache.outputs) return;
  const std::vector<std::string>& names = cache.outputs->items();
  if (names.empty()) return;
  ThreadContext& ctx = Context();
  const auto hit = cache.curvesOf.find({cache.inputs->items()[m.curve], std::to_string(m.k)});
  if (hit != cache.curvesOf.end())
    for (size_t i : hit->second) {
      // Attribute errors of this curve name it.
      ctx.currentObjectId = names[i];
      WriteCalculatedCurve(resultSet, names[i]);
    }
  // As a walk through every name leaves it.
  ctx.currentObjectId = names.back();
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

  CurveMemberCache& cache = CacheOf(*ctx.currentReader, inputs);
  CurveMemberCache::Scan& scan = cache.scans[kind == "BLOCK" ? 1 : 0];
  if (scan.done) {
    const auto hit = scan.byId.find(objectId);
    if (hit == scan.byId.end()) return;
    for (const CurveMemberCache::Member& m : hit->second) WriteCurvesOf(cache, resultSet, m);
    return;
  }

  // The first request of a kind reads every input curve's members, in the
  // order and with the calls a scan for one identifier makes, and keeps
  // them all; its own curves are written as each input curve is read.
  const std::string attribute = MemberAttribute(kind);
  const std::vector<std::string>& names = inputs->items();
  try {
    for (size_t i = 0; i < names.size(); ++i) {
      SimObjectRef input;
      try {
        input = CurveDatabase("GetHeatCurves: Database").ActivateObject("HcurveIn", names[i]);
      } catch (const AutomationError&) {
        continue;
      }
      if (!input) continue;
      std::vector<int32_t> own;
      ScanMembers(input, attribute, [&](int32_t k, std::string item) {
        if (item == objectId) own.push_back(k);
        scan.byId[std::move(item)].push_back(CurveMemberCache::Member{i, k});
      });
      for (int32_t k : own) WriteCurvesOf(cache, resultSet, CurveMemberCache::Member{i, k});
    }
  } catch (...) {
    // A scan cut short is no answer for later requests.
    scan.byId.clear();
    throw;
  }
  scan.done = true;
}

std::vector<int32_t> FindCurveMembers(SimObjectRef& inputCurve, const std::string& objectId,
                                      const std::string& kind) {
  std::vector<int32_t> positions;
  ScanMembers(inputCurve, MemberAttribute(kind), [&](int32_t k, const std::string& item) {
    if (item == objectId) positions.push_back(k);
  });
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
    if (CurveBelongsTo(name, inputCurve, k)) WriteCalculatedCurve(resultSet, name);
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

// The catalogue rows of the curve entries, from the point and pair tables
// the curve transfer runs.
#include <span>

#include "curves/HeatCurves.h"

namespace qxsim {

namespace {

struct Side {
  std::string_view prefix;
  std::string_view when;
};

// The wording follows GetCurveSide, which returns HOT only when first minus last is above 0: 500
// down to 300 is hot, while 300 to 300 or a missing end is cold. A change there must be repeated
// here.
constexpr Side kSides[] = {
    {kHotSidePrefix, "its EnthalpyTotal falls from the first point to the last"},
    {kColdSidePrefix,
     "its EnthalpyTotal does not fall from the first point to the last (also without points, "
     "or with either enthalpy missing)"},
};

// Collects the rows of one side for one result kind. It keeps a view of the kind and a reference
// to the side, so both must outlive it; kSides has static storage.
class CurveRows {
 public:
  CurveRows(std::string_view resultKind, const Side& side) : kind_(resultKind), side_(side) {
    const bool block = resultKind == "block";
    // Any kind other than "block" is worded as a stream, just as MemberAttribute falls back to
    // StreamID.
    owner_ = std::string("a calculated curve of an input curve (\"HcurveIn\") whose ") +
             (block ? "UnitID" : "StreamID") + " names the " + (block ? "block" : "stream") +
             ", where " + std::string(side.when);
  }

  // The caller puts "(p)" into entry itself; points only adds the matching placeholder, so the two
  // must agree. A non-empty extra is joined to the owner condition after a semicolon.
  void add(std::string_view entry, std::string value, std::string unit, std::string_view extra,
           bool points) {
    ResultNamePattern row;
    row.kind = std::string(kind_);
    row.objectClass = row.logTag = std::string(kCurveLogTag);
    row.pattern = std::string(side_.prefix) + "(c)." + std::string(entry);
    row.placeholders.push_back(
        {"(c)", {}, "the curve's number on its side, counted from 1 over all input curves"});
    if (points) row.placeholders.push_back({"(p)", {}, "the point, 1 to NumberOfPoints"});
    row.value = std::move(value);
    row.unit = std::move(unit);
    row.condition = owner_;
    if (!extra.empty()) row.condition += "; " + std::string(extra);
    rows_.push_back(std::move(row));
  }

  void points(std::span<const CurvePointRow> table, std::string_view extra) {
    const std::string when = extra.empty() ? std::string(kPresentCondition)
                                           : std::string(extra) + "; " + std::string(kPresentCondition);
    for (const CurvePointRow& r : table)
      add(std::string(r.word) + "(p)", "item p - 1 of " + std::string(r.attribute),
          std::string(kUnitAsRead), when, true);
  }

  void pair(const PhasePairRow& r, std::string_view attributeWords) {
    const bool mass = r.basis == PairBasis::MassBasis;
    const PhaseWords& words = mass ? kMassBasisWords : kAsReadWords;
    const std::string weight(kPairMolWeightAttribute);
    // Told by address, not by content: on mass basis a copy of kFractionPairRow would be worded as
    // a plain division by weight.
    const bool fraction = &r == &kFractionPairRow;
    for (int phase = 0; phase < 2; ++phase) {
      // Vapour and liquid alternate in the vector, so point 3 has its vapour at item 4 and its
      // liquid at item 5, the inverse of the k / 2 + 1 in PhasePairName.
      const std::string item = phase == 0 ? "item 2(p - 1)" : "item 2(p - 1) + 1";
      std::string value = item + " of " + std::string(attributeWords);
      if (mass && fraction)
        value += ", as a mass fraction with the " + weight + " of both phases of the point";
      else if (mass)
        value += " ÷ " + weight + " " + item + " (0 for a weight of 0)";
      add(std::string(r.word) + std::string(phase == 0 ? words.vapour : words.liquid) + "(p)",
          std::move(value), std::string(kUnitAsRead),
          mass ? "the value as read and the weights are present" : kPresentCondition, true);
    }
  }

  // Moves the rows out, so call it once, after the last add.
  std::vector<ResultNamePattern> take() { return std::move(rows_); }

 private:
  std::string_view kind_;
  const Side& side_;
  std::string owner_;
  std::vector<ResultNamePattern> rows_;
};

}  // namespace

std::vector<ResultNamePattern> CurveNamePatterns(std::string_view resultKind) {
  std::vector<ResultNamePattern> all;
  for (const Side& side : kSides) {
    CurveRows rows(resultKind, side);
    // The rows keep the order in which the transfer adds entries: the name first, then points,
    // solids, closing points, the fraction pair and the other pairs, as in WriteCurvePoints.
    rows.add(kCurveNameEntry, "the calculated curve's name", "", "", false);
    rows.points(kCurvePointRows, "");
    rows.points(kCurveSolidRows, "some point has a FractionSolid above 0");
    rows.points(kCurveClosingPointRows, "");
    rows.pair(kFractionPairRow, std::string(kFractionPairRow.attribute) +
                                    " (compatibility level ≥ 1) or " +
                                    std::string(kFractionPairRowLevel0.attribute) + " (level 0)");
    for (const PhasePairRow& r : kPhasePairRows) rows.pair(r, r.attribute);
    for (ResultNamePattern& row : rows.take()) all.push_back(std::move(row));
  }
  return all;
}

}  // namespace qxsim

// The catalogue rows of the stream transfers, from the tables in
// StreamRows.h, BulkPropertyRows.h, HydrocarbonWaterRows.h,
// CompositionRows.h, TwoLiquidRows.h and RefineryRows.h.
#include "streams/StreamNames.h"

#include <algorithm>
#include <map>
#include <span>
#include <string>
#include <utility>

#include "curves/HeatCurves.h"
#include "streams/BulkPropertyRows.h"
#include "streams/ComponentRates.h"
#include "streams/CompositionRows.h"
#include "streams/HydrocarbonWaterRows.h"
#include "streams/RefineryRows.h"
#include "streams/StreamRows.h"
#include "streams/TwoLiquidRows.h"

namespace qxsim {

namespace {

// Patterns keep this token where a name part depends on the stream's liquids, and a row that uses
// it also carries a NamePlaceholder with the same token listing the texts that can take its place.
// A pattern with the token but no placeholder could not be matched to a real entry name.
constexpr std::string_view kLiquidToken = "{P}";
constexpr std::string_view kHydrocarbonToken = "{H}";
constexpr const char* kComponentQualifier = "the component identifier";

std::string Str(std::string_view s) { return std::string(s); }

// The search resumes behind the inserted text, so a replacement that itself contains `from` is not
// replaced again. `from` must not be empty: it would match at each position and the text would
// grow without end.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The attribute each PhaseValues field of a section holds, by field name.
using FieldNames = std::map<std::string, std::string, std::less<>>;

// Fields are matched by member pointer. An empty result means kPhaseFieldNames does not list the
// field, and its attribute then cannot be reached by name from a formula's words.
std::string_view FieldName(double PhaseValues::*field) {
  for (const PhaseFieldName& f : kPhaseFieldNames)
    if (f.field == field) return f.name;
  return {};
}

// The pointer leads into the table, so the caller owns nothing. Null means the formula has no
// words; section() then writes "(a formula)" and adds no guard.
const PhaseFormulaWords* WordsOf(PhaseFormula formula) {
  for (const PhaseFormulaWords& w : kPhaseFormulaWords)
    if (w.formula == formula) return &w;
  return nullptr;
}

// Puts attribute names in place of the "{field}" words. With enthalpy mapped to "{P}" plus a
// suffix, "{enthalpy}" becomes that text, and its "{P}" stays for the row's placeholder as long as
// no field is called P. A word without an entry in `fields` keeps its braces.
std::string Resolve(std::string_view words, const FieldNames& fields) {
  std::string text(words);
  for (const auto& [field, attribute] : fields) ReplaceAll(text, "{" + field + "}", attribute);
  return text;
}

// The attribute of "Stream" whose value the stream state keeps in `field`.
std::string StateAttribute(double StreamState::*field) {
  // The braced list deduces one pointer type, so both tables must be of the same type. A field
  // that neither table stores shows up as "?" in the catalogue.
  for (const auto* rows : {&kStateRows, &kEnergyRows})
    for (const ConditionRow& r : *rows)
      if (r.store == field) return Str(r.attribute);
  return "?";
}

// The total liquid molar rate L of the liquid totals and the liquid
// compositions.
std::string LiquidRateWords() {
  // Words for firstLiquidRate + secondLiquidRate, the sum that WriteLiquidRates and LiquidPass
  // compute. A change to either sum must be repeated here.
  return Str(kFirstLiquidRateResult) + " + " + Str(kDecantedWaterRate);
}

// The prefix that a stream in the given phase mode names its liquid by.
std::string PrefixInMode(int16_t mode) {
  // Asks the same LiquidPrefix that DecideLiquidPhases uses, on a fresh state with just the mode
  // set, so the catalogue follows a change of prefix. This holds only while LiquidPrefix depends
  // on nothing but the phase mode.
  StreamState s;
  s.phaseMode = mode;
  return LiquidPrefix(s);
}

// The liquid prefix: what each choice means.
NamePlaceholder LiquidPrefixPlaceholder(std::vector<int16_t> modes, std::string meaning) {
  NamePlaceholder p{Str(kLiquidToken), {}, std::move(meaning)};
  for (int16_t mode : modes) {
    const std::string prefix = PrefixInMode(mode);
    // Several modes can share a prefix, and each prefix is listed once, in order of first
    // appearance. Modes 1, 2, 3 and 4 thus give the three choices L1, L2 and Liq.
    if (std::find(p.choices.begin(), p.choices.end(), prefix) == p.choices.end())
      p.choices.push_back(prefix);
  }
  return p;
}

// The mode is a sum of bits, 1 for the first liquid and 2 for the water, so both give 3; a
// two-liquid method sets 4 instead. The prefixes are spelled out by hand here and must be kept in
// step with LiquidPrefix.
constexpr const char* kLiquidPrefixMeaning =
    "the liquid prefix: L1 with the first liquid alone (phase mode 1), L2 with the water alone "
    "(2), Liq with both (3), under a two-liquid method (4) or without liquid (0)";
constexpr const char* kTwoLiquidMeaning =
    "a liquid phase of a two-liquid method (phase mode 4): L1 the first, L2 the second";

// Collects catalogue rows in call order. The other methods build their texts and pass them through
// add(), the one place where a row enters the list; take() hands the list over at the end.
class StreamRows {
 public:
  // The returned reference points into the vector and is valid only until the next row is added,
  // so callers set the qualifier or placeholder on it at once.
  ResultNamePattern& add(std::string_view objectClass, std::string_view logTag,
                         std::string pattern, std::string value, std::string unit,
                         std::string condition) {
    ResultNamePattern row;
    row.kind = "stream";
    row.objectClass = Str(objectClass);
    row.logTag = Str(logTag);
    row.pattern = std::move(pattern);
    row.value = std::move(value);
    row.unit = std::move(unit);
    row.condition = std::move(condition);
    rows_.push_back(std::move(row));
    return rows_.back();
  }

  // A scalar writer's entry under the attribute's own name, or `entry`.
  ResultNamePattern& read(std::string_view objectClass, std::string_view attribute,
                          std::string entry = "", std::string condition = "") {
    if (entry.empty()) entry = Str(attribute);
    // The presence condition holds for each scalar read, so it is added behind the caller's
    // condition rather than replaced by it.
    if (condition.empty()) condition = Str(kPresentCondition);
    else condition += "; " + Str(kPresentCondition);
    return add(objectClass, objectClass, std::move(entry), ReadFromWords(attribute),
               ScalarUnitWords(attribute), std::move(condition));
  }

  // One section of phase rows: attribute prefix + name read, entry prefix +
  // name written, formulas over the section's fields.
  void section(std::span<const BulkRow> rows, std::string_view objectClass,
               std::string_view attributePrefix, std::string_view entryPrefix, FieldNames fields,
               const std::string& when, const NamePlaceholder* placeholder,
               std::string_view zeroWhen) {
    // A first pass over the rows, so that a formula can name a field kept by a row further down. A
    // kept field overrides one the caller supplied under the same name; `fields` is a copy, so the
    // caller's map can serve several sections.
    for (const BulkRow& r : rows)
      if (r.keep) fields[Str(FieldName(r.keep))] = Str(attributePrefix) + Str(r.name);
    for (const BulkRow& r : rows) {
      const std::string attribute = Str(attributePrefix) + Str(r.name);
      std::string entry = Str(entryPrefix) + Str(r.name);
      ResultNamePattern* row = nullptr;
      if (r.kind == BulkRowKind::Scalar) {
        row = &read(objectClass, attribute, entry, when);
      } else {
        const PhaseFormulaWords* words = WordsOf(r.formula);
        const std::string formula = words ? Resolve(words->words, fields) : "(a formula)";
        std::string guard = words ? Resolve(words->guard, fields) : "";
        std::string condition = when;
        if (!guard.empty()) condition += (condition.empty() ? "" : "; ") + guard;
        if (r.kind == BulkRowKind::Calculated) {
          // Calculated entries have no unit. With neither a section condition nor a guard the text
          // would be empty, so it becomes "always".
          row = &add(objectClass, objectClass, entry, "calculated: " + formula, "",
                     condition.empty() ? "always" : condition);
        } else {
          // Any kind other than Scalar and Calculated ends here as a preset: the value comes from
          // the formula, but the unit and one more condition come from the simulator's own
          // attribute. A new BulkRowKind needs its own branch before this one.
          condition += (condition.empty() ? "" : "; ") + std::string("the simulator holds a ") +
                       attribute + " of its own";
          row = &add(objectClass, objectClass, entry, "preset: " + formula + ", entered under " +
                     attribute, ScalarUnitWords(attribute), condition);
        }
      }
      if (placeholder) row->placeholders.push_back(*placeholder);
      // The section also writes zeros in the opposite case. With vapour rate attribute A, an
      // unguarded calculated row gets the condition "A above 0; always when A is not above 0".
      // Calculated rows have an empty unit in both cases and so need no unit clause.
      if (!zeroWhen.empty()) {
        row->value += "; \"" + Str(kZeroText) + "\" " + Str(zeroWhen);
        if (!row->unit.empty()) row->unit += "; \"\" for \"" + Str(kZeroText) + "\"";
        row->condition += "; always " + Str(zeroWhen);
      }
    }
  }

  // The composition of one phase and the component rates made from it.
  void composition(std::string_view objectClass, std::string_view logTag,
                   const std::string& compositionEntry, const std::string& word,
                   std::string_view attribute, const std::string& rate, const std::string& when,
                   const std::string& zeroWhen, const NamePlaceholder* placeholder,
                   bool withRates = true) {
    const std::string zero = "\"" + Str(kZeroText) + "\" ";
    auto qualified = [&](std::string pattern, std::string value, std::string unit,
                         std::string condition) {
      ResultNamePattern& row = add(objectClass, logTag, std::move(pattern), std::move(value),
                                   std::move(unit), std::move(condition));
      row.qualifier = kComponentQualifier;
      if (placeholder) row.placeholders.push_back(*placeholder);
    };
    auto orZero = [&](std::string text) {
      return zeroWhen.empty() ? text : text + "; " + zero + zeroWhen;
    };
    // Composition items count from 0 and components from 1, so component 1 is item 0, as in the
    // ComponentPosition(d - 1) call of WritePasses.
    qualified(compositionEntry,
              orZero("item d - 1 of " + Str(attribute) + ", d the component's position"),
              Str(kUnitAsRead) + (zeroWhen.empty() ? "" : "; \"\" for \"" + Str(kZeroText) + "\""),
              when + "; " + Str(kPresentCondition) +
                  (zeroWhen.empty() ? "" : "; for every component " + zeroWhen));
    // Reference entries accompany only a composition entry that was read. The zero branch of
    // WritePasses adds none, so `zeroWhen` is left out of these two rows.
    const std::string after = "after each " + compositionEntry + " entry read";
    const std::string reference = Str(kReferenceWord) + word;
    qualified(reference + Str(kRefNameSuffix), "the component identifier",
              "!" + Str(kRefNameSuffix), after);
    qualified(reference + Str(kDbNameSuffix), "empty", "!" + Str(kDbNameSuffix), after);
    // The two-liquid transfer writes its rates later, after the rows of both phases, and adds them
    // with its own call of componentRates().
    if (!withRates) return;
    componentRates(objectClass, logTag, compositionEntry, word, rate,
                   when + (zeroWhen.empty() ? "" : "; for every component, also " + zeroWhen),
                   zeroWhen, placeholder);
  }

  void componentRates(std::string_view objectClass, std::string_view logTag,
                      const std::string& compositionEntry, const std::string& word,
                      const std::string& rate, const std::string& when,
                      const std::string& zeroWhen, const NamePlaceholder* placeholder) {
    // Each row builds on the one before. With rate 10, fractions 0.25 and 0.75 and weights 20 and
    // 40, the molar rates are 2.5 and 7.5, the mass rates 50 and 300, and the mass fractions 50 ÷
    // 350 = 0.143 and 300 ÷ 350 = 0.857.
    const std::string moles = word + Str(kComponentMoleRateSuffix);
    const std::string mass = word + Str(kComponentMassRateSuffix);
    const std::string zero = zeroWhen.empty() ? "" : "; \"" + Str(kZeroText) + "\" " + zeroWhen;
    const std::string rows[3][2] = {
        {moles, rate + " × the component's " + compositionEntry + " (0 for a missing one)"},
        {mass, moles + " × the component's molecular weight (MolWeight of \"CompCalc\")"},
        {word + Str(kMassCompositionSuffix),
         mass + " ÷ the sum of " + mass + " over the components (0 when the sum is 0)"},
    };
    for (const auto& [name, formula] : rows) {
      ResultNamePattern& row =
          add(objectClass, logTag, name, "calculated: " + formula + zero, "", "for every component; " + when);
      row.qualifier = kComponentQualifier;
      if (placeholder) row.placeholders.push_back(*placeholder);
    }
  }

  std::vector<ResultNamePattern> take() { return std::move(rows_); }

 private:
  std::vector<ResultNamePattern> rows_;
};

void Conditions(StreamRows& rows) {
  rows.read("StreamIn", "StreamName");
  for (const ConditionRow& r : kStateRows) rows.read("Stream", r.attribute);
  // Not a plain read: DecideLiquidPhases reads the fraction and writes it as a calculated value
  // without a unit, and only when it is above 0. A missing fraction counts as 0 and leaves no
  // entry.
  for (const PhaseFractionRow& r : kLiquidPhases)
    rows.add("Stream", "Stream", Str(r.attribute), "the fraction " + ReadFromWords(r.attribute),
             "", Str(r.attribute) + " above 0, unless a two-liquid method decided the phases "
             "(then the phase mode is 4); adds " + std::to_string(r.bit) + " to the phase mode");
  for (const ConditionRow& r : kEnergyRows) rows.read("Stream", r.attribute);
  // Written without a test of its operands, because a missing enthalpy or rate is stored as 0 and
  // the product is then 0.
  rows.add("Stream", "Stream", Str(kTotalEnthalpyRate),
           "calculated: " + StateAttribute(&StreamState::totalMolarEnthalpy) + " × " +
               StateAttribute(&StreamState::totalMolarRate),
           "", "always");
}

void BulkProperties(StreamRows& rows) {
  // Temperature and pressure are those of the whole stream for each section. Rate, enthalpy and
  // entropy differ by phase, so they are added per section or come from the section's own kept
  // rows.
  const FieldNames atStream = {{"temperature", StateAttribute(&StreamState::temperature)},
                               {"pressure", StateAttribute(&StreamState::pressure)}};
  FieldNames bulk = atStream;
  bulk["rate"] = StateAttribute(&StreamState::totalMolarRate);
  bulk["enthalpy"] = StateAttribute(&StreamState::totalMolarEnthalpy);
  bulk["entropy"] = StateAttribute(&StreamState::totalMolarEntropy);
  rows.section(kBulkRows, "SrBulkProp", "", "", bulk, "", nullptr, "");

  rows.read("SrBulkProp", kVapourRateAttribute);
  FieldNames vapour = atStream;
  vapour["rate"] = Str(kVapourRateAttribute);
  rows.section(kVapourRows, "SrBulkProp", "", "", vapour,
               Str(kVapourRateAttribute) + " above 0", nullptr,
               "when " + Str(kVapourRateAttribute) + " is not above 0");

  rows.read("SrBulkProp", kFirstLiquidRateAttribute, Str(kFirstLiquidRateResult),
            "the first liquid is present (phase mode 1 or 3)");
  // Mode 4 is left out although the section's condition includes it: its prefix Liq is already
  // among the choices through mode 3.
  const NamePlaceholder liquid = LiquidPrefixPlaceholder({1, 2, 3}, kLiquidPrefixMeaning);
  rows.section(kLiquidRows, "SrBulkProp", kLiquidAttributePrefix, kLiquidToken, atStream,
               "the stream has liquid (phase mode 1 to 4)", &liquid, "");
  const NamePlaceholder none = LiquidPrefixPlaceholder({0}, kLiquidPrefixMeaning);
  for (std::string_view name : kLiquidZeroNames)
    rows.add("SrBulkProp", "SrBulkProp", Str(kLiquidToken) + Str(name),
             "zero placeholder \"" + Str(kZeroText) + "\"", "",
             "the stream has no liquid (phase mode 0)")
        .placeholders.push_back(none);
}

void HydrocarbonWater(StreamRows& rows) {
  for (std::string_view a : kHydrocarbonTotalRows) rows.read("SrDecProp", a);
  for (std::string_view a : kHydrocarbonVapourRows) rows.read("SrDecProp", a);
  const NamePlaceholder word{
      Str(kHydrocarbonToken),
      {Str(kHydrocarbonLiquidAlone), Str(kHydrocarbonLiquidBesideWater)},
      Str(kHydrocarbonLiquidAlone) + " with the first liquid alone (phase mode 1), " +
          Str(kHydrocarbonLiquidBesideWater) + " beside free water (3)"};
  // These entries carry {H} instead of {P}: their word changes when free water is present,
  // independently of the liquid prefix.
  for (const HydrocarbonLiquidRow& r : kHydrocarbonLiquidRows)
    rows.read("SrDecProp", r.attribute, Str(kHydrocarbonToken) + Str(r.suffix),
              "the first liquid is present (phase mode 1 or 3)")
        .placeholders.push_back(word);
  rows.read("SrDecProp", kDecantedWaterRate, "", "the water alone is present (phase mode 2)");
  for (std::string_view a : kDecantedWaterRows)
    rows.read("SrDecProp", a, "", "both liquids are present (phase mode 3)");
}

void Compositions(StreamRows& rows) {
  // GetStreamResults runs the composition transfer only when both classes have results, so this
  // condition opens the text of each row below.
  const std::string when = "the stream has \"Stream\" and \"SrBulkProp\" objects";
  for (const auto& [names, rate] :
       {std::pair{kBulkComposition, StateAttribute(&StreamState::totalMolarRate)},
        std::pair{kVaporComposition, Str(kVapourRateAttribute)}})
    rows.composition("Stream", "Stream", Str(names.attribute), Str(names.phaseWord),
                     names.attribute, rate, when + "; " + rate + " above 0", "when " + rate + " is not above 0",
                     nullptr);

  // One liquid names its entries by the liquid prefix; both by "Liquid".
  const NamePlaceholder liquid{
      Str(kLiquidToken),
      {Str(kLiquidComposition.phaseWord), PrefixInMode(1), PrefixInMode(2)},
      Str(kLiquidComposition.phaseWord) + " with both liquids (phase mode 3), " + PrefixInMode(1) +
          " with the first liquid alone (1), " + PrefixInMode(2) + " with the water alone (2)"};
  // The parentheses keep the product right in the formula text: (A + B) × fraction, not A + B ×
  // fraction.
  const std::string liquidRate = std::string("(").append(LiquidRateWords()).append(")");
  // Follows LiquidPass: zero rows need the first liquid, so water alone with rate 0 writes
  // nothing, and neither does mode 4. The zero composition entry takes the attribute's name, not
  // the prefixed one, hence the remark in the zero text.
  rows.composition("Stream", "Stream", Str(kLiquidToken) + Str(kCompositionSuffix), Str(kLiquidToken),
                   kLiquidComposition.attribute, liquidRate,
                   when + "; phase mode 1 to 3; the liquid rate " + liquidRate + " above 0",
                   "(the composition entry then named " + Str(kLiquidComposition.attribute) +
                       ") when the first liquid is present but the liquid rate is not above 0",
                   &liquid);

  // SolidPass has a fixed rate of 0 and keeps zeroRowsWithoutRate true, so these four names are
  // written as zeros for each component whenever the passes run.
  const std::string zero = "zero placeholder \"" + Str(kZeroText) + "\"";
  const std::string solid(kSolidComposition.phaseWord);
  for (const std::string& name :
       {Str(kSolidComposition.attribute), solid + Str(kComponentMoleRateSuffix),
        solid + Str(kComponentMassRateSuffix), solid + Str(kMassCompositionSuffix)})
    rows.add("Stream", "Stream", name, zero + " (the solid composition is never read)", "",
             "for every component; " + when)
        .qualifier = kComponentQualifier;
}

void TwoLiquid(StreamRows& rows) {
  NamePlaceholder phase{Str(kLiquidToken), {}, kTwoLiquidMeaning};
  // Here both choices can occur in the same stream, one per phase, whereas the liquid prefix
  // elsewhere has a single value per stream.
  for (std::string_view p : kLiquidPhasePrefixes) phase.choices.push_back(Str(p));
  const std::string method = "a two-liquid method (phase mode 4)";
  const std::string present = method + "; the phase's " + Str(kLiquidToken) +
                              Str(kLiquidPhaseFractionSuffix) + " above 0";
  const std::string fraction = Str(kLiquidToken) + Str(kLiquidPhaseFractionSuffix);
  rows.add("StreamLLE", "StreamLLE", fraction, "the fraction " + ReadFromWords(fraction), "",
           present)
      .placeholders.push_back(phase);
  const std::string enthalpy = Str(kLiquidToken) + Str(kLiquidPhaseEnthalpySuffix);
  rows.read("StreamLLE", enthalpy, "", present).placeholders.push_back(phase);
  rows.composition("StreamLLE", "StreamLLE", Str(kLiquidToken) + Str(kCompositionSuffix),
                   Str(kLiquidToken), Str(kLiquidToken) + Str(kCompositionSuffix), "", present, "",
                   &phase, false);

  // The enthalpy is read from "StreamLLE", not from the "SrLLEProp" rows below, so it has to be
  // supplied to their formulas beforehand.
  FieldNames fields = {{"enthalpy", enthalpy}};
  std::vector<BulkRow> phaseRows;
  for (const LiquidPhaseRow& r : kLiquidPhaseRows) {
    // The converted rows are built without the store field, so section() cannot be relied on to
    // find it; the names are entered here. The "rate" entry is needed again afterwards for the
    // component rates.
    if (r.store) fields[Str(FieldName(r.store))] = Str(kLiquidToken) + Str(r.suffix);
    phaseRows.push_back(r.calc ? Calculated(r.suffix, r.calc) : Scalar(r.suffix));
  }
  rows.section(phaseRows, "SrLLEProp", kLiquidToken, kLiquidToken, fields,
                present + "; the stream has a \"SrLLEProp\" object", &phase, "");
  // The component rates come after both phases' rows.
  rows.componentRates("SrLLEProp", "SrLLEProp", Str(kLiquidToken) + Str(kCompositionSuffix),
                       Str(kLiquidToken), fields["rate"], present, "", &phase);
}

void Refinery(StreamRows& rows) {
  for (std::string_view a : kRefineryRows) rows.read("SrRefProp", a);
}

void LiquidTotals(StreamRows& rows) {
  for (const LiquidRateRow& r : kLiquidRates) {
    std::vector<int16_t> modes = {1, 2, 3, 4};
    // The modes are chosen by comparing the row's test function. A row with any other test gets
    // all four modes, so a new, narrower test needs its own case here.
    if (r.applies == BothLiquidsCounted) modes = {3, 4};
    std::string condition = "the stream has liquid (phase mode not 0)";
    if (!r.when.empty()) condition += "; " + Str(r.when);
    // The log tag is empty because WriteLiquidRates passes "" to WriteCalcAttribute for these
    // entries.
    rows.add("Stream", "", Str(kLiquidToken) + Str(r.suffix),
             "calculated: " + Str(r.words) + ", L = " + LiquidRateWords(), "", condition)
        .placeholders.push_back(LiquidPrefixPlaceholder(modes, kLiquidPrefixMeaning));
  }
}

}  // namespace

// The calls follow the order of the transfers in GetStreamResults, with the curves last, so the
// catalogue reads in the order in which results are written.
std::vector<ResultNamePattern> StreamNamePatterns() {
  StreamRows rows;
  Conditions(rows);
  BulkProperties(rows);
  HydrocarbonWater(rows);
  Compositions(rows);
  TwoLiquid(rows);
  Refinery(rows);
  LiquidTotals(rows);
  std::vector<ResultNamePattern> all = rows.take();
  for (ResultNamePattern& row : CurveNamePatterns("stream")) all.push_back(std::move(row));
  return all;
}

}  // namespace qxsim

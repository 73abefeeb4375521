// The catalogue of result names against what the reader writes: every entry
// of every dump (the bundled example recorded and replayed, the stand-in
// runs of the other tests, runs generated from the transfers' tables at both
// compatibility levels) matches exactly one pattern of its kind and class,
// and every pattern is written by one of those dumps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>
#include <span>

#include "../blocks_units/UnitsRun.h"
#include "../stream_requests/StreamFixture.h"
#include "../tool/RunTool.h"
#include "../report/OwnTemp.h"
#include "../tool/TempDir.h"
#include "GeneratedRuns.h"
#include "qxsimread/names/NameCatalogue.h"

namespace qxsim::tool::names {
namespace {

using qxsim::testing::Json;
using tool::testing::runTool;
using tool::testing::TempDir;
// TEMP pointed at a private folder while it lives: no dump writes the user's log.
using PrivateTemp = report::testing::OwnTemp;

const std::string kSource = QXSIM_SOURCE_DIR;

struct Dump {
  std::string source;
  Json result;
  bool declaresUnits = true;  // false: the run names no unit class anywhere
};

// One dump through the tool, as a host reads the file.
Dump DumpOf(const std::string& label, const std::string& file,
            std::vector<std::string> options = {}) {
  PrivateTemp temp;
  const std::string out = temp.dir().file("dump.json");
  std::vector<std::string> args = {"dump", file, "--quiet", "-o", out};
  args.insert(args.end(), options.begin(), options.end());
  const auto run = runTool(args);
  EXPECT_NE(run.code, 2) << label << ": " << run.err;
  const std::string text = temp.dir().read("dump.json");
  EXPECT_FALSE(text.empty()) << label << ": " << run.err;
  return {label, text.empty() ? Json::object() : Json::parse(text)};
}

Dump DumpOfDatabase(const std::string& label, Json database,
                    std::vector<std::string> options = {}) {
  TempDir files;
  if (!database.contains("format")) database["format"] = "qxsim-database-1";
  return DumpOf(label, files.write("run.prz", database.dump()), std::move(options));
}

// The stream runs of the stream tests: the base run in each phase mode.
Json StreamRun(double liquidFraction, double waterFraction) {
  Json run = qxsim::testing::BaseRun();
  run["classes"]["Stream"]["S1"]["LiquidFraction"] = liquidFraction;
  run["classes"]["Stream"]["S1"]["WaterFraction"] = waterFraction;
  return run;
}

const std::vector<Dump>& Dumps() {
  static const std::vector<Dump> dumps = [] {
    std::vector<Dump> d;
    d.push_back(DumpOf("example", kSource + "/examples/sample.prz"));
    d.push_back(DumpOf("example trace", QXSIM_SAMPLE_TRACE));
    d.push_back(DumpOfDatabase("units run", Json::parse(qxsim::testing::kUnitsRun)));
    for (const auto& [mode, liquid, water] :
         {std::tuple{0, 0.0, 0.0}, {1, 0.4, 0.0}, {2, 0.0, 0.3}, {3, 0.3, 0.2}})
      d.push_back(DumpOfDatabase("stream run, phase mode " + std::to_string(mode),
                                 StreamRun(liquid, water)));
    d.push_back(DumpOfDatabase("generated, level 1", qxsim::testing::GeneratedRun(true)));
    d.push_back(DumpOfDatabase("generated, level 0", qxsim::testing::GeneratedRun(false),
                               {"--sim-version", "5.5"}));
    d[d.size() - 2].declaresUnits = d.back().declaresUnits = false;
    return d;
  }();
  return dumps;
}

// Entry names with every item number as one mark, to find the rows a name
// can match without trying each expression; the expression then decides.
std::string NumberShape(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '(') {
      size_t j = i + 1;
      while (j < name.size() && std::isdigit(static_cast<unsigned char>(name[j]))) ++j;
      if (j > i + 1 && j < name.size() && name[j] == ')') {
        out += "(#)";
        i = j;
        continue;
      }
    }
    out += name[i];
  }
  return out;
}

class Matcher {
 public:
  explicit Matcher(const std::vector<ResultNamePattern>& rows) : rows_(rows) {
    for (size_t i = 0; i < rows_.size(); ++i) {
      expressions_.push_back(PatternExpression(rows_[i]));
      // The pattern's own texts, number placeholders as the mark.
      std::vector<std::string> shapes = {rows_[i].pattern};
      for (const NamePlaceholder& p : rows_[i].placeholders) {
        std::vector<std::string> next;
        for (const std::string& shape : shapes)
          for (const std::string& choice :
               p.choices.empty() ? std::vector<std::string>{"(#)"} : p.choices) {
            std::string s = shape;
            for (size_t at = s.find(p.token); at != std::string::npos;
                 at = s.find(p.token, at + choice.size()))
              s.replace(at, p.token.size(), choice);
            next.push_back(s);
          }
        shapes = next;
      }
      for (const std::string& s : shapes) byShape_[s].insert(i);
    }
  }

  // The rows of the kind and class sets that match the name.
  std::vector<size_t> Matches(const std::string& name, const std::string& kind,
                              const std::set<std::string>& classes) const {
    std::vector<size_t> out;
    auto candidates = byShape_.find(NumberShape(name));
    if (candidates == byShape_.end()) return out;
    for (size_t i : candidates->second) {
      const ResultNamePattern& row = rows_[i];
      if (row.kind != kind) continue;
      bool inClass = classes.empty();
      for (const std::string& c : ClassesOf(row)) inClass = inClass || classes.count(c) > 0;
      if (inClass && std::regex_match(name, expressions_[i])) out.push_back(i);
    }
    return out;
  }

 private:
  const std::vector<ResultNamePattern>& rows_;
  std::vector<std::regex> expressions_;
  std::map<std::string, std::set<size_t>> byShape_;
};

struct Coverage {
  std::vector<size_t> hits;  // per row: entries that matched it
  std::vector<std::string> faults;
  // Entries whose unit, qualifier or value is not what their one pattern says.
  std::vector<std::string> misdescribed;
};

// What the row says of every entry it names, where it says one thing only
// (a joined row may say several); the reason when the entry differs.
std::optional<std::string> Misdescribed(const ResultNamePattern& row, const Json& e,
                                        bool declaredUnits) {
  const std::string units = e.at("units");
  const std::string qualifier = e.at("qualifier");
  const std::string value = e.at("value");
  const bool oneSource = row.value.find("; or") == std::string::npos;
  if (row.unit.empty() && !units.empty()) return "a unit, " + units;
  if (row.unit.rfind("!", 0) == 0 && units != row.unit) return "the unit " + units;
  if (row.qualifier.empty() && !qualifier.empty()) return "a qualifier";
  if (!row.qualifier.empty() && qualifier.empty()) return "no qualifier";
  if (oneSource && row.value.rfind("zero placeholder", 0) == 0 && value != "0.0")
    return "the value " + value;
  if (!declaredUnits) {
    // Runs that name no unit class: only the mole-rate rule gives one.
    const bool rule = row.unit.find("MRAT when none") != std::string::npos;
    if (oneSource && rule != (units == "MRAT")) return "the unit \"" + units + "\"";
  }
  return std::nullopt;
}

Coverage MatchAll(const std::vector<ResultNamePattern>& rows) {
  const Matcher matcher(rows);
  Coverage coverage;
  coverage.hits.assign(rows.size(), 0);
  std::set<std::string> reported;
  auto check = [&](const Dump& dump, const std::string& owner, const Json& results,
                   const std::string& kind, const std::set<std::string>& classes) {
    for (const Json& e : results) {
      const std::string name = e.at("name");
      const std::vector<size_t> m = matcher.Matches(name, kind, classes);
      for (size_t i : m) ++coverage.hits[i];
      if (m.size() == 1) {
        if (const auto why = Misdescribed(rows[m[0]], e, dump.declaresUnits))
          coverage.misdescribed.push_back(dump.source + ", " + owner + ": " + name + " has " + *why +
                                          " (" + rows[m[0]].unit + ")");
        continue;
      }
      std::string fault = kind + " " + name + " matches " + std::to_string(m.size()) + " patterns";
      for (size_t i : m) fault += " [" + rows[i].pattern + " of " + rows[i].objectClass + "]";
      if (reported.insert(fault).second) coverage.faults.push_back(dump.source + ", " + owner + ": " + fault);
    }
  };
  for (const Dump& dump : Dumps()) {
    for (const Json& c : dump.result.value("components", Json::array()))
      check(dump, c.at("name"), c.at("results"), "component", {});
    for (const Json& s : dump.result.value("streams", Json::array()))
      check(dump, s.at("id"), s.at("results"), "stream", {});
    for (const Json& b : dump.result.value("blocks", Json::array()))
      check(dump, b.at("id"), b.at("results"), "block",
            {b.at("class").get<std::string>(), std::string(kCurveLogTag)});
  }
  return coverage;
}

TEST(Catalogue, EveryEntryOfEveryDumpMatchesExactlyOnePattern) {
  const std::vector<ResultNamePattern> rows = Catalogue();
  size_t entries = 0;
  for (const Dump& dump : Dumps()) {
    size_t n = 0;
    for (const char* kind : {"components", "streams", "blocks"})
      for (const Json& o : dump.result.value(kind, Json::array())) n += o.at("results").size();
    EXPECT_GT(n, 0u) << dump.source << " wrote no entries";
    entries += n;
  }
  EXPECT_GT(entries, 10000u);
  const Coverage coverage = MatchAll(rows);
  EXPECT_THAT(coverage.faults, ::testing::IsEmpty());
}

TEST(Catalogue, EntriesCarryTheUnitQualifierAndValueTheirPatternSays) {
  const Coverage coverage = MatchAll(Catalogue());
  EXPECT_THAT(coverage.misdescribed, ::testing::IsEmpty());
}

// The fraction pairs of a curve are read under the spelling of the
// compatibility level, and named alike at both levels.
TEST(Catalogue, CurveFractionPairsAreWrittenAtBothCompatibilityLevels) {
  for (const Dump& dump : Dumps()) {
    if (dump.source.rfind("generated", 0) != 0) continue;
    size_t pairs = 0;
    for (const Json& s : dump.result.at("streams"))
      for (const Json& e : s.at("results"))
        if (e.at("name").get<std::string>().find(".Fraction_VaporMassBasis(") != std::string::npos)
          ++pairs;
    EXPECT_EQ(pairs, 9u) << dump.source;  // three curves of three points
  }
}

// Every formula a phase table computes with has its words, so no catalogue
// row describes a computed value vaguely.
TEST(Catalogue, EveryPhaseFormulaHasItsWords) {
  std::vector<PhaseFormula> used;
  for (auto table : {std::span<const BulkRow>(kBulkRows), std::span<const BulkRow>(kVapourRows),
                     std::span<const BulkRow>(kLiquidRows)})
    for (const BulkRow& r : table)
      if (r.formula) used.push_back(r.formula);
  for (const LiquidPhaseRow& r : kLiquidPhaseRows)
    if (r.calc) used.push_back(r.calc);
  for (PhaseFormula f : used) {
    const bool described = std::any_of(kPhaseFormulaWords.begin(), kPhaseFormulaWords.end(),
                                       [&](const PhaseFormulaWords& w) { return w.formula == f; });
    EXPECT_TRUE(described) << "a formula of the phase tables has no words";
  }
  // A word in braces left in a description is a field no section named.
  for (const ResultNamePattern& row : Catalogue()) {
    EXPECT_EQ(row.value.find("(a formula)"), std::string::npos) << row.pattern;
    for (const std::string* text : {&row.value, &row.condition}) {
      for (size_t at = text->find('{'); at != std::string::npos; at = text->find('{', at + 1)) {
        const std::string token = text->substr(at, text->find('}', at) - at + 1);
        const bool placeholder =
            std::any_of(row.placeholders.begin(), row.placeholders.end(),
                        [&](const NamePlaceholder& p) { return p.token == token; });
        EXPECT_TRUE(placeholder) << row.pattern << ": " << token << " in " << *text;
      }
    }
  }
}

// Patterns that none of the dumps can write, each with the reason.
const std::map<std::string, std::string>& Unwritable() {
  static const std::map<std::string, std::string> reasons = {};
  return reasons;
}

TEST(Catalogue, EveryPatternIsWrittenByADump) {
  const std::vector<ResultNamePattern> rows = Catalogue();
  const Coverage coverage = MatchAll(rows);
  std::vector<std::string> dead;
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string key = rows[i].kind + " " + rows[i].objectClass + " " + rows[i].pattern;
    const bool listed = Unwritable().count(key) > 0;
    if ((coverage.hits[i] == 0) != listed)
      dead.push_back(key + (listed ? " is written after all" : " is written by no dump"));
  }
  EXPECT_THAT(dead, ::testing::IsEmpty());
}

}  // namespace
}  // namespace qxsim::tool::names

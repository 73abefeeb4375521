#pragma once
// `qxsimread diff`: two runs compared object by object and entry by entry.
//
// Components are matched by name, streams and blocks by identifier; entries
// by name, in order, a repeated name by its occurrence (the second
// "Stage(3).Pressure" of A with the second of B). Values that both read
// whole as numbers are equal when |a - b| <= atol + rtol * |b|; any other
// text, and units and qualifiers, must be equal exactly.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qxsimread/Dump.h"

namespace qxsim::tool::diag {

struct Tolerance {
  double rtol = 0.0, atol = 0.0;
};

enum class Change { OnlyInA, OnlyInB, Added, Removed, Changed };

struct Difference {
  std::string kind;     // "run", "component", "stream" or "block"
  std::string id;       // the object's name or identifier; "" for the run
  std::string name;     // the entry's name; "" when the object itself differs
  int occurrence = 0;   // 1-based among the object's entries of that name; 0 for no entry
  std::string qualifier;  // the entry's qualifier (A's; B's for an added entry), to tell it by
  Change change = Change::Changed;
  std::string field;    // what changed: value, units, qualifier, libraryId, class, feeds,
                        // products, or name, date, description of the run
  std::string a, b;     // the two texts (an added entry has only b, a removed one only a)
  std::optional<double> delta;  // b - a, when both values are numbers
};

struct DiffReport {
  std::vector<Difference> differences;
  size_t objects = 0;  // pairs of objects compared
  size_t entries = 0;  // pairs of entries compared
  bool equal() const { return differences.empty(); }
};

DiffReport compareRuns(const DumpResult& a, const DumpResult& b, const Tolerance& tolerance);

// The number a value text holds, blanks around it allowed; nullopt unless
// the whole text is one number.
std::optional<double> numberIn(std::string_view text);

// Whether two value texts are the same under the tolerance; `delta` gets
// b - a when both are numbers.
bool sameValue(std::string_view a, std::string_view b, const Tolerance& tolerance,
               std::optional<double>* delta = nullptr);

// Where each run came from, for the heading of the output.
struct RunLabel {
  std::string path, source;
};

std::string diffTable(const DiffReport& report, const RunLabel& a, const RunLabel& b, const Tolerance& t);
std::string diffJson(const DiffReport& report, const RunLabel& a, const RunLabel& b, const Tolerance& t);
std::string diffCsv(const DiffReport& report, bool forTerminal = false);

}  // namespace qxsim::tool::diag

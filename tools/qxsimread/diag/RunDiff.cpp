/*
 * Compares two dumped runs and renders the result as a table, JSON or CSV. compareRuns drives a
 * Comparer over the run's own fields, then components, streams and blocks; matchByOccurrence pairs
 * objects and, inside each pair, their entries, and what differs is appended to one DiffReport.
 * The renderers only read that report and keep its order, so the order of the comparisons is the
 * order of the output. Entry values go through sameValue, which applies the tolerance to numbers;
 * the other texts are compared exactly.
 */
#include "qxsimread/diag/RunDiff.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "qxsimread/Output.h"
#include "qxsimread/diag/TextTable.h"

namespace qxsim::tool::diag {

namespace {

// Pairs the items of two lists by key, in order, a repeated key by its
// occurrence. Calls pair(a, b, occurrence) for each pair in A's order, then
// onlyA(a, occurrence) and onlyB(b, occurrence) for the rest, each in its
// own list's order.
template <class T, class Key, class Pair, class OnlyA, class OnlyB>
void matchByOccurrence(const std::vector<T>& a, const std::vector<T>& b, Key key, Pair pair,
                       OnlyA onlyA, OnlyB onlyB) {
  // Positions are added in ascending order, so inB[k][n] is the n-th (from 0) item of B with key
  // k. With A = T, P, T and B = T, T, T, P the pairs are T1, P1, T2, and B's third T is left for
  // onlyB with occurrence 3.
  std::unordered_map<std::string, std::vector<size_t>> inB;
  for (size_t j = 0; j < b.size(); ++j) inB[key(b[j])].push_back(j);
  std::unordered_map<std::string, size_t> seenA;
  std::vector<bool> used(b.size(), false);
  std::vector<std::pair<size_t, int>> unmatchedA;
  for (const T& x : a) {
    const std::string& k = key(x);
    // Counts unpaired items too, so a key's occurrence is its place in its own list. It is from 0
    // here and handed on from 1.
    const size_t nth = seenA[k]++;
    const auto it = inB.find(k);
    if (it != inB.end() && nth < it->second.size()) {
      used[it->second[nth]] = true;
      pair(x, b[it->second[nth]], static_cast<int>(nth) + 1);
    } else {
      // The index comes from the element's address, which works because `x` is a reference into
      // the contiguous vector; a copy in the loop would break it. Calling onlyA is put off so that
      // the pairs are reported first.
      unmatchedA.push_back({static_cast<size_t>(&x - a.data()), static_cast<int>(nth) + 1});
    }
  }
  for (const auto& [i, nth] : unmatchedA) onlyA(a[i], nth);
  std::unordered_map<std::string, int> seenB;
  for (size_t j = 0; j < b.size(); ++j) {
    // Advances for used items as well; otherwise a leftover third T would be numbered 1 instead of
    // 3.
    const int nth = ++seenB[key(b[j])];
    if (!used[j]) onlyB(b[j], nth);
  }
}

// Appends to the report it was given and owns neither reference, so the tolerance and the report
// must outlive it.
class Comparer {
 public:
  Comparer(const Tolerance& t, DiffReport& r) : tol_(t), report_(r) {}

  // Compares exactly, with no tolerance even if both texts are numbers. The qualifier is passed
  // only to label the row and takes no part in the test.
  void field(const std::string& kind, const std::string& id, const std::string& name, int occurrence,
             const char* field, const std::string& a, const std::string& b, const std::string& qualifier = "") {
    if (a == b) return;
    report_.differences.push_back({kind, id, name, occurrence, qualifier, Change::Changed, field, a, b, std::nullopt});
  }

  // Entries are paired by name and occurrence alone. The qualifier is not part of the key, so a
  // changed one shows as a change and not as a removal plus an addition.
  void entries(const std::string& kind, const std::string& id, const std::vector<Entry>& a,
               const std::vector<Entry>& b) {
    const auto name = [](const Entry& e) -> const std::string& { return e.name; };
    matchByOccurrence(
        a, b, name,
        [&](const Entry& x, const Entry& y, int nth) {
          // Counts pairs only; entries that one run lacks show up as differences but not in this
          // total.
          ++report_.entries;
          std::optional<double> delta;
          if (!sameValue(x.value, y.value, tol_, &delta))
            report_.differences.push_back(
                {kind, id, x.name, nth, x.qualifier, Change::Changed, "value", x.value, y.value, delta});
          // Units are checked apart from the value and nothing is converted, so one pair can give
          // up to three rows: value, units and qualifier. All three carry A's qualifier as their
          // label.
          field(kind, id, x.name, nth, "units", x.units, y.units, x.qualifier);
          field(kind, id, x.name, nth, "qualifier", x.qualifier, y.qualifier, x.qualifier);
        },
        [&](const Entry& x, int nth) {
          report_.differences.push_back({kind, id, x.name, nth, x.qualifier, Change::Removed, "", x.value, "", std::nullopt});
        },
        [&](const Entry& y, int nth) {
          report_.differences.push_back({kind, id, y.name, nth, y.qualifier, Change::Added, "", "", y.value, std::nullopt});
        });
  }

  // Connectivity is a set of streams: the order the server lists them in
  // says nothing about the flowsheet.
  void streams(const std::string& id, const char* field, std::vector<std::string> a, std::vector<std::string> b) {
    // Joined before sorting so the report shows each run's own order. The lists are taken by
    // value, so sorting leaves the runs untouched. Repeats still count: S1, S1 differs from S1.
    const std::string shownA = joined(a), shownB = joined(b);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    if (a != b)
      report_.differences.push_back({"block", id, "", 0, "", Change::Changed, field, shownA, shownB, std::nullopt});
  }

  // Pairs objects by key and runs `body` on each pair. An object found in one run only gives a
  // single row and `body` is not called for it, so its entries are not listed one by one.
  template <class T, class Key, class Body>
  void objects(const char* kind, const std::vector<T>& a, const std::vector<T>& b, Key key, Body body) {
    matchByOccurrence(
        a, b, key,
        [&](const T& x, const T& y, int) {
          ++report_.objects;
          body(x, y);
        },
        [&](const T& x, int) {
          report_.differences.push_back({kind, key(x), "", 0, "", Change::OnlyInA, "", "", "", std::nullopt});
        },
        [&](const T& y, int) {
          report_.differences.push_back({kind, key(y), "", 0, "", Change::OnlyInB, "", "", "", std::nullopt});
        });
  }

 private:
  const Tolerance& tol_;
  DiffReport& report_;
};

// These words are written to JSON and CSV, where programs may match on them; changeText holds the
// wording for the table.
const char* changeWord(Change c) {
  switch (c) {
    case Change::OnlyInA: return "only-in-a";
    case Change::OnlyInB: return "only-in-b";
    case Change::Added: return "added";
    case Change::Removed: return "removed";
    // Leaves the switch for the shared return below. Having no default lets a compiler warn when a
    // new Change value is not handled.
    case Change::Changed: break;
  }
  return "changed";
}

const char* changeText(Change c) {
  switch (c) {
    case Change::OnlyInA: return "only in A";
    case Change::OnlyInB: return "only in B";
    case Change::Added: return "added in B";
    case Change::Removed: return "removed in B";
    case Change::Changed: break;
  }
  return "changed";
}

std::string numberText(double d) {
  char buf[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same double.
  // That is well under 64 characters, so the result needs no error check.
  const auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

// Six digits are enough to read a difference by eye; JSON and CSV keep it whole.
std::string shortNumber(double d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", d);
  return buf;
}

// Builds the table's label: name X, occurrence 2 and qualifier Q give "X [2] (Q)". A first
// occurrence gets no number, and rows about a whole object, with occurrence 0 and no name, give an
// empty cell.
std::string entryName(const Difference& d) {
  std::string name = d.name;
  if (d.occurrence > 1) name += " [" + std::to_string(d.occurrence) + "]";
  if (!d.qualifier.empty()) name += " (" + d.qualifier + ")";
  return name;
}

struct Summary {
  size_t changed = 0, added = 0, removed = 0, onlyA = 0, onlyB = 0;
};

// Counts rows, not entries: an entry whose value and units both changed adds 2 to `changed`. The
// five counts add up to the number of differences.
Summary summarize(const DiffReport& r) {
  Summary s;
  for (const auto& d : r.differences) {
    switch (d.change) {
      case Change::OnlyInA: ++s.onlyA; break;
      case Change::OnlyInB: ++s.onlyB; break;
      case Change::Added: ++s.added; break;
      case Change::Removed: ++s.removed; break;
      case Change::Changed: ++s.changed; break;
    }
  }
  return s;
}

}  // namespace

// Gives a number only if the whole text, apart from spaces and tabs around it, is one; otherwise
// sameValue falls back to comparing text.
std::optional<double> numberIn(std::string_view text) {
  const size_t b = text.find_first_not_of(" \t");
  // Blank text ends here, so front() below has a character to read.
  if (b == std::string_view::npos) return std::nullopt;
  text = text.substr(b, text.find_last_not_of(" \t") - b + 1);
  // from_chars takes no plus sign; one in front of a number is fine, not of a sign.
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-') return std::nullopt;
  }
  double v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
  // Text left over or a value out of range makes it no number: "12 kg" stops after 12, and 1e999
  // is refused by its error code.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

// The tolerance is relative to B, so swapping the runs can change the answer. With rtol 0.5 and
// atol 0, A = 100 and B = 200 are equal (100 <= 100), but A = 200 and B = 100 are not (100 > 50).
bool sameValue(std::string_view a, std::string_view b, const Tolerance& t, std::optional<double>* delta) {
  // Cleared first, so a caller's old value cannot survive when either text is no number.
  if (delta) delta->reset();
  const std::optional<double> x = numberIn(a), y = numberIn(b);
  if (!x || !y) return a == b;
  if (delta) *delta = *y - *x;
  // Equal text is equal whatever it parses to; two "nan" values would fail the test below, since
  // NaN compares false.
  if (a == b) return true;
  return std::fabs(*x - *y) <= t.atol + t.rtol * std::fabs(*y);
}

// Components are paired by name, streams and blocks by id.
DiffReport compareRuns(const DumpResult& a, const DumpResult& b, const Tolerance& tolerance) {
  DiffReport report;
  Comparer c(tolerance, report);
  c.field("run", "", "", 0, "name", a.run.name, b.run.name);
  c.field("run", "", "", 0, "date", a.run.date, b.run.date);
  c.field("run", "", "", 0, "description", a.run.description, b.run.description);
  c.objects(
      "component", a.components, b.components, [](const ComponentDump& x) -> const std::string& { return x.name; },
      [&](const ComponentDump& x, const ComponentDump& y) {
        c.field("component", x.name, "", 0, "libraryId", x.libraryId, y.libraryId);
        c.entries("component", x.name, x.results, y.results);
      });
  c.objects(
      "stream", a.streams, b.streams, [](const StreamDump& x) -> const std::string& { return x.id; },
      [&](const StreamDump& x, const StreamDump& y) { c.entries("stream", x.id, x.results, y.results); });
  c.objects(
      "block", a.blocks, b.blocks, [](const BlockDump& x) -> const std::string& { return x.id; },
      [&](const BlockDump& x, const BlockDump& y) {
        c.field("block", x.id, "", 0, "class", x.blockClass, y.blockClass);
        c.entries("block", x.id, x.results, y.results);
        c.streams(x.id, "feeds", x.feeds, y.feeds);
        c.streams(x.id, "products", x.products, y.products);
      });
  return report;
}

std::string diffTable(const DiffReport& r, const RunLabel& a, const RunLabel& b, const Tolerance& t) {
  std::string out = "A: " + cellText(a.path) + " (" + a.source + ")\nB: " + cellText(b.path) + " (" + b.source +
                    ")\nCompared " + std::to_string(r.objects) + " objects and " + std::to_string(r.entries) +
                    " entries; numbers equal within atol " + numberText(t.atol) + " + rtol " + numberText(t.rtol) +
                    " * |B|\n";
  // Equal runs get the heading and one sentence, with no empty table or summary.
  if (r.equal()) return out + "\nThe runs are equal.\n";
  TextTable tab({"KIND", "ID", "ENTRY", "CHANGE", "FIELD", "A", "B", "B - A"});
  for (const auto& d : r.differences)
    tab.add({d.kind, cellText(d.id), cellText(entryName(d)), changeText(d.change), d.field, cellText(d.a),
             cellText(d.b), d.delta ? shortNumber(*d.delta) : ""});
  out += '\n';
  tab.appendTo(out, 0);
  const Summary s = summarize(r);
  out += '\n';
  out += std::to_string(r.differences.size()) + (r.differences.size() == 1 ? " difference: " : " differences: ") +
         std::to_string(s.changed) + " changed, " + std::to_string(s.added) + " entries added, " +
         std::to_string(s.removed) + " removed, " + std::to_string(s.onlyA) + " objects only in A, " +
         std::to_string(s.onlyB) + " only in B\n";
  return out;
}

std::string diffJson(const DiffReport& r, const RunLabel& a, const RunLabel& b, const Tolerance& t) {
  using Json = nlohmann::ordered_json;
  Json j;
  j["a"] = {{"path", a.path}, {"source", a.source}};
  j["b"] = {{"path", b.path}, {"source", b.source}};
  j["rtol"] = t.rtol;
  j["atol"] = t.atol;
  j["equal"] = r.equal();
  j["objectsCompared"] = r.objects;
  j["entriesCompared"] = r.entries;
  const Summary s = summarize(r);
  j["summary"] = {{"changed", s.changed}, {"added", s.added}, {"removed", s.removed},
                  {"onlyInA", s.onlyA}, {"onlyInB", s.onlyB}};
  // An explicit array keeps "differences" as [] when there are none, where a fresh value would be
  // null. `list` refers into `j`, so add no further keys to `j` while it is in use: ordered_json
  // stores its members in a vector that may move.
  Json& list = j["differences"] = Json::array();
  for (const auto& d : r.differences) {
    Json e{{"kind", d.kind},         {"id", d.id},       {"name", d.name}, {"occurrence", d.occurrence},
           {"qualifier", d.qualifier}, {"change", changeWord(d.change)}, {"field", d.field},
           {"a", d.a},               {"b", d.b}};
    // JSON has no infinity or NaN and the library would write null, so such a delta is written as
    // text. The key is absent when the values were not both numbers.
    if (d.delta) e["delta"] = std::isfinite(*d.delta) ? Json(*d.delta) : Json(numberText(*d.delta));
    list.push_back(std::move(e));
  }
  // With the replace handler, bytes that are not valid UTF-8 become the replacement character; the
  // default handler would throw and lose the whole report.
  return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string diffCsv(const DiffReport& r, bool forTerminal) {
  std::string out = "kind,id,name,occurrence,qualifier,change,field,a,b,delta\r\n";
  for (const auto& d : r.differences) {
    // The order must match the header. Each of these nine fields is followed by a comma, so the
    // tenth column, delta, exists even when it is empty.
    for (const std::string& f : {d.kind, d.id, d.name, std::to_string(d.occurrence), d.qualifier,
                                 std::string(changeWord(d.change)),
                                 d.field, d.a, d.b}) {
      out += csvField(f, forTerminal);
      out += ',';
    }
    if (d.delta) out += numberText(*d.delta);
    out += "\r\n";
  }
  return out;
}

}  // namespace qxsim::tool::diag

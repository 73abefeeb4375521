/*
 * Turns a finished CheckReport into the text that the check command writes out, either as one JSON
 * document or as a readable table. Both renderers only read the report and share no state, so
 * neither depends on the other having run. The JSON form builds its nested arrays from the inside
 * out and joins them in one object at the end, while the table form streams its sections from top
 * to bottom. The table shortens long lists and leaves out empty sections; the JSON carries each
 * list of the report in full. The small helpers at the top keep line numbers, differences and
 * plurals worded alike throughout.
 */
#include "qxsimread/check/CheckOutput.h"

#include <nlohmann/json.hpp>
#include <sstream>

namespace qxsim::check {

namespace {

using Json = nlohmann::ordered_json;

// The line goes out as a plain number, so an unknown line appears as 0 here, where the table
// prints "line ?".
Json elementAt(const ElementAt& e) { return Json{{"line", e.line}, {"element", e.element}}; }

Json differencesOf(const std::vector<Difference>& ds) {
  // Starting from an explicit array makes an element without differences yield [] rather than
  // null.
  Json out = Json::array();
  for (const Difference& d : ds)
    out.push_back({{"attribute", d.attribute},
                   {"asked", d.asked},
                   {"recorded", d.recorded ? Json(*d.recorded) : Json(nullptr)}});
  return out;
}

// PropName="X" (asked "Y") — how a table names one difference.
std::string differenceText(const Difference& d) {
  // An attribute recorded as empty gives PropName="" while a missing one gives PropName absent, so
  // the two stay apart.
  std::string s = d.attribute;
  if (d.recorded) s += "=\"" + *d.recorded + "\"";
  else s += " absent";
  return s + " (asked \"" + d.asked + "\")";
}

// Zero takes the plural form. Both forms are passed whole because the verb may change too, as in
// "1 value that does" and "2 values that do".
std::string plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Lines count from 1, which leaves 0 free to mean that the line is not known.
std::string lineText(size_t line) { return line ? "line " + std::to_string(line) : "line ?"; }

}  // namespace

std::string ToJson(const CheckReport& r) {
  Json groups = Json::array();
  for (const MissGroup& g : r.groups) {
    Json misses = Json::array();
    for (const CheckedMiss& m : g.misses) {
      Json attributes = Json::object();
      // Keys keep the order in which they are inserted, since Json is the ordered variant; should
      // a name occur twice, the last value wins.
      for (const auto& [name, value] : m.attributes) attributes[name] = value;
      Json nearest = Json::array();
      for (const CheckedMiss::Near& n : m.nearest)
        nearest.push_back({{"line", n.line},
                           {"element", n.element},
                           {"differs", differencesOf(n.differences)},
                           {"emptyReturn", n.emptyReturn}});
      // The explicit Json(nullptr) gives both branches of the conditional the same type.
      misses.push_back({{"call", m.call},
                        {"attributes", attributes},
                        {"calls", m.calls},
                        {"recordedError", m.recordedError ? elementAt(*m.recordedError) : Json(nullptr)},
                        {"nearest", nearest}});
    }
    groups.push_back({{"function", g.function},
                      {"class", g.className},
                      {"attribute", g.attribute},
                      {"calls", g.calls},
                      {"identifiers", g.identifiers},
                      {"distinctIdentifiers", g.distinctIdentifiers},
                      {"misses", misses}});
  }
  // Counts different calls, not how often they were made: a call missed three times adds 1 here
  // and has 3 in its own "calls".
  size_t distinct = 0;
  for (const MissGroup& g : r.groups) distinct += g.misses.size();

  Json counts = Json::array();
  for (const UnusedCount& c : r.unusedCounts)
    counts.push_back({{"function", c.function}, {"class", c.className}, {"elements", c.elements}});
  Json unused{{"elements", r.unusedElements}, {"byFunctionAndClass", counts}};
  // The key is left out when listing was off, so a consumer can tell "not listed" from an empty
  // list.
  if (r.unusedListed) {
    Json list = Json::array();
    for (const ElementAt& e : r.unused) list.push_back(elementAt(e));
    unused["list"] = list;
  }

  Json ambiguities = Json::array();
  for (const Ambiguity& a : r.ambiguities)
    ambiguities.push_back({{"call", a.call},
                           {"recordings", a.recordings},
                           {"asked", a.asked},
                           {"first", elementAt(a.first)},
                           {"other", elementAt(a.other)}});
  Json unconverted = Json::array();
  for (const Unconverted& u : r.unconverted)
    unconverted.push_back(
        {{"line", u.at.line}, {"element", u.at.element}, {"reason", u.reason}, {"calls", u.calls}});

  const Json j{{"file", r.file},
               {"calls", r.calls},
               {"elements", r.elements},
               {"misses",
                {{"calls", r.missedCalls},
                 {"recordedAsFailed", r.missedWithError},
                 {"distinct", distinct},
                 {"groups", groups}}},
               {"unused", unused},
               {"ambiguities", ambiguities},
               {"unconverted", unconverted}};
  return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string ToTable(const CheckReport& r) {
  std::ostringstream o;
  o << r.file << ": " << plural(r.calls, "replay call", "replay calls") << " over "
    << plural(r.elements, "recorded element", "recorded elements") << "; "
    << plural(r.missedCalls, "call", "calls") << " without a recorded answer";
  if (r.missedWithError) o << " (" << r.missedWithError << " of them logged as failed when recorded)";
  o << ", "
    << plural(r.unusedElements, "recording", "recordings") << " unused, "
    << plural(r.ambiguities.size(), "ambiguous key", "ambiguous keys") << ", "
    << plural(r.unconverted.size(), "value that does", "values that do") << " not convert\n";

  if (!r.groups.empty()) {
    o << "\nMisses (calls that found no recorded element), by function, class and attribute:\n";
    for (const MissGroup& g : r.groups) {
      o << "\n  " << g.function;
      if (!g.className.empty()) o << "  " << g.className;
      if (!g.attribute.empty()) o << "  " << g.attribute;
      o << "  " << plural(g.calls, "call", "calls");
      // A lone empty identifier is skipped as well, otherwise the line would end in a dangling "
      // of ".
      if (!g.identifiers.empty() && !(g.identifiers.size() == 1 && g.identifiers[0].empty())) {
        o << " of ";
        for (size_t i = 0; i < g.identifiers.size(); ++i) o << (i ? ", " : "") << g.identifiers[i];
        // The comparison also guards the unsigned subtraction against wrapping. With two
        // identifiers kept out of five distinct ones the line ends "of A, B and 3 more".
        if (g.distinctIdentifiers > g.identifiers.size())
          o << " and " << g.distinctIdentifiers - g.identifiers.size() << " more";
      }
      o << '\n';
      // Caps the calls printed per group: with five distinct misses three are shown and the
      // closing line says 2 more.
      constexpr size_t kShown = 3;
      for (size_t i = 0; i < g.misses.size() && i < kShown; ++i) {
        const CheckedMiss& m = g.misses[i];
        o << "    asked: " << m.call;
        if (m.calls > 1) o << "  (" << m.calls << " times)";
        o << '\n';
        if (m.recordedError)
          o << "      failed when recorded, " << lineText(m.recordedError->line) << ": "
            << m.recordedError->element << '\n';
        if (m.nearest.empty()) o << "      nothing recorded of this function and class\n";
        for (const CheckedMiss::Near& n : m.nearest) {
          o << "      nearest " << lineText(n.line) << ": ";
          for (size_t k = 0; k < n.differences.size(); ++k)
            o << (k ? ", " : "") << differenceText(n.differences[k]);
          // The semicolon appears only after a list of differences, so an empty Return standing
          // alone does not begin with a separator.
          if (n.emptyReturn) o << (n.differences.empty() ? "" : "; ") << "its Return is empty";
          o << "\n        " << n.element << '\n';
        }
      }
      if (g.misses.size() > kShown)
        o << "    … and " << g.misses.size() - kShown << " more distinct calls (--format json lists all)\n";
    }
  }

  if (r.unusedElements) {
    o << "\nUnused recordings (no call of the replay accounts for them), by function and class:\n";
    for (const UnusedCount& c : r.unusedCounts)
      o << "  " << c.function << "  " << (c.className.empty() ? "-" : c.className) << "  "
        << c.elements << '\n';
    // Prints nothing unless the elements were listed; the counts above stand either way.
    for (const ElementAt& e : r.unused) o << "  " << lineText(e.line) << ": " << e.element << '\n';
    // This section is entered only with a nonzero count, so an empty list here is taken as listing
    // not having been requested, and the hint names the option.
    if (r.unused.empty()) o << "  (--list-unused lists each with its line)\n";
  }

  if (!r.ambiguities.empty()) {
    o << "\nAmbiguities (one call recorded with different answers; replay gives the first):\n";
    for (const Ambiguity& a : r.ambiguities) {
      // The count covers the recordings of this key, though just two of them are printed below as
      // examples of the differing answers.
      o << "  " << a.call << "  (" << plural(a.recordings, "recording", "recordings") << ", asked "
        << a.asked << (a.asked == 1 ? " time)\n" : " times)\n");
      o << "    first " << lineText(a.first.line) << ": " << a.first.element << '\n';
      o << "    other " << lineText(a.other.line) << ": " << a.other.element << '\n';
    }
  }

  if (!r.unconverted.empty()) {
    o << "\nValues that do not convert (replay takes them as failures):\n";
    for (const Unconverted& u : r.unconverted) {
      o << "  " << lineText(u.at.line) << ": " << u.reason;
      // A single call is left unsaid, as with the missed calls above.
      if (u.calls > 1) o << "  (" << u.calls << " calls)";
      o << "\n    " << u.at.element << '\n';
    }
  }
  return o.str();
}

}  // namespace qxsim::check

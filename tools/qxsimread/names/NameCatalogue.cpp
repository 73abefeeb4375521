/*
 * Builds one list of name patterns and answers questions about it. Catalogue strings the
 * component, stream, block and curve rows together and passes them to JoinCoincidingNames, which
 * expands each row with Shapes, compares rows of equal Scope and folds those that overlap with
 * Absorb. Absorb writes several classes into one text, which ClassesOf splits again for ClassNames
 * and Select. PatternExpression stands apart and turns one row into a regular expression.
 */
#include "qxsimread/names/NameCatalogue.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "blocks/BlockNames.h"
#include "curves/HeatCurves.h"
#include "platform/Variant.h"
#include "reader/Components.h"
#include "streams/StreamNames.h"

namespace qxsim::tool::names {

namespace {

// Absorb joins class names with this text and ClassesOf splits on it, so a class name must not
// contain it.
constexpr std::string_view kJoin = ", ";
// One mark for each number token lets "T(n)" and "T(k)" yield the same shape "T(#)" and so
// coincide.
constexpr std::string_view kNumberMark = "(#)";

bool IsWord(const NamePlaceholder& p) { return !p.choices.empty(); }

// Every text the pattern stands for, number placeholders left as one mark.
std::set<std::string> Shapes(const ResultNamePattern& row) {
  // Each placeholder multiplies the set: two word placeholders with 2 and 3 choices give up to 6
  // shapes. Within one shape a repeated token takes the same choice everywhere.
  std::set<std::string> shapes = {row.pattern};
  for (const NamePlaceholder& p : row.placeholders) {
    std::set<std::string> next;
    for (const std::string& shape : shapes) {
      const std::vector<std::string> choices =
          IsWord(p) ? p.choices : std::vector<std::string>{std::string(kNumberMark)};
      for (const std::string& choice : choices) {
        std::string s = shape;
        // The search resumes after the inserted choice, so a choice that contains the token itself
        // is not replaced again without end.
        for (size_t at = s.find(p.token); at != std::string::npos;
             at = s.find(p.token, at + choice.size()))
          s.replace(at, p.token.size(), choice);
        next.insert(s);
      }
    }
    shapes = std::move(next);
  }
  return shapes;
}

bool Coincide(const std::set<std::string>& a, const std::set<std::string>& b) {
  return std::any_of(a.begin(), a.end(), [&](const std::string& s) { return b.count(s) > 0; });
}

void AppendDistinct(std::string& into, const std::string& more, std::string_view separator) {
  if (more.empty() || into == more) return;
  for (size_t at = 0; (at = into.find(more, at)) != std::string::npos; ++at) {
    const bool starts = at == 0 || into.compare(at - separator.size(), separator.size(), separator) == 0;
    const size_t end = at + more.size();
    // A hit counts as a whole entry only when the text or a separator ends it: "Flash" is still
    // appended to "Flash2, Column".
    const bool ends = end == into.size() || into.compare(end, separator.size(), separator) == 0;
    if (starts && ends) return;
  }
  into += (into.empty() ? "" : std::string(separator)) + more;
}

// Which of the joined rows a value or condition belongs to: its class when
// that differs, the name when a literal name joins a pattern.
std::string Label(const ResultNamePattern& row, const ResultNamePattern& other) {
  // A literal FEED of class Flash that meets a pattern row of class Stream gives "as FEED, from
  // Flash: ". With no difference to tell, the label stays empty and gets no colon.
  std::string label;
  if (row.placeholders.empty() && !other.placeholders.empty()) label = "as " + row.pattern;
  if (row.objectClass != other.objectClass)
    label += (label.empty() ? "from " : ", from ") + row.objectClass;
  return label.empty() ? label : label + ": ";
}

void Absorb(ResultNamePattern& into, const ResultNamePattern& row) {
  // Both labels are taken before anything changes, because the pattern, placeholders and class
  // they compare are overwritten or extended below.
  const std::string intoLabel = Label(into, row);
  const std::string rowLabel = Label(row, into);
  // Only a literal name has its own texts labelled, since its pattern may be replaced just below
  // and the label then keeps the name. A row that is already a pattern leaves its texts as they
  // are.
  if (!intoLabel.empty() && into.placeholders.empty()) {
    into.value = intoLabel + into.value;
    into.condition = intoLabel + into.condition;
  }
  // A literal name gives way to the pattern that covers it.
  if (into.placeholders.empty() && !row.placeholders.empty()) {
    into.pattern = row.pattern;
    into.placeholders = row.placeholders;
  } else {
    for (const NamePlaceholder& p : row.placeholders) {
      auto same = std::find_if(into.placeholders.begin(), into.placeholders.end(),
                               [&](const NamePlaceholder& q) { return q.token == p.token; });
      if (same == into.placeholders.end()) continue;
      for (const std::string& c : p.choices)
        if (std::find(same->choices.begin(), same->choices.end(), c) == same->choices.end())
          same->choices.push_back(c);
      AppendDistinct(same->meaning, p.meaning, "; ");
    }
  }
  AppendDistinct(into.objectClass, row.objectClass, kJoin);
  AppendDistinct(into.logTag, row.logTag, kJoin);
  AppendDistinct(into.qualifier, row.qualifier, "; or ");
  // With values "a" and "b" and a row label "from Flash: ", the result reads "a; or, from Flash:
  // b".
  if (into.value != row.value) into.value += "; or, " + rowLabel + row.value;
  if (into.unit != row.unit) AppendDistinct(into.unit, row.unit, "; or ");
  if (into.condition != row.condition) into.condition += "; or, " + rowLabel + row.condition;
}

// Letters, digits and the underscore stay bare, as a backslash before a letter or digit can mean
// something else in a regular expression, such as \d. The cast matters because isalnum is
// undefined for negative char values.
std::string Escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') out += '\\';
    out += c;
  }
  return out;
}

// Block rows join only when their class text is equal, so joining never changes a block row's
// class and the scope stored for it stays right.
std::string Scope(const ResultNamePattern& row) {
  return row.kind == "block" ? row.kind + "/" + row.objectClass : row.kind;
}

}  // namespace

// The vectors out, shapes and scopes run in parallel: index i means the same row in each, so every
// push and erase must be made on all three.
std::vector<ResultNamePattern> JoinCoincidingNames(std::vector<ResultNamePattern> rows) {
  std::vector<ResultNamePattern> out;
  std::vector<std::set<std::string>> shapes;
  std::vector<std::string> scopes;
  for (ResultNamePattern& row : rows) {
    // Shapes and scope are read here because the row is moved from two lines on.
    std::set<std::string> s = Shapes(row);
    const std::string scope = Scope(row);
    out.push_back(std::move(row));
    shapes.push_back(std::move(s));
    scopes.push_back(scope);
    // The new row may join rows that did not coincide with each other; the
    // first of them takes in all the others, in their order.
    std::vector<size_t> joined;
    // The bound leaves out the new row itself. Equal patterns are tested besides shapes because
    // two rows with the pattern "{P}" but disjoint choices share no shape and still belong
    // together.
    for (size_t i = 0; i + 1 < out.size(); ++i)
      if (scopes[i] == scope &&
          (out[i].pattern == out.back().pattern || Coincide(shapes[i], shapes.back())))
        joined.push_back(i);
    if (joined.empty()) continue;
    joined.push_back(out.size() - 1);
    const size_t first = joined.front();
    // The first row keeps the union of the shapes, so later rows are compared with every name
    // taken in so far. For literal rows "X" and "Y" followed by "{P}" with choices X and Y, joined
    // is 0, 1, 2 and one row remains, with the pattern "{P}".
    for (size_t k = joined.size() - 1; k > 0; --k) {
      const size_t i = joined[k];
      shapes[first].insert(shapes[i].begin(), shapes[i].end());
    }
    for (size_t k = 1; k < joined.size(); ++k) Absorb(out[first], out[joined[k]]);
    // Erasing from the highest index down keeps the smaller indices in joined valid; index 0 of
    // joined, the row that took in the others, stays.
    for (size_t k = joined.size() - 1; k > 0; --k) {
      const auto at = static_cast<std::ptrdiff_t>(joined[k]);
      out.erase(out.begin() + at);
      shapes.erase(shapes.begin() + at);
      scopes.erase(scopes.begin() + at);
    }
  }
  return out;
}

std::vector<ResultNamePattern> Catalogue() {
  std::vector<ResultNamePattern> rows = ComponentNamePatterns();
  // The order of the sources matters, since the earliest of coinciding rows keeps its place. Each
  // part is a copy of the list's element, which is why its rows may be moved out.
  for (auto part : {StreamNamePatterns(), BlockNamePatterns(), CurveNamePatterns("block")})
    for (ResultNamePattern& row : part) rows.push_back(std::move(row));
  return JoinCoincidingNames(std::move(rows));
}

// The empty result also covers an option that was not given, and Select takes it as any kind.
std::string_view KindOfOption(std::string_view option) {
  if (option == "components") return "component";
  if (option == "streams") return "stream";
  if (option == "blocks") return "block";
  return "";
}

std::vector<std::string> ClassesOf(const ResultNamePattern& row) {
  std::vector<std::string> classes;
  std::string_view rest = row.objectClass;
  // "Flash, Column" is cut at 5 and then 7 characters are dropped, leaving "Column", which has no
  // separator and ends the loop. An empty class text gives an empty list.
  while (!rest.empty()) {
    const size_t at = rest.find(kJoin);
    classes.emplace_back(rest.substr(0, at));
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + kJoin.size());
  }
  return classes;
}

std::vector<std::string> ClassNames(const std::vector<ResultNamePattern>& rows) {
  std::vector<std::string> classes;
  for (const ResultNamePattern& row : rows)
    for (const std::string& c : ClassesOf(row))
      if (std::find(classes.begin(), classes.end(), c) == classes.end()) classes.push_back(c);
  return classes;
}

std::vector<ResultNamePattern> Select(const std::vector<ResultNamePattern>& rows,
                                      std::string_view kind, std::string_view objectClass) {
  std::vector<ResultNamePattern> out;
  for (const ResultNamePattern& row : rows) {
    if (!kind.empty() && row.kind != kind) continue;
    if (!objectClass.empty()) {
      // A row without any class is passed over once a class is asked for, because none_of is true
      // for an empty list.
      const std::vector<std::string> classes = ClassesOf(row);
      // Class names are the simulator's words: "pump" means Pump.
      if (std::none_of(classes.begin(), classes.end(),
                       [&](const std::string& c) { return equalsNoCase(c, objectClass); }))
        continue;
    }
    out.push_back(row);
  }
  return out;
}

std::regex PatternExpression(const ResultNamePattern& row) {
  // Placeholders first, so their text is never escaped as a literal.
  std::map<size_t, std::pair<size_t, std::string>> parts;  // at → (length, expression)
  for (const NamePlaceholder& p : row.placeholders) {
    // With the token "(n)", the pattern "T(n)" becomes T\(\d+\), which matches "T(12)"; the
    // parentheses belong to the name.
    std::string expression = "\\(\\d+\\)";
    if (IsWord(p)) {
      // The group keeps the alternatives apart from the text around them, and being non-capturing
      // it adds no submatches.
      expression = "(?:";
      for (size_t i = 0; i < p.choices.size(); ++i) {
        if (i) expression += "|";
        expression += Escaped(p.choices[i]);
      }
      expression += ")";
    }
    for (size_t at = row.pattern.find(p.token); at != std::string::npos;
         at = row.pattern.find(p.token, at + 1))
      parts[at] = {p.token.size(), expression};
  }
  std::string expression;
  // The loop header has no step: a placeholder advances i by its token's length, a literal
  // character by one.
  for (size_t i = 0; i < row.pattern.size();) {
    if (auto part = parts.find(i); part != parts.end()) {
      expression += part->second.second;
      i += part->second.first;
      continue;
    }
    expression += Escaped(std::string_view(row.pattern).substr(i++, 1));
  }
  // The expression carries no anchors, so whole names must be tested with std::regex_match;
  // std::regex_search would also accept a longer text containing one.
  return std::regex(expression);
}

}  // namespace qxsim::tool::names

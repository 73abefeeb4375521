#include "qxsimread/names/NamesOutput.h"

#include <nlohmann/json.hpp>

#include "qxsimread/Output.h"
#include "qxsimread/diag/TextTable.h"
#include "qxsimread/names/NameCatalogue.h"

namespace qxsim::tool::names {

namespace {

// The columns of the table and CSV forms, in order.
std::vector<std::string> Cells(const ResultNamePattern& row) {
  return {row.kind,      row.objectClass, row.logTag, row.pattern,  PlaceholderText(row),
          row.qualifier, row.value,       row.unit,   row.condition};
}

const std::vector<std::string> kHeader = {"kind",      "class", "logTag", "name",     "placeholders",
                                          "qualifier", "value", "unit",    "condition"};

std::string MarkdownCell(const std::string& text) {
  std::string out;
  for (char c : diag::cellText(text)) {
    if (c == '|' || c == '*' || c == '_' || c == '`' || c == '<') out += '\\';
    out += c;
  }
  return out;
}

std::string MarkdownRow(const std::vector<std::string>& cells) {
  std::string line = "|";
  for (const std::string& c : cells) line += " " + c + " |";
  return line + "\n";
}

std::string KindTitle(const std::string& kind) {
  if (kind == "component") return "Components";
  if (kind == "stream") return "Streams";
  return "Blocks";
}

}  // namespace

std::string PlaceholderText(const ResultNamePattern& row) {
  std::string text;
  for (const NamePlaceholder& p : row.placeholders) {
    if (!text.empty()) text += "; ";
    text += p.token;
    if (!p.choices.empty()) {
      text += " =";
      for (size_t i = 0; i < p.choices.size(); ++i) text += (i ? " | " : " ") + p.choices[i];
    }
    text += ": " + p.meaning;
  }
  return text;
}

namespace {

TextTable NamesTextTable(const std::vector<ResultNamePattern>& rows) {
  TextTable table({"kind", "class", "log tag", "name", "placeholders", "qualifier", "value",
                         "unit", "condition"});
  for (const ResultNamePattern& row : rows) {
    std::vector<std::string> cells = Cells(row);
    for (std::string& c : cells) c = diag::cellText(c);
    table.add(std::move(cells));
  }
  return table;
}

}  // namespace

std::string NamesTable(const std::vector<ResultNamePattern>& rows) {
  std::string out;
  NamesTextTable(rows).appendTo(out, 0);
  return out;
}

std::string NamesTable(const std::vector<ResultNamePattern>& rows, size_t width) {
  std::string out;
  // A wide terminal keeps the table, its long cells wrapped; a narrower one
  // (where the table's prose would be a word a line) gets one block per
  // pattern: the name and its keys, then each further field wrapped under
  // its label.
  constexpr size_t kTableNeeds = 160;
  if (width >= kTableNeeds) {
    NamesTextTable(rows).appendWrapped(out, width, 4, 0);  // kind, class, log tag, name
    return out;
  }
  constexpr std::string_view kIndent = "    ";
  constexpr size_t kLabel = 14;  // "placeholders: " and the text after it
  const size_t room = width > kIndent.size() + kLabel + 10 ? width - kIndent.size() - kLabel : 10;
  for (const ResultNamePattern& row : rows) {
    if (!out.empty()) out += '\n';
    out += diag::cellText(row.pattern) + "  (" + row.kind + " " + diag::cellText(row.objectClass) + ", log tag " +
           diag::cellText(row.logTag) + ")\n";
    const std::pair<std::string_view, std::string> fields[] = {
        {"placeholders", PlaceholderText(row)}, {"qualifier", row.qualifier}, {"value", row.value},
        {"unit", row.unit}, {"condition", row.condition}};
    for (const auto& [label, text] : fields) {
      if (text.empty()) continue;
      bool first = true;
      for (const std::string& line : wrapText(diag::cellText(text), room)) {
        std::string head = first ? std::string(label) + ":" : "";
        head.resize(kLabel, ' ');
        out += std::string(kIndent) + head + line + "\n";
        first = false;
      }
    }
  }
  return out;
}

std::string NamesJson(const std::vector<ResultNamePattern>& rows) {
  nlohmann::ordered_json all = nlohmann::ordered_json::array();
  for (const ResultNamePattern& row : rows) {
    nlohmann::ordered_json placeholders = nlohmann::ordered_json::array();
    for (const NamePlaceholder& p : row.placeholders)
      placeholders.push_back({{"token", p.token}, {"choices", p.choices}, {"meaning", p.meaning}});
    all.push_back({{"kind", row.kind},
                   {"class", row.objectClass},
                   {"logTag", row.logTag},
                   {"name", row.pattern},
                   {"placeholders", placeholders},
                   {"qualifier", row.qualifier},
                   {"value", row.value},
                   {"unit", row.unit},
                   {"condition", row.condition}});
  }
  return all.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string NamesCsv(const std::vector<ResultNamePattern>& rows) {
  auto record = [](const std::vector<std::string>& cells) {
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i) line += ',';
      line += csvField(cells[i]);
    }
    return line + "\r\n";
  };
  std::string out = record(kHeader);
  for (const ResultNamePattern& row : rows) out += record(Cells(row));
  return out;
}

std::string NamesMarkdown(const std::vector<ResultNamePattern>& rows) {
  // One table per kind and class, in the order each first appears; a row
  // that several classes write sits under the first of them.
  std::vector<std::pair<std::string, std::string>> groups;
  for (const ResultNamePattern& row : rows) {
    const std::pair<std::string, std::string> key{row.kind, ClassesOf(row).front()};
    if (std::find(groups.begin(), groups.end(), key) == groups.end()) groups.push_back(key);
  }
  std::string out =
      "# Result names\n\n"
      "The names the reader gives its results, the vocabulary a data mapping is written in: one\n"
      "row per name pattern, in the order the reader writes them. Generated by\n"
      "`qxsimread names --format markdown` from the row tables the transfers run; do not edit.\n\n"
      "In a name, `(n)`, `(k)`, `(i)`, `(c)` and `(p)` stand for an item number counted from 1;\n"
      "a word in braces (`{P}`) for one of the choices its row lists. *Unit* \"as read\" is the\n"
      "simulator's unit class; a mole rate without one is given MRAT where the row says so.\n"
      "Entries of a stream or block are written only when the simulator holds its object of\n"
      "that class.\n";
  std::string kind;
  for (const auto& [groupKind, groupClass] : groups) {
    if (groupKind != kind) {
      kind = groupKind;
      out += "\n## " + KindTitle(kind) + "\n";
    }
    out += "\n### " + groupClass + "\n\n";
    out += MarkdownRow({"Name", "Placeholders", "Qualifier", "Value", "Unit", "Condition",
                        "Class", "Log tag"});
    out += MarkdownRow({"---", "---", "---", "---", "---", "---", "---", "---"});
    for (const ResultNamePattern& row : rows) {
      if (row.kind != groupKind || ClassesOf(row).front() != groupClass) continue;
      out += MarkdownRow({"`" + row.pattern + "`", MarkdownCell(PlaceholderText(row)),
                          MarkdownCell(row.qualifier), MarkdownCell(row.value),
                          MarkdownCell(row.unit), MarkdownCell(row.condition),
                          MarkdownCell(row.objectClass), MarkdownCell(row.logTag)});
    }
  }
  return out;
}

std::string RenderNames(const std::vector<ResultNamePattern>& rows, NamesFormat format) {
  switch (format) {
    case NamesFormat::Json: return NamesJson(rows);
    case NamesFormat::Csv: return NamesCsv(rows);
    case NamesFormat::Markdown: return NamesMarkdown(rows);
    case NamesFormat::Table: break;
  }
  return NamesTable(rows);
}

}  // namespace qxsim::tool::names

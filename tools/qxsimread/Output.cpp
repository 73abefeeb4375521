#include "qxsimread/Output.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <vector>

#include "intake/Encoding.h"
#include "qxsimread/HostRun.h"
#include "intake/SelectionBlock.h"
#include "qxsimread/TextTable.h"

namespace qxsim::tool {

namespace {

using Json = nlohmann::ordered_json;

// Bytes that stand in a JSON string as they are: printable ASCII but the
// quote and the backslash.
constexpr std::array<bool, 256> kPlainJson = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x7F; ++c) plain[static_cast<size_t>(c)] = c != '"' && c != '\\';
  return plain;
}();

// The dump is written straight out rather than built as a JSON tree first:
// for a large run the tree cost as much as reading the whole trace. The
// layout is the library's own two-space form, and any text that is not
// plain printable ASCII is escaped by the library itself, so the bytes are
// the ones its dump would give.
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  void text(std::string_view s) {
    if (isPlain(s)) {
      out_ += '"';
      out_ += s;
      out_ += '"';
    } else {
      out_ += Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
    }
  }

  // Opens an object or array; `empty` closes it at once ("{}", "[]").
  void open(char bracket, bool empty) {
    out_ += bracket;
    if (empty) {
      out_ += bracket == '{' ? '}' : ']';
      return;
    }
    ++depth_;
    first_ = true;
  }
  void close(char bracket) {
    --depth_;
    newline();
    out_ += bracket;
    first_ = false;
  }
  // Starts the next member of an object. Names are this writer's own plain
  // words.
  void key(std::string_view name) {
    item();
    out_ += '"';
    out_ += name;
    out_ += "\": ";
  }
  void member(std::string_view name, std::string_view value) {
    key(name);
    text(value);
  }
  // Starts the next element of an array.
  void item() {
    if (!first_) out_ += ',';
    first_ = false;
    newline();
  }

  // An array of `count` objects with the same N members, the value of
  // member k of object i being value(i, k): what stands between the values
  // is the same for every object, so it is laid out once here (as open,
  // key and close lay it out) and copied.
  template <size_t N, class Value>
  void sameShapeObjects(size_t count, const std::array<std::string_view, N>& names,
                        Value&& value) {
    open('[', count == 0);
    if (count == 0) return;
    // Before each name: what ends the object before (or the array's
    // opening), the object's opening, the member's own line.
    std::array<std::string, N> before;
    for (size_t k = 0; k < N; ++k) {
      JsonWriter piece(before[k]);
      piece.depth_ = depth_;
      piece.first_ = k == 0;
      if (k == 0) {
        piece.item();
        piece.open('{', false);
      } else {
        piece.depth_ = depth_ + 1;
        piece.first_ = false;
      }
      piece.key(names[k]);
    }
    // What ends one object and begins the next, up to its first name.
    std::string between;
    {
      JsonWriter piece(between);
      piece.depth_ = depth_ + 1;
      piece.close('}');
      piece.first_ = false;
      piece.item();
      piece.open('{', false);
      piece.key(names[0]);
    }
    for (size_t i = 0; i < count; ++i) {
      out_ += i == 0 ? before[0] : between;
      text(value(i, 0));
      for (size_t k = 1; k < N; ++k) {
        out_ += before[k];
        text(value(i, k));
      }
    }
    ++depth_;
    close('}');
    close(']');
  }

 private:
  static bool isPlain(std::string_view s) {
    for (char c : s)
      if (!kPlainJson[static_cast<unsigned char>(c)]) return false;
    return true;
  }
  void newline() {
    out_ += '\n';
    out_.append(static_cast<size_t>(depth_) * 2, ' ');
  }
  std::string& out_;
  int depth_ = 0;
  bool first_ = true;
};

// An array of objects, each written by `members`.
template <class T, class Members>
void writeObjects(JsonWriter& w, const std::vector<T>& list, Members&& members) {
  w.open('[', list.empty());
  if (list.empty()) return;
  for (const T& x : list) {
    w.item();
    w.open('{', false);
    members(x);
    w.close('}');
  }
  w.close(']');
}

void writeEntries(JsonWriter& w, const std::vector<Entry>& entries) {
  static constexpr std::array<std::string_view, 4> kNames{"name", "value", "units", "qualifier"};
  w.sameShapeObjects(entries.size(), kNames, [&](size_t i, size_t k) -> const std::string& {
    const Entry& e = entries[i];
    switch (k) {
      case 0: return e.name;
      case 1: return e.value;
      case 2: return e.units;
      default: return e.qualifier;
    }
  });
}

void writeTexts(JsonWriter& w, const std::vector<std::string>& items) {
  w.open('[', items.empty());
  if (items.empty()) return;
  for (const auto& s : items) {
    w.item();
    w.text(s);
  }
  w.close(']');
}

// Printable ASCII: what every output form takes as it stands (but for the
// characters each one quotes or escapes).
bool isPrintableAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
  return true;
}

// A cell on one line: line breaks and tabs would tear the table apart.
std::string cell(std::string_view s) {
  if (isPrintableAscii(s)) return std::string(s);
  std::string out = sanitizeUtf8(s);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return out;
}

// UTF-8 text with every control character written visibly: CR, LF and tab
// as \r, \n and \t, the other C0 controls and DEL as \xHH, the C1 controls
// (U+0080 to U+009F) as \u00HH. Nothing a server's text holds then reaches
// a terminal as an escape sequence.
std::string visibleControls(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(utf8.size() + 8);
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    const auto next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c == 0x7F) out += {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
    else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      out += {'\\', 'u', '0', '0', kHex[next >> 4], kHex[next & 15]};
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The field of csvField, appended to `out`.
void appendCsvField(std::string& out, std::string_view raw, bool forTerminal) {
  if (isPrintableAscii(raw) && raw.find_first_of(",\"") == std::string_view::npos) {
    out += raw;
    return;
  }
  const std::string text = forTerminal ? visibleControls(sanitizeUtf8(raw)) : sanitizeUtf8(raw);
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

template <size_t N>
void appendAligned(std::string& out, const std::vector<std::array<std::string, N>>& rows) {
  if (rows.empty()) return;
  TextTable table(std::vector<std::string>(rows.front().begin(), rows.front().end()));
  for (size_t i = 1; i < rows.size(); ++i)
    table.add(std::vector<std::string>(rows[i].begin(), rows[i].end()));
  table.appendTo(out, 0);
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& s : items) {
    if (!out.empty()) out += ", ";
    out += cell(s);
  }
  return out;
}

}  // namespace

namespace {
// The bytes of an entry's four texts.
size_t textBytes(const Entry& e) {
  return e.name.size() + e.value.size() + e.units.size() + e.qualifier.size();
}

// About the size of the JSON text, so it is made in one buffer: the texts,
// and what the layout puts around each entry and object (names, quotes,
// indentation), a little more than it takes.
size_t jsonSizeEstimate(const DumpResult& r) {
  constexpr size_t kPerEntry = 136, kPerObject = 160, kPerText = 16;
  size_t size = 4096 + r.file.size() + r.run.name.size() + r.run.date.size() +
                r.run.description.size();
  auto entries = [&](const std::vector<Entry>& list) {
    size += kPerObject + kPerEntry * list.size();
    for (const Entry& e : list) size += textBytes(e);
  };
  for (const auto& c : r.components) {
    size += c.name.size() + c.libraryId.size();
    entries(c.results);
  }
  for (const auto& st : r.streams) {
    size += st.id.size();
    entries(st.results);
  }
  for (const auto& b : r.blocks) {
    size += b.id.size() + b.blockClass.size() + kPerObject;
    entries(b.results);
    for (const auto* texts : {&b.feeds, &b.products})
      for (const auto& t : *texts) size += t.size() + kPerText;
  }
  return size;
}
}  // namespace

std::string toJson(const DumpResult& r) {
  std::string out;
  out.reserve(jsonSizeEstimate(r));
  JsonWriter w(out);
  w.open('{', false);
  w.member("file", r.file);
  w.key("run");
  w.open('{', false);
  w.member("name", r.run.name);
  w.member("date", r.run.date);
  w.member("description", r.run.description);
  w.close('}');
  w.key("components");
  writeObjects(w, r.components, [&](const ComponentDump& c) {
    w.member("name", c.name);
    w.member("libraryId", c.libraryId);
    w.key("results");
    writeEntries(w, c.results);
  });
  w.key("streams");
  writeObjects(w, r.streams, [&](const StreamDump& s) {
    w.member("id", s.id);
    w.key("results");
    writeEntries(w, s.results);
  });
  w.key("blocks");
  writeObjects(w, r.blocks, [&](const BlockDump& b) {
    w.member("id", b.id);
    w.member("class", b.blockClass);
    w.key("results");
    writeEntries(w, b.results);
    w.key("feeds");
    writeTexts(w, b.feeds);
    w.key("products");
    writeTexts(w, b.products);
  });
  w.close('}');
  out += '\n';
  return out;
}

std::string csvField(std::string_view raw, bool forTerminal) {
  std::string out;
  appendCsvField(out, raw, forTerminal);
  return out;
}

std::string toCsv(const DumpResult& r, bool forTerminal) {
  std::string out = "kind,id,name,value,units,qualifier\r\n";
  auto rows = [&](std::string_view kind, const std::string& id, const std::vector<Entry>& entries) {
    for (const auto& e : entries) {
      out += kind;
      for (const std::string* f : {&id, &e.name, &e.value, &e.units, &e.qualifier}) {
        out += ',';
        appendCsvField(out, *f, forTerminal);
      }
      out += "\r\n";
    }
  };
  size_t size = out.size();
  auto sizeOf = [&](size_t kind, const std::string& id, const std::vector<Entry>& entries) {
    for (const auto& e : entries)
      size += kind + id.size() + textBytes(e) + 8;
  };
  for (const auto& c : r.components) sizeOf(9, c.name, c.results);
  for (const auto& s : r.streams) sizeOf(6, s.id, s.results);
  for (const auto& b : r.blocks) sizeOf(5, b.id, b.results);
  // Quoted fields may take more; the buffer then grows as it must.
  out.reserve(size + size / 16);
  for (const auto& c : r.components) rows("component", c.name, c.results);
  for (const auto& s : r.streams) rows("stream", s.id, s.results);
  for (const auto& b : r.blocks) rows("block", b.id, b.results);
  return out;
}

std::string toTable(const DumpResult& r) {
  std::string out;
  appendAligned<2>(out, {{"File", cell(r.file)},
                         {"Run", cell(r.run.name)},
                         {"Date", cell(r.run.date)},
                         {"Description", cell(r.run.description)}});

  std::vector<std::array<std::string, 6>> rows{{"KIND", "ID", "NAME", "VALUE", "UNITS", "QUALIFIER"}};
  auto add = [&](const char* kind, const std::string& id, const std::vector<Entry>& entries) {
    if (entries.empty()) rows.push_back({kind, cell(id), "(no results)", "", "", ""});
    for (const auto& e : entries)
      rows.push_back({kind, cell(id), cell(e.name), cell(e.value), cell(e.units), cell(e.qualifier)});
  };
  for (const auto& c : r.components) add("component", c.name, c.results);
  for (const auto& s : r.streams) add("stream", s.id, s.results);
  for (const auto& b : r.blocks) add("block", b.id, b.results);
  if (rows.size() > 1) {
    out += '\n';
    appendAligned<6>(out, rows);
  }

  if (!r.blocks.empty()) {
    std::vector<std::array<std::string, 4>> conn{{"BLOCK", "CLASS", "FEEDS", "PRODUCTS"}};
    for (const auto& b : r.blocks)
      conn.push_back({cell(b.id), cell(b.blockClass), joined(b.feeds), joined(b.products)});
    out += '\n';
    appendAligned<4>(out, conn);
  }
  return out;
}

std::string renderListing(const LogListing& listing) {
  // The openings are aligned among themselves; a redirect note, which names
  // a whole path, is one line of its own at its place in the log.
  std::vector<std::array<std::string, 8>> table{
      {"OPENING", "FILE", "VERSION", "LINES", "CALLS", "STATE", "BYTES", "SELECTION"}};
  for (const auto& o : listing.openings)
    table.push_back({std::to_string(o.number), cell(o.fileName), o.version.empty() ? "-" : cell(o.version),
                     std::to_string(o.firstLine) + "-" + std::to_string(o.lastLine),
                     groupedNumber(o.elements),
                     o.damaged ? "damaged: " + groupedNumber(o.linesLost) + " lines lost"
                               : o.complete ? "complete" : "torn",
                     groupedNumber(o.bytes),
                     o.selection ? cell(describeSelection(*o.selection)) : "whole run"});
  std::string aligned;
  appendAligned<8>(aligned, table);
  const size_t firstWidth = aligned.find("FILE");
  std::vector<std::pair<size_t, std::string>> lines;  // line in the log → text
  size_t pos = aligned.find('\n') + 1;
  std::string out = aligned.substr(0, pos);
  for (const auto& o : listing.openings) {
    const size_t end = aligned.find('\n', pos) + 1;
    lines.emplace_back(o.firstLine, aligned.substr(pos, end - pos));
    pos = end;
  }
  for (const auto& r : listing.redirects)
    lines.emplace_back(r.line, "-" + std::string(firstWidth - 1, ' ') + "redirect at line " +
                                   std::to_string(r.line) + ": the log of an opening went to " +
                                   cell(r.path) + "\n");
  std::stable_sort(lines.begin(), lines.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [line, text] : lines) out += text;
  return out;
}

std::string render(const DumpResult& result, OutputFormat format, bool forTerminal) {
  switch (format) {
    case OutputFormat::Csv:
      return toCsv(result, forTerminal);
    case OutputFormat::Table:
      return toTable(result);
    case OutputFormat::Json:
      break;
  }
  return toJson(result);
}

}  // namespace qxsim::tool

#include "qxsimread/Output.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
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
  void raw(char c) { out_ += c; }
  // Starts the next element of an array.
  void item() {
    if (!first_) out_ += ',';
    first_ = false;
    newline();
  }

  // An array of entries, each an object of the same four members: what
  // stands between the values is the same for every entry of an array at
  // this depth, so it is laid out once (as open, key and close lay it out)
  // and copied. An empty list gives "[]".
  void entries(const EntryList& list) {
    bool first = true;
    list.forEach([&](const std::string& name, const std::string& value, const std::string& units,
                     const std::string& qualifier) {
      if (first) {
        open('[', false);
        if (layout_.depth != depth_) layOutEntries();
        out_ += layout_.before[0];
        first = false;
      } else {
        out_ += layout_.between;
      }
      text(name);
      out_ += layout_.before[1];
      text(value);
      out_ += layout_.before[2];
      text(units);
      out_ += layout_.before[3];
      text(qualifier);
    });
    if (first) {
      open('[', true);
      return;
    }
    ++depth_;
    close('}');
    close(']');
  }

 private:
  // Eight bytes at a time: none below 0x20, none from 0x7F up, no quote
  // and no backslash.
  static bool isPlain(std::string_view s) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
    const auto zeroByte = [](uint64_t x) { return (x - kOnes) & ~x & kHigh; };
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
      uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      const uint64_t control = (w - kOnes * 0x20) & ~w & kHigh;
      if ((w & kHigh) | control | zeroByte(w ^ (kOnes * 0x7F)) | zeroByte(w ^ (kOnes * '"')) |
          zeroByte(w ^ (kOnes * '\\')))
        return false;
    }
    for (; i < s.size(); ++i)
      if (!kPlainJson[static_cast<unsigned char>(s[i])]) return false;
    return true;
  }
  void newline() {
    out_ += '\n';
    out_.append(static_cast<size_t>(depth_) * 2, ' ');
  }
  // The layout of an entry inside an array whose elements stand at depth_.
  void layOutEntries() {
    static constexpr std::array<std::string_view, 4> kNames{"name", "value", "units", "qualifier"};
    // Before each name: what ends the entry before (or the array's
    // opening), the entry's opening, the member's own line.
    for (size_t k = 0; k < kNames.size(); ++k) {
      layout_.before[k].clear();
      JsonWriter piece(layout_.before[k]);
      piece.depth_ = depth_;
      piece.first_ = k == 0;
      if (k == 0) {
        piece.item();
        piece.open('{', false);
      } else {
        piece.depth_ = depth_ + 1;
        piece.first_ = false;
      }
      piece.key(kNames[k]);
    }
    // What ends one entry and begins the next, up to its first name.
    layout_.between.clear();
    JsonWriter piece(layout_.between);
    piece.depth_ = depth_ + 1;
    piece.close('}');
    piece.first_ = false;
    piece.item();
    piece.open('{', false);
    piece.key(kNames[0]);
    layout_.depth = depth_;
  }

  std::string& out_;
  int depth_ = 0;
  bool first_ = true;
  struct {
    std::array<std::string, 4> before;
    std::string between;
    int depth = -1;
  } layout_;
};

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

namespace {

// What a writing sink holds before handing it on: a piece this size is
// written (after the object that filled it), and its buffer used again.
constexpr size_t kPieceBytes = size_t{1} << 20;

// Text made in one buffer and handed on in pieces; with no `write`, all of
// it stays in the buffer.
class Pieces {
 public:
  Pieces(std::string& text, OutputWrite write) : text_(text), write_(std::move(write)) {
    if (write_) text_.reserve(kPieceBytes + kPieceBytes / 8);
  }
  // Hands on what is held once it is a piece's worth (`all`: whatever it is).
  void handOn(bool all = false) {
    if (!write_ || text_.empty() || (!all && text_.size() < kPieceBytes)) return;
    write_(text_);
    text_.clear();
  }

 private:
  std::string& text_;
  OutputWrite write_;
};

class JsonSink : public ResultSink {
 public:
  JsonSink(std::string& text, OutputWrite write) : pieces_(text, std::move(write)), w_(text) {}

  void begin(const std::string& file, const RunInfo& run) override {
    w_.open('{', false);
    w_.member("file", file);
    w_.key("run");
    w_.open('{', false);
    w_.member("name", run.name);
    w_.member("date", run.date);
    w_.member("description", run.description);
    w_.close('}');
    w_.key(kKinds[0]);
  }
  void component(const std::string& name, const std::string& libraryId,
                 const EntryList& results) override {
    object(0);
    w_.member("name", name);
    w_.member("libraryId", libraryId);
    w_.key("results");
    w_.entries(results);
    done();
  }
  void stream(const std::string& id, const EntryList& results) override {
    object(1);
    w_.member("id", id);
    w_.key("results");
    w_.entries(results);
    done();
  }
  void block(const std::string& id, const std::string& blockClass, const EntryList& results,
             const std::vector<std::string>& feeds,
             const std::vector<std::string>& products) override {
    object(2);
    w_.member("id", id);
    w_.member("class", blockClass);
    w_.key("results");
    w_.entries(results);
    w_.key("feeds");
    writeTexts(w_, feeds);
    w_.key("products");
    writeTexts(w_, products);
    done();
  }
  void end() override {
    toKind(kKinds.size());
    w_.close('}');
    w_.raw('\n');
    pieces_.handOn(true);
  }

 private:
  static constexpr std::array<std::string_view, 3> kKinds{"components", "streams", "blocks"};

  // Closes the arrays of the kinds before `kind` ("[]" for one that had no
  // object) and names the next.
  void toKind(size_t kind) {
    while (kind_ < kind) {
      if (opened_) w_.close(']');
      else w_.open('[', true);
      opened_ = false;
      if (++kind_ < kKinds.size()) w_.key(kKinds[kind_]);
    }
  }
  // Begins an object of `kind`, the array's first opening it.
  void object(size_t kind) {
    toKind(kind);
    if (!opened_) w_.open('[', false);
    opened_ = true;
    w_.item();
    w_.open('{', false);
  }
  void done() {
    w_.close('}');
    pieces_.handOn();
  }

  Pieces pieces_;
  JsonWriter w_;
  size_t kind_ = 0;
  bool opened_ = false;
};

class CsvSink : public ResultSink {
 public:
  CsvSink(std::string& text, OutputWrite write, bool forTerminal)
      : text_(text), pieces_(text, std::move(write)), forTerminal_(forTerminal) {}

  void begin(const std::string&, const RunInfo&) override {
    text_ += "kind,id,name,value,units,qualifier\r\n";
  }
  void component(const std::string& name, const std::string&, const EntryList& results) override {
    rows("component", name, results);
  }
  void stream(const std::string& id, const EntryList& results) override {
    rows("stream", id, results);
  }
  void block(const std::string& id, const std::string&, const EntryList& results,
             const std::vector<std::string>&, const std::vector<std::string>&) override {
    rows("block", id, results);
  }
  void end() override { pieces_.handOn(true); }

 private:
  void rows(std::string_view kind, const std::string& id, const EntryList& results) {
    results.forEach([&](const std::string& name, const std::string& value,
                        const std::string& units, const std::string& qualifier) {
      text_ += kind;
      for (const std::string* f : {&id, &name, &value, &units, &qualifier}) {
        text_ += ',';
        appendCsvField(text_, *f, forTerminal_);
      }
      text_ += "\r\n";
    });
    pieces_.handOn();
  }

  std::string& text_;
  Pieces pieces_;
  bool forTerminal_;
};

// The table's columns are as wide as their widest cell over the whole run:
// it keeps every row until the end.
class TableSink final : public HoldingSink {
 public:
  explicit TableSink(OutputWrite write) : write_(std::move(write)) {}
  void end() override { write_(toTable(result)); }

 private:
  OutputWrite write_;
};

}  // namespace

std::unique_ptr<ResultSink> outputSink(OutputFormat format, bool forTerminal, OutputWrite write) {
  // The text of a writing sink lives with it.
  struct Owned {
    std::string text;
  };
  switch (format) {
    case OutputFormat::Table:
      return std::make_unique<TableSink>(std::move(write));
    case OutputFormat::Csv: {
      struct Csv final : Owned, CsvSink {
        Csv(OutputWrite w, bool t) : CsvSink(text, std::move(w), t) {}
      };
      return std::make_unique<Csv>(std::move(write), forTerminal);
    }
    case OutputFormat::Json:
      break;
  }
  struct Json final : Owned, JsonSink {
    explicit Json(OutputWrite w) : JsonSink(text, std::move(w)) {}
  };
  return std::make_unique<Json>(std::move(write));
}

std::string toJson(const DumpResult& r) {
  std::string out;
  out.reserve(jsonSizeEstimate(r));
  JsonSink sink(out, nullptr);
  replayInto(r, sink);
  return out;
}

std::string csvField(std::string_view raw, bool forTerminal) {
  std::string out;
  appendCsvField(out, raw, forTerminal);
  return out;
}

std::string toCsv(const DumpResult& r, bool forTerminal) {
  size_t size = 64;
  auto sizeOf = [&](size_t kind, const std::string& id, const std::vector<Entry>& entries) {
    for (const auto& e : entries) size += kind + id.size() + textBytes(e) + 8;
  };
  for (const auto& c : r.components) sizeOf(9, c.name, c.results);
  for (const auto& s : r.streams) sizeOf(6, s.id, s.results);
  for (const auto& b : r.blocks) sizeOf(5, b.id, b.results);
  std::string out;
  // Quoted fields may take more; the buffer then grows as it must.
  out.reserve(size + size / 16);
  CsvSink sink(out, nullptr, forTerminal);
  replayInto(r, sink);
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

/*
 * Keeps a table of settings keys and values in memory, filled one value at a time or from .reg
 * text. Such text is brought to UTF-8, parsed whole into a list of entries, has the relative paths
 * among chosen values joined to a folder, and is then stored under one lock. Key paths go through
 * foldedPath and value names through toUpperAscii both on writing and on reading, so the two sides
 * must keep using the same folding. One mutex guards the keys and the root path; parsing and
 * folding run before it is taken.
 */
#include "host/Settings.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/AutomationError.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Variant.h"

namespace qxsim::host {
namespace {

constexpr const char* kDefaultRootPath = "Software\\QXMapper";
// foldedPath drops a leading hive name, so HKCU\Software\X and HKLM\Software\X are one and the
// same key here.
constexpr std::array<std::string_view, 4> kHiveNames = {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                                                        "HKCU", "HKLM"};
constexpr std::array<std::string_view, 2> kHeaders = {"Windows Registry Editor Version 5.00",
                                                      "REGEDIT4"};

bool isHive(std::string_view name) {
  for (auto hive : kHiveNames)
    if (equalsNoCase(name, hive)) return true;
  return false;
}

// The result is a view into s, so it is valid only while the caller's text lives. Only spaces and
// tabs go; a carriage return has to be removed beforehand.
std::string_view trimLine(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// --- .reg text -------------------------------------------------------------

// What one loaded line asks for: the key of its section and, for a value
// line, the value. Collected first and stored only when the whole text
// parsed, so a malformed file leaves the store as it was.
struct Entry {
  std::string keyPath;
  // False for a section line, which then only makes its key exist.
  bool hasValue = false;
  std::string name, value;
};

class RegParser {
 public:
  explicit RegParser(const std::string& source) : source_(source) {}

  std::vector<Entry> parse(std::string_view text) {
    std::vector<Entry> entries;
    size_t pos = 0;
    // With "<=" a text ending in a newline yields one last empty line, which is skipped; without
    // that newline the last line is still read, and pos = size + 1 then ends the loop.
    while (pos <= text.size()) {
      size_t eol = text.find('\n', pos);
      if (eol == std::string_view::npos) eol = text.size();
      std::string_view line = text.substr(pos, eol - pos);
      pos = eol + 1;
      ++lineNo_;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      line = trimLine(line);
      if (line.empty() || line.front() == ';') continue;
      if (lineNo_ == 1 && isHeader(line)) continue;
      if (line.front() == '[') {
        section_ = sectionName(line);
        haveSection_ = true;
        // Recorded even when no values follow, so that an empty section still creates its key.
        entries.push_back(Entry{section_, false, {}, {}});
      } else {
        if (!haveSection_) fail("value outside any [key] section");
        entries.push_back(valueLine(line));
      }
    }
    return entries;
  }

  [[noreturn]] void fail(const std::string& reason) const { failAt(source_, lineNo_, reason); }

  // Static so that the UTF-16 decoder, which runs before any parser exists, reports errors in the
  // same form.
  [[noreturn]] static void failAt(const std::string& source, size_t line,
                                  const std::string& reason) {
    throw AutomationError(kInvalidFileFormat, "Invalid settings file " + source + ", line " +
                                                  std::to_string(line) + ": " + reason);
  }

 private:
  static bool isHeader(std::string_view line) {
    for (auto h : kHeaders)
      if (equalsNoCase(line, h)) return true;
    return false;
  }

  // A lone "[" fails the first test, so the line has at least two characters when size() - 2 is
  // taken. Blanks inside the brackets stay part of the key name; trimming only serves the test for
  // emptiness.
  std::string sectionName(std::string_view line) const {
    if (line.back() != ']') fail("key section without closing \"]\"");
    std::string_view inner = line.substr(1, line.size() - 2);
    if (trimLine(inner).empty()) fail("empty key name");
    if (inner.front() == '-') fail("deleting a key is not supported");
    return std::string(inner);
  }

  // Reads name, "=" and value from left to right, with i as the position in the line:
  // "Port"=dword:1F gives the name Port and the value 31. The line must be trimmed and not empty,
  // as parse passes it.
  Entry valueLine(std::string_view line) const {
    Entry e{section_, true, {}, {}};
    size_t i = 0;
    if (line[0] == '@') {
      // The default value keeps the empty name, so @="x" and ""="x" set the same value.
      i = 1;
    } else if (line[0] == '"') {
      e.name = quoted(line, i);
    } else {
      fail("expected a quoted value name or @");
    }
    i = skipBlanks(line, i);
    if (i >= line.size() || line[i] != '=') fail("missing \"=\" after the value name");
    i = skipBlanks(line, i + 1);
    std::string_view rest = line.substr(i);
    if (!rest.empty() && rest.front() == '"') {
      e.value = quoted(line, i);
      // The line has no trailing blanks left, so whatever follows the closing quote is an error, a
      // comment included.
      if (i != line.size()) fail("unexpected text after the value");
    } else if (rest.size() >= 6 && equalsNoCase(rest.substr(0, 6), "dword:")) {
      e.value = dword(rest.substr(6));
    } else if (rest.empty()) {
      fail("missing value after \"=\"");
    } else {
      // The message names the type up to its colon, for example hex(2) for a line with
      // hex(2):41,00.
      fail("unknown value type \"" + std::string(rest.substr(0, rest.find(':'))) + "\"");
    }
    return e;
  }

  static size_t skipBlanks(std::string_view s, size_t i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return i;
  }

  // The text of the quoted string opening at line[i]; i ends past its quote.
  std::string quoted(std::string_view line, size_t& i) const {
    std::string out;
    for (++i; i < line.size(); ++i) {
      const char c = line[i];
      if (c == '"') {
        ++i;
        return out;
      }
      if (c == '\\') {
        // A backslash as the last character of the line leaves the loop and is reported as an
        // unterminated string.
        if (++i >= line.size()) break;
        if (line[i] != '\\' && line[i] != '"')
          fail(std::string("unknown escape \"\\") + line[i] + "\"");
        out += line[i];
      } else {
        out += c;
      }
    }
    fail("unterminated string");
  }

  // The number is kept as decimal text: 0000001F becomes "31". Eight hex digits are the most 32
  // bits can hold, and p != end refuses digits followed by other text.
  std::string dword(std::string_view digits) const {
    uint32_t v = 0;
    const char* end = digits.data() + digits.size();
    auto [p, ec] = std::from_chars(digits.data(), end, v, 16);
    if (digits.empty() || digits.size() > 8 || ec != std::errc() || p != end)
      fail("invalid dword value \"" + std::string(digits) + "\" (1 to 8 hex digits)");
    return std::to_string(v);
  }

  // Held by reference, so the source name must outlive the parser.
  const std::string& source_;
  size_t lineNo_ = 0;
  bool haveSection_ = false;
  std::string section_;
};

// Writes one to four bytes by the size of the code point: U+20AC becomes E2 82 AC. Surrogates must
// be replaced before the call, since they are not checked here.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Regedit writes its "Version 5.00" exports as UTF-16LE with a byte order
// mark; those are turned into UTF-8 before parsing. An unpaired surrogate
// becomes U+FFFD; a dangling odd byte is a malformed file.
std::string utf16LeToUtf8(std::string_view bytes, const std::string& source) {
  std::string out;
  out.reserve(bytes.size() / 2);
  // Needs i + 1 inside the text. The casts to unsigned char keep bytes from 0x80 up from being
  // sign-extended into the upper bits.
  auto unit = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) |
           (static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8);
  };
  size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      const uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The extra step of 2 skips the
        // low half, which is already used.
        appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    // Only this unit is replaced; the one after it is decoded on its own in the next round.
    if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
    appendUtf8(out, u);
  }
  if (i < bytes.size()) {
    size_t lines = 1;
    for (char c : out) lines += c == '\n';
    RegParser::failAt(source, lines, "UTF-16 text with an odd number of bytes");
  }
  return out;
}

}  // namespace

SettingsStore::SettingsStore() : rootPath_(kDefaultRootPath) {}

SettingsStore& SettingsStore::instance() {
  static SettingsStore store;
  return store;
}

// Brings every spelling of a path to one map key: "HKCU\Software\\QXMapper\" becomes
// "SOFTWARE\QXMAPPER". A bare hive name or an empty path gives "".
std::string SettingsStore::foldedPath(const std::string& keyPath) {
  std::string out;
  bool first = true;
  size_t pos = 0;
  while (pos <= keyPath.size()) {
    size_t end = keyPath.find('\\', pos);
    if (end == std::string::npos) end = keyPath.size();
    const std::string_view name(keyPath.data() + pos, end - pos);
    pos = end + 1;
    if (name.empty()) continue;
    // Only the first name that is not empty can be a hive, so a leading backslash does not hide it
    // and a deeper key called HKLM is kept.
    const bool dropHive = first && isHive(name);
    first = false;
    if (dropHive) continue;
    if (!out.empty()) out += '\\';
    out += toUpperAscii(name);
  }
  return out;
}

// The caller must hold mutex_ and pass a folded path. For A\B\C it also makes A and A\B, so hasKey
// finds the parents; keys already there keep their values.
SettingsStore::Key& SettingsStore::createKeyLocked(const std::string& folded) {
  for (size_t sep = folded.find('\\'); sep != std::string::npos; sep = folded.find('\\', sep + 1))
    keys_.try_emplace(folded.substr(0, sep));
  return keys_[folded];
}

void SettingsStore::setValue(const std::string& keyPath, const std::string& name,
                             const std::string& value) {
  const std::string folded = foldedPath(keyPath);
  std::lock_guard lock(mutex_);
  createKeyLocked(folded).values[toUpperAscii(name)] = value;
}

// A missing key and a missing value both give none, while a value stored as "" is returned as
// present. The text is copied out while the lock is held.
std::optional<std::string> SettingsStore::value(const std::string& keyPath,
                                                const std::string& name) const {
  const std::string folded = foldedPath(keyPath);
  std::lock_guard lock(mutex_);
  auto key = keys_.find(folded);
  if (key == keys_.end()) return std::nullopt;
  auto v = key->second.values.find(toUpperAscii(name));
  if (v == key->second.values.end()) return std::nullopt;
  return v->second;
}

bool SettingsStore::hasKey(const std::string& keyPath) const {
  const std::string folded = foldedPath(keyPath);
  // The root itself exists even in an empty store.
  if (folded.empty()) return true;
  std::lock_guard lock(mutex_);
  return keys_.count(folded) != 0;
}

void SettingsStore::clear() {
  std::lock_guard lock(mutex_);
  keys_.clear();
  rootPath_ = kDefaultRootPath;
}

std::string SettingsStore::rootPath() const {
  std::lock_guard lock(mutex_);
  return rootPath_;
}

void SettingsStore::setRootPath(const std::string& path) {
  std::lock_guard lock(mutex_);
  rootPath_ = path;
}

namespace {

bool isRelativePath(std::string_view p) {
  // An empty value counts as not relative, so it stays empty instead of turning into the bare
  // folder.
  if (p.empty() || p.front() == '/' || p.front() == '\\') return false;
  // "C:\\Sim\\x" or "C:/Sim/x": written for Windows, left for its reader.
  const bool drive = p.size() >= 2 && p[1] == ':' &&
                     ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
  return !drive;
}

}  // namespace

void SettingsStore::loadRegText(const std::string& text, const std::string& sourceName) {
  load(text, sourceName, {}, "");
}

// The folder must be empty or end with a separator, because values are appended to it directly.
// Names in fileValues match in any section, without regard to case.
void SettingsStore::load(const std::string& text, const std::string& sourceName,
                         const std::vector<std::string>& fileValues, const std::string& folder) {
  std::string_view body(text);
  // Declared outside the branch because body becomes a view into it and is parsed afterwards.
  std::string decoded;
  if (body.substr(0, 2) == "\xFF\xFE") {
    decoded = utf16LeToUtf8(body.substr(2), sourceName);
    body = decoded;
  } else if (body.substr(0, 3) == "\xEF\xBB\xBF") {
    body.remove_prefix(3);
  }
  std::vector<Entry> entries = RegParser(sourceName).parse(body);
  for (Entry& e : entries) {
    if (!e.hasValue) continue;
    bool isFile = false;
    for (const auto& name : fileValues) isFile = isFile || equalsNoCase(name, e.name);
    const std::string_view value = trimLine(e.value);
    // Blanks around the value are dropped only when the folder is put in front: with "/cfg/", "
    // data.txt " becomes "/cfg/data.txt".
    if (isFile && isRelativePath(value)) e.value = folder + std::string(value);
  }

  std::vector<std::string> folded;
  folded.reserve(entries.size());
  for (const auto& e : entries) folded.push_back(foldedPath(e.keyPath));
  // One lock covers all entries, so no reader sees half a file. They are stored in file order: a
  // later duplicate replaces an earlier one, and keys the text does not mention stay.
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < entries.size(); ++i) {
    Key& key = createKeyLocked(folded[i]);
    if (entries[i].hasValue) key.values[toUpperAscii(entries[i].name)] = entries[i].value;
  }
}

void SettingsStore::loadRegFile(const std::string& path, const std::vector<std::string>& fileValues) {
  if (!fileExists(path))
    throw AutomationError(err::kFileNotFound, "File not found: settings file " + path);
  std::string text;
  if (!readFile(path, text))
    throw AutomationError(err::kPathFileAccess, "Path/File access error: settings file " + path);
  const size_t slash = lastFolderSeparator(path);
  // The separator is kept, so "/cfg/a.reg" gives "/cfg/"; a path without one gives "" and leaves
  // relative values unprefixed.
  load(text, path, fileValues, slash == std::string::npos ? "" : path.substr(0, slash + 1));
}

}  // namespace qxsim::host

/*
 * Gathers the words a shell can offer for options whose values come from the file being read.
 * Identifiers are found by one of two routes: a results file is opened as a database and asked for
 * its objects, and other input is scanned line by line for the calls it recorded. Both routes put
 * their finds through the same collector, so order and duplicates are treated alike. Files that
 * can't be read lead to an empty list, not an error message.
 */
#include "qxsimread/CompletionWords.h"

#include <algorithm>
#include <exception>

#include "blocks/BlockKinds.h"
#include "platform/Files.h"
#include "platform/Variant.h"
#include "qxsimread/HostRun.h"
#include "intake/TraceExtract.h"
#include "qxsimread/diag/TraceStats.h"
#include "simserver/SimServer.h"

namespace qxsim::tool {

namespace {

constexpr std::string_view kStreamClass = "Stream", kComponentClass = "CompCalc", kComponentIds = "ComponentId";

bool listsObjects(std::string_view className) { return className == kStreamClass || FindBlockKind(className); }

// Strips blanks only, not tabs: "  H2O " gives b = 2 and a last position of 4, so three characters
// are kept. Text that is all blanks becomes "", which Words::add drops.
std::string trimmedText(std::string_view s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return "";
  return std::string(s.substr(b, s.find_last_not_of(' ') - b + 1));
}

class Words {
 public:
  void add(std::string word) {
    if (!word.empty() && std::find(words_.begin(), words_.end(), word) == words_.end())
      words_.push_back(std::move(word));
  }
  // Moves the words out, so call it last.
  std::vector<std::string> take() { return std::move(words_); }

 private:
  std::vector<std::string> words_;
};

// The value of ` name="…"` on a trace line, unescaped; none when absent.
bool attribute(std::string_view line, std::string_view name, std::string& value) {
  // The leading blank and the `="` make the whole name match: looking for Name does not stop
  // inside ClassName="…".
  const std::string key = " " + std::string(name) + "=\"";
  const size_t at = line.find(key);
  if (at == std::string_view::npos) return false;
  const size_t begin = at + key.size(), end = line.find('"', begin);
  if (end == std::string_view::npos) return false;
  return diag::unescapeValue(line.substr(begin, end - begin), value);
}

std::vector<std::string> identifiersOfDatabase(const std::string& path) {
  // Declared outside the try, so words found before an exception are still returned.
  Words words;
  try {
    const auto db = simserver::StandInDatabase::fromFile(path);
    if (!db) return {};
    if (const auto components = db->ActivateObject(std::string(kComponentClass), "1")) {
      const int n = components->UnitCount(std::string(kComponentIds));
      for (int i = 0; i < n; ++i) words.add(trimmedText(components->GetAttribute(std::string(kComponentIds), i).toText()));
    }
    std::vector<std::string> classes{std::string(kStreamClass)};
    for (const BlockKind& k : BlockKinds()) classes.emplace_back(k.className);
    for (const std::string& c : classes) {
      const int n = db->GetObjectCount(c);
      for (int i = 0; i < n; ++i) words.add(db->GetObjectNames(c, i));
    }
  } catch (const std::exception&) {
    // A file that does not load offers nothing.
  }
  return words.take();
}

}  // namespace

std::vector<std::string> completionIdentifiers(const std::string& path) {
  if (classifyInput(path) == InputKind::ResultsFile) return identifiersOfDatabase(path);
  std::string text;
  if (!readFile(path, text)) return {};
  // The lists the reader recorded: GetObjectNames of streams and blocks, and
  // the components' ComponentId (trimmed, as the reader keeps them).
  Words words;
  std::string className, value, prop;
  for (size_t pos = 0; pos < text.size();) {
    // A last line without a newline gives npos, which min turns into text.size(); pos then lands
    // past the end and the loop stops.
    const size_t end = std::min(text.find('\n', pos), text.size());
    const std::string_view line = std::string_view(text).substr(pos, end - pos);
    pos = end + 1;
    if (line.find("Function=\"GetObjectNames\"") != std::string_view::npos) {
      if (attribute(line, "ClassName", className) && listsObjects(className) && attribute(line, "Return", value))
        words.add(value);
    } else if (line.find("PropName=\"ComponentId\"") != std::string_view::npos &&
               line.find("Function=\"GetAttribute\"") != std::string_view::npos) {
      if (attribute(line, "ClassName", className) && className == kComponentClass &&
          attribute(line, "Return", value))
        words.add(trimmedText(value));
    }
  }
  return words.take();
}

std::vector<std::string> completionOpenings(const std::string& path) {
  std::string text;
  // The kind is tested first, so a results file is never loaded as text here.
  if (classifyInput(path) == InputKind::ResultsFile || !readFile(path, text)) return {};
  std::vector<std::string> out;
  for (const OpeningInfo& o : listOpenings(text).openings) out.push_back(std::to_string(o.number));
  return out;
}

}  // namespace qxsim::tool

/*
 * Turns a file into a LoadedRun in one of two ways, chosen by its name alone. A name ending in
 * ".json" is read whole, parsed and walked list by list into a DumpResult; any other goes through
 * runDump, whose outcome is carried over with its failure count. Each step returns false at the
 * first problem, and the reason travels back in the caller's error string. A run replayed with
 * failures or lost values still loads, so callers must look at those fields too.
 */
#include "qxsimread/diag/RunSource.h"

#include <nlohmann/json.hpp>
#include <ostream>

#include "platform/Files.h"
#include "platform/Leftovers.h"
#include "platform/Variant.h"
#include "qxsimread/HostRun.h"

namespace qxsim::tool::diag {

namespace {

using Json = nlohmann::json;

bool endsWithNoCase(std::string_view s, std::string_view tail) {
  // The length test comes first: for a shorter text the subtraction would wrap round and substr
  // would throw.
  return s.size() >= tail.size() && equalsNoCase(s.substr(s.size() - tail.size()), tail);
}

// Walks a dump's JSON, naming the first place that does not fit its layout.
class DumpReader {
 public:
  // Keeps a reference, so the string must outlive the reader, and it must be empty at the start or
  // fail() will keep the old text.
  explicit DumpReader(std::string& error) : error_(error) {}

  // The first reason wins. Returns false so that a caller can report and leave in one statement,
  // giving for instance: not a dump: components[2].results[0] has no "name".
  bool fail(const std::string& where, const std::string& what) {
    if (error_.empty()) error_ = "not a dump: " + where + " " + what;
    return false;
  }

  // A text member; an absent optional one is "".
  bool text(const Json& object, const char* key, const std::string& where, std::string& out, bool required) {
    const auto it = object.find(key);
    // An absent optional member leaves `out` untouched, so it is "" only because callers pass
    // freshly made objects. A member that is present but null fails as not being text.
    if (it == object.end()) return required ? fail(where, std::string("has no \"") + key + "\"") : true;
    if (!it->is_string()) return fail(where + "." + key, "is not text");
    out = it->get<std::string>();
    return true;
  }

  // The pointer leads into `object` itself and holds only while that document lives unchanged. A
  // list can't be left out: an empty one must be written as [].
  const Json* list(const Json& object, const char* key, const std::string& where) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array()) {
      fail(where, std::string("has no list \"") + key + "\"");
      return nullptr;
    }
    return &*it;
  }

  bool texts(const Json& object, const char* key, const std::string& where, std::vector<std::string>& out) {
    const Json* l = list(object, key, where);
    if (!l) return false;
    for (size_t i = 0; i < l->size(); ++i) {
      if (!(*l)[i].is_string()) return fail(where + "." + key + "[" + std::to_string(i) + "]", "is not text");
      out.push_back((*l)[i].get<std::string>());
    }
    return true;
  }

  bool entries(const Json& object, const std::string& where, std::vector<Entry>& out) {
    const Json* l = list(object, "results", where);
    if (!l) return false;
    for (size_t i = 0; i < l->size(); ++i) {
      const Json& e = (*l)[i];
      const std::string at = where + ".results[" + std::to_string(i) + "]";
      if (!e.is_object()) return fail(at, "is not an entry");
      Entry entry;
      // Values must be JSON text even when they are numbers: "1.5" is accepted, a bare 1.5 is
      // refused.
      if (!text(e, "name", at, entry.name, true) || !text(e, "value", at, entry.value, true) ||
          !text(e, "units", at, entry.units, false) || !text(e, "qualifier", at, entry.qualifier, false))
        return false;
      out.push_back(std::move(entry));
    }
    return true;
  }

  // Each element of the list `key` read by `one`.
  template <class T, class One>
  bool objects(const Json& root, const char* key, std::vector<T>& out, One one) {
    const Json* l = list(root, key, "the top");
    if (!l) return false;
    for (size_t i = 0; i < l->size(); ++i) {
      const std::string at = std::string(key) + "[" + std::to_string(i) + "]";
      if (!(*l)[i].is_object()) return fail(at, "is not an object");
      T item;
      // No message is added here, since `one` has already recorded the exact place.
      if (!one((*l)[i], at, item)) return false;
      out.push_back(std::move(item));
    }
    return true;
  }

 private:
  std::string& error_;
};

bool readDump(const std::string& path, LoadedRun& out, std::string& error) {
  std::string text;
  if (!fileExists(path) || !readFile(path, text)) {
    error = "cannot read the file";
    return false;
  }
  out.source = "dump JSON";
  return parseDumpJson(text, out.run, error);
}

bool replay(const std::string& path, LoadedRun& out, std::string& error, std::ostream& err) {
  DumpOptions options;
  options.resultsFile = path;
  options.progress = true;  // on the command's progress line, when it shows one
  DumpOutcome outcome;
  // Only AutomationError becomes a reason in `error`; any other exception passes on to the caller.
  try {
    outcome = runDump(options, err);
  } catch (const AutomationError& e) {
    error = e.what();
    return false;
  }
  if (!outcome.opened) {
    error = "the reader could not open it";
    return false;
  }
  out.run = outcome.result;
  out.failures = outcome.failures;
  out.lossy = !outcome.incomplete.empty();
  const auto& r = outcome.replayed;
  if (outcome.input == InputKind::Log)
    out.source = "opening " + std::to_string(r.opening) + " of " + std::to_string(r.openings) +
                 " of the log, replayed" + (r.closedHere ? " (it was never closed)" : "");
  else
    out.source = outcome.input == InputKind::Trace ? "trace, replayed" : "results file, read";
  return true;
}

}  // namespace

bool parseDumpJson(std::string_view text, DumpResult& out, std::string& error) {
  Json root;
  try {
    root = Json::parse(text.begin(), text.end());
  } catch (const Json::parse_error& e) {
    error = std::string("not JSON: ") + e.what();
    return false;
  }
  // Needed because fail() never overwrites: text left from an earlier call would hide the real
  // reason.
  error.clear();
  DumpReader r(error);
  if (!root.is_object()) return r.fail("the top", "is not an object");
  DumpResult d;
  const auto runIt = root.find("run");
  if (!r.text(root, "file", "the top", d.file, false)) return false;
  if (runIt != root.end()) {
    if (!runIt->is_object()) return r.fail("run", "is not an object");
    if (!r.text(*runIt, "name", "run", d.run.name, false) || !r.text(*runIt, "date", "run", d.run.date, false) ||
        !r.text(*runIt, "description", "run", d.run.description, false))
      return false;
  }
  // The && chain stops at the first list that does not fit, so the reason names the earliest fault
  // in the order components, streams, blocks.
  const bool ok =
      r.objects(root, "components", d.components,
                [&](const Json& j, const std::string& at, ComponentDump& c) {
                  return r.text(j, "name", at, c.name, true) && r.text(j, "libraryId", at, c.libraryId, false) &&
                         r.entries(j, at, c.results);
                }) &&
      r.objects(root, "streams", d.streams,
                [&](const Json& j, const std::string& at, StreamDump& s) {
                  return r.text(j, "id", at, s.id, true) && r.entries(j, at, s.results);
                }) &&
      r.objects(root, "blocks", d.blocks, [&](const Json& j, const std::string& at, BlockDump& b) {
        return r.text(j, "id", at, b.id, true) && r.text(j, "class", at, b.blockClass, false) &&
               r.entries(j, at, b.results) && r.texts(j, "feeds", at, b.feeds) &&
               r.texts(j, "products", at, b.products);
      });
  if (!ok) return false;
  // Handed over only when everything fitted, so a failed parse leaves `out` as it was.
  out = std::move(d);
  return true;
}

bool loadRun(const std::string& path, LoadedRun& out, std::string& error, std::ostream& err) {
  // Clears what an earlier load left, as the dump path sets neither `failures` nor `lossy`.
  out = LoadedRun{};
  if (endsWithNoCase(path, ".json")) return readDump(path, out, error);
  if (!fileExists(path)) {
    error = "cannot read the file";
    return false;
  }
  return replay(path, out, error, err);
}

}  // namespace qxsim::tool::diag

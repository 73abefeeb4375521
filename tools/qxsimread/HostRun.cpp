#include "qxsimread/HostRun.h"

#include <fstream>
#include <ostream>
#include <pugixml.hpp>

#include "host/HostLibrary.h"
#include "host/Settings.h"
#include "platform/AutomationError.h"
#include "platform/ClassRegistry.h"
#include "platform/MessageBox.h"
#include "platform/Variant.h"
#include "reader/Registration.h"
#include "reader/SimReader.h"
#include "simserver/SimServer.h"

namespace qxsim::tool {

namespace {

bool endsWithNoCase(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && equalsNoCase(std::string_view(s).substr(s.size() - tail.size()), tail);
}

// Sends the component's message boxes to `err` for as long as it lives, and
// gives the thread its previous handler back afterwards.
class MessagesTo {
 public:
  explicit MessagesTo(std::ostream& err)
      : previous_(setMessageHandler([&err](const Message& m) {
          err << "qxsimread: " << (m.icon == MessageIcon::Error ? "error: " : "message: ") << m.text
              << '\n';
        })) {}
  ~MessagesTo() { setMessageHandler(std::move(previous_)); }
  MessagesTo(const MessagesTo&) = delete;
  MessagesTo& operator=(const MessagesTo&) = delete;

 private:
  MessageHandler previous_;
};

// Offset just past the start tag of the SimFile element, or npos while the
// text seen so far does not hold all of it; `bad` when something else comes
// first.
size_t simFileTagEnd(const std::string& text, size_t& tagStart, bool& bad) {
  size_t pos = 0;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
  for (;;) {
    pos = text.find_first_not_of(" \t\r\n", pos);
    if (pos == std::string::npos) return std::string::npos;
    auto skipPast = [&](const char* open, const char* close) {
      if (text.compare(pos, std::char_traits<char>::length(open), open) != 0) return false;
      const size_t end = text.find(close, pos + 2);
      pos = end == std::string::npos ? std::string::npos : end + std::char_traits<char>::length(close);
      return true;
    };
    if (skipPast("<?", "?>") || skipPast("<!--", "-->")) {
      if (pos == std::string::npos) return std::string::npos;
      continue;
    }
    break;
  }
  static constexpr std::string_view kTag = "<SimFile";
  if (text.size() < pos + kTag.size() + 1) return std::string::npos;
  const char after = text[pos + kTag.size()];
  if (text.compare(pos, kTag.size(), kTag) != 0 ||
      (after != ' ' && after != '\t' && after != '\r' && after != '\n' && after != '>' && after != '/')) {
    bad = true;
    return std::string::npos;
  }
  tagStart = pos;
  char quote = 0;
  for (size_t i = pos + kTag.size(); i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return std::string::npos;
}

}  // namespace

std::string defaultSimVersion(const std::string& resultsFile) {
  return endsWithNoCase(resultsFile, ".xml") ? kReplayVersion : kNewestSimVersion;
}

std::string readerKeyPath() {
  return host::SettingsStore::instance().rootPath() + "\\Readers\\QXSimRead";
}

void registerClasses() {
  registerHostLibrary();
  simserver::registerSimServer();
  registerComponentClasses();
}

void prepareSettings(const DumpOptions& o) {
  auto& store = host::SettingsStore::instance();
  store.clear();
  auto versionKey = [&] { return store.rootPath() + "\\Simulators\\Sim"; };
  store.setValue(versionKey(), "Version", defaultSimVersion(o.resultsFile));
  store.setValue(readerKeyPath(), "SCHEMA", o.resultsFile);
  store.setValue(readerKeyPath(), "CONFIG", o.resultsFile);
  if (o.settingsFile) store.loadRegFile(*o.settingsFile);
  if (o.simVersion) store.setValue(versionKey(), "Version", *o.simVersion);
  if (o.schemaFile) store.setValue(readerKeyPath(), "SCHEMA", *o.schemaFile);
  if (o.configFile) store.setValue(readerKeyPath(), "CONFIG", *o.configFile);
}

std::string recordedResultsFile(const std::string& tracePath) {
  std::ifstream in(tracePath, std::ios::binary);
  if (!in) return "";
  // Enough for any declaration and leading comments a trace carries; the
  // element itself is not read.
  constexpr size_t kChunk = 1 << 16, kLimit = 1 << 24;
  std::string text;
  char buf[kChunk];
  size_t tagStart = 0, tagEnd = std::string::npos;
  bool bad = false;
  while (text.size() < kLimit) {
    in.read(buf, kChunk);
    const auto got = static_cast<size_t>(in.gcount());
    if (got == 0) break;
    text.append(buf, got);
    tagEnd = simFileTagEnd(text, tagStart, bad);
    if (tagEnd != std::string::npos || bad) break;
  }
  if (tagEnd == std::string::npos) return "";
  std::string element = text.substr(tagStart, tagEnd - tagStart);
  if (element.size() < 2 || element[element.size() - 2] != '/') element += "</SimFile>";
  pugi::xml_document doc;
  if (!doc.load_buffer(element.data(), element.size(), pugi::parse_default, pugi::encoding_utf8))
    return "";
  return doc.child("SimFile").attribute("Filename").value();
}

namespace {
bool isEmptyRun(const DumpResult& r) {
  return r.components.empty() && r.streams.empty() && r.blocks.empty() && r.run.name.empty() &&
         r.run.date.empty() && r.run.description.empty();
}
}  // namespace

DumpOutcome runDump(const DumpOptions& o, std::ostream& err) {
  DumpOutcome outcome;
  registerClasses();
  prepareSettings(o);
  MessagesTo messages(err);

  std::shared_ptr<IQXMapperReader> reader;
  try {
    reader = createObjectAs<IQXMapperReader>(progid::kSimReader);
    outcome.opened = reader->OpenResultsFile(o.resultsFile, readerKeyPath());
  } catch (const AutomationError& e) {
    err << "qxsimread: " << o.resultsFile << ": error " << e.number() << ": " << e.what() << '\n';
  } catch (const std::exception& e) {
    err << "qxsimread: " << o.resultsFile << ": " << e.what() << '\n';
  }
  if (!outcome.opened) {
    err << "qxsimread: cannot open " << o.resultsFile << '\n';
    if (reader) reader->CloseResultsFile();
    return outcome;
  }

  if (o.afterOpen)
    if (auto* simReader = dynamic_cast<SimReader*>(reader.get())) o.afterOpen(*simReader);
  Diagnostics diag{err, o.progress, 0};
  outcome.result = collectResults(*reader, o.selection, diag);
  outcome.failures = diag.failures;
  // A replay shows the results file that was recorded, so a recorded run
  // and its replay give the same output.
  const bool replayed = endsWithNoCase(o.resultsFile, ".xml");
  std::string recorded;
  if (replayed) recorded = recordedResultsFile(o.resultsFile);
  outcome.result.file = recorded.empty() ? o.resultsFile : recorded;
  // The reader takes a trace that does not load as an empty run (it says so
  // only in its log); an empty replay is looked at again, so a broken trace
  // is not passed off as a run without results.
  if (replayed && isEmptyRun(outcome.result)) {
    pugi::xml_document doc;
    const pugi::xml_parse_result loaded = doc.load_file(o.resultsFile.c_str());
    if (!loaded) {
      err << "qxsimread: " << o.resultsFile << ": the trace does not load: "
          << loaded.description() << " at offset " << loaded.offset << '\n';
      ++outcome.failures;
    }
  }
  try {
    reader->CloseResultsFile();
  } catch (const std::exception& e) {
    err << "qxsimread: closing " << o.resultsFile << ": " << e.what() << '\n';
    ++outcome.failures;
  }
  if (const auto* state = dynamic_cast<const ReaderState*>(reader.get())) outcome.losses = state->Losses();
  return outcome;
}

}  // namespace qxsim::tool

#include "simaccess/SimDatabase.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "platform/AutomationError.h"
#include "platform/Progress.h"
#include "platform/RegularFiles.h"
#include "platform/ReplacingFiles.h"
#include "simaccess/ReplayValue.h"
#include "simaccess/ServerCall.h"
#include "simaccess/SimObject.h"
#include "transfer/Context.h"
#include "transfer/Log.h"

namespace qxsim {

using trace::Op;
using trace::TraceQuery;

namespace {

bool readerIsSet() { return Context().currentReader != nullptr; }

thread_local ReplayObserver* tReplayObserver = nullptr;

const char* boolText(bool b) { return b ? "True" : "False"; }

struct LoadOutcome {
  pugi::xml_parse_result result;
  std::string detail;  // added to pugixml's description, "" when none
};

LoadOutcome failed(pugi::xml_parse_status status, std::string detail = "") {
  LoadOutcome o;
  o.result.status = status;
  o.result.offset = 0;
  o.detail = std::move(detail);
  return o;
}

// Reads the whole file into a buffer that the document takes over, then
// parses it in place: the file's bytes are held once, by the document.
// Bytes are taken as they are (8-bit text, no conversion).
// The shortest call a trace records, <Database Function="GetObjectCount"
// ClassName="" Return=""/>, in bytes: the file's size over it bounds the
// number of calls, which sets the index's first size without a scan.
constexpr size_t kShortestCall = 60;

// The phase a caller is told while a trace is read for replay.
constexpr std::string_view kReadingTrace = "reading the trace";
constexpr std::string_view kParsingTrace = "parsing the trace";

// The key of a call that failed when recorded: its attribute and its object,
// upper-cased as the access-error block names it.
std::string failureKey(std::string_view attribute, std::string_view upperId) {
  std::string key;
  key.reserve(attribute.size() + 1 + upperId.size());
  key.append(attribute).append(1, '\n').append(upperId);
  return key;
}

// The keys of the calls whose access-error blocks `text` holds.
void addRecordedFailures(std::string_view text, std::unordered_set<std::string>& failures) {
  for (const AccessErrorKey& e : FindAccessErrors(text))
    failures.insert(failureKey(e.attribute, e.objectId));
}

// What a scan of a trace's text gathers: the index and, from its comment
// blocks, the calls that failed when recorded and what the recording lost.
struct Scanned {
  trace::TraceIndex index;
  std::unordered_set<std::string> failures;
  RecordedLoss loss;
};

// Reads a trace's text through `read` (`rewind` starts it again) into
// `into`; false, and nothing gathered, when the scan declines it.
bool scanText(Scanned& into, const std::function<std::ptrdiff_t(char*, size_t)>& read,
              uint64_t total, const std::function<bool()>& rewind) {
  // Read in pieces into one buffer used again and again: the text is never
  // held whole, and its memory is at hand instead of fresh.
  constexpr size_t kPiece = size_t{1} << 20;
  uint64_t done = 0;
  auto counted = [&read, total, &done](char* to, size_t n) -> std::ptrdiff_t {
    const std::ptrdiff_t r = read(to, n);
    // A decoded text may run past the file's size it is counted against.
    if (r > 0) reportProgress(kReadingTrace, std::min(done += static_cast<uint64_t>(r), total), total);
    return r;
  };
  // Comments are no part of the index: the blocks are read from the text.
  auto seen = [&into](std::string_view text) {
    addRecordedFailures(text, into.failures);
    AddRecordedLosses(text, into.loss);
  };
  // A trace with refused calls is read twice (see TraceIndex); the second
  // reading counts from the start again, so progress never passes the total.
  auto again = [&rewind, &done] {
    done = 0;
    return rewind && rewind();
  };
  if (into.index.Scan(counted, kPiece, static_cast<size_t>(total) / kShortestCall, seen, again))
    return true;
  into.failures.clear();
  into.loss = {};
  return false;
}

// What tells a file's text apart from the one it held when it was scanned
// ahead (with the file's identity, compared separately).
struct FileStamp {
  std::uintmax_t size = 0;
  std::filesystem::file_time_type time;
  bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> stampOf(const std::string& path) {
  std::error_code e1, e2;
  FileStamp stamp;
  stamp.size = std::filesystem::file_size(path, e1);
  stamp.time = std::filesystem::last_write_time(path, e2);
  if (e1 || e2) return std::nullopt;
  return stamp;
}

// A trace scanned before its open (SimDatabase::ScanAhead), waiting for it.
struct ScannedAhead {
  std::string path;
  FileStamp stamp;
  Scanned scanned;
  std::shared_ptr<trace::TraceSource> source;  // when the text is not the file's bytes
};
thread_local std::unique_ptr<ScannedAhead> tScannedAhead;

// The whole text of a source, parsed: the document of a transformed text.
bool loadFromSource(pugi::xml_document& doc, trace::TraceSource& source) {
  if (!source.rewind()) return false;
  std::string text;
  text.reserve(static_cast<size_t>(source.sizeHint()));
  constexpr size_t kPiece = size_t{1} << 20;
  for (;;) {
    const size_t at = text.size();
    text.resize(at + kPiece);
    const std::ptrdiff_t got = source.read(text.data() + at, kPiece);
    if (got < 0) return false;
    text.resize(at + static_cast<size_t>(got));
    if (got == 0) break;
  }
  const size_t used = trace::ReplaceNulReferences(text.data(), text.size());
  return static_cast<bool>(doc.load_buffer(text.data(), used, pugi::parse_default, pugi::encoding_utf8));
}

LoadOutcome loadOutcomeFromSource(pugi::xml_document& doc, trace::TraceSource& source) {
  if (!loadFromSource(doc, source)) return failed(pugi::status_io_error, "cannot be read");
  LoadOutcome o;
  o.result.status = pugi::status_ok;
  return o;
}

// `elements` receives that bound; `failures` the keys of the calls whose
// access-error blocks the trace holds.
LoadOutcome loadWhole(pugi::xml_document& doc, const std::string& path, size_t& elements,
                      std::unordered_set<std::string>& failures, RecordedLoss* loss = nullptr) {
  uint64_t fileSize = 0;
  ReadOpenFailure why = ReadOpenFailure::None;
  const FileHandle file = openFileForReading(path, fileSize, why);
  if (why == ReadOpenFailure::Missing) return failed(pugi::status_file_not_found);
  if (why == ReadOpenFailure::CannotOpen) return failed(pugi::status_io_error, "cannot be opened");
  if (why == ReadOpenFailure::NotRegular) return failed(pugi::status_io_error, "not a regular file");
  const auto size = static_cast<size_t>(fileSize);
  void* buffer = size ? pugi::get_memory_allocation_function()(size) : nullptr;
  if (size && !buffer) return failed(pugi::status_out_of_memory);
  size_t got = 0;
  while (got < size) {
    // In pieces, so a caller can be told how far the read has got.
    constexpr size_t kPiece = size_t{8} << 20;
    const std::ptrdiff_t r =
        readFromFile(file, static_cast<char*>(buffer) + got, std::min(size - got, kPiece));
    if (r <= 0) break;
    got += static_cast<size_t>(r);
    reportProgress(kReadingTrace, got, size);
  }
  if (got < size) {
    pugi::get_memory_deallocation_function()(buffer);
    return failed(pugi::status_io_error, "shorter than its size");
  }
  LoadOutcome o;
  if (size == 0) {
    o.result = doc.load_buffer("", 0, pugi::parse_default, pugi::encoding_utf8);
  } else {
    // A NUL the parser would decode would cut its value short; it stands for
    // U+FFFD, as the recorder writes it.
    const size_t used = trace::ReplaceNulReferences(static_cast<char*>(buffer), size);
    elements = used / kShortestCall;
    // Comments are not kept in the document: read the blocks here, while
    // the text is whole.
    addRecordedFailures(std::string_view(static_cast<const char*>(buffer), used), failures);
    if (loss) AddRecordedLosses(std::string_view(static_cast<const char*>(buffer), used), *loss);
    reportProgress(kParsingTrace, 0, 0);
    o.result = doc.load_buffer_inplace_own(buffer, used, pugi::parse_default,
                                           pugi::encoding_utf8);
  }
  return o;
}

}  // namespace

SimDatabase::~SimDatabase() {
  if (!serverDb_) return;
  serverDb_.reset();
  doc_.reset();
  try {
    // Said inside the opening, so whoever reads it later learns it is damaged.
    if (const ReaderState* r = Context().currentReader) {
      if (const std::string note = LossNoteText(r->Losses()); !note.empty()) WriteLog(note);
    }
    AppendTraceLine(std::string(trace::kSimFileCloseLine));
  } catch (...) {
    // The closing line is lost like any line that cannot be written.
  }
}

void SimDatabase::SetDebug(bool mode) { debug_ = mode; }

void SimDatabase::SetObject(std::shared_ptr<ISimDatabase> obj, const std::string& strFileName,
                            const std::string& strVersion) {
  serverDb_ = std::move(obj);
  AppendTraceLine(trace::SimFileOpenLine(strFileName, strVersion));
}

ISimDatabase& SimDatabase::server(const char* call) const { return deref(serverDb_, call); }

std::shared_ptr<SimDatabase> SimDatabase::self(const char* call) {
  auto me = weak_from_this().lock();
  if (!me) throwObjectNotSet(std::string(call) + ": the database wrapper is not shared");
  return me;
}

Variant SimDatabase::replay(const trace::QueryView& query) const {
  if (tReplayObserver && documentDeferred_) [[unlikely]] indexDocument();
  std::string_view column, tray;
  std::array<char, 8> trayText{};
  const bool tagged = query.tagged || tagOf(query, column, trayText, tray);
  const trace::QueryView asked =
      query.tagged || !tagged ? query : trace::WithTag(query, column, tray);
  trace::TraceIndex::Answer a = index_.Lookup(asked, false, &cursor_);
  if (!a.found && tagged) {
    // Only an element recorded without a tag, or with the no-tray tag,
    // stands in: another tray's element would pass its values off as this
    // one's.
    a = index_.Lookup(trace::WithoutTag(query), true, &cursor_);
  }
  if (!a.found && !failedWhenRecorded(query)) CountLoss(&ReadLosses::unansweredCalls);
  if (ReplayObserver* observer = tReplayObserver) [[unlikely]] {
    // The observer keeps what it is told; only then are the texts copied.
    trace::TraceQuery q;
    q.op = asked.op;
    q.tagged = asked.tagged;
    q.count = asked.count;
    for (size_t i = 0; i < asked.count; ++i) q.values[i] = std::string(asked.values[i]);
    if (a.found) observer->Answered(q, a.element);
    else observer->Unanswered(q);
  }
  // The server refused this call when it was recorded: so does replay.
  if (a.found && a.error) trace::RaiseRecordedError(a.error, a.description);
  return trace::ReturnValue(query.op, a.found, a.returnText, a.returnType);
}

bool SimDatabase::failedWhenRecorded(const trace::QueryView& query) const {
  if (recordedFailures_.empty() || query.element() != trace::Element::Object) return false;
  const trace::QueryNames names = trace::NamesOf(query.op, query.tagged);
  for (size_t i = 0; i < names.count; ++i)
    if (names.names[i] == trace::attr::kPropName)
      return recordedFailures_.count(
                 failureKey(query.values[i], toUpperAscii(query.values[1]))) != 0;
  return false;
}

void SimDatabase::traceCall(const TraceQuery& query, std::string_view returnText) const {
  if (!readerIsSet()) return;
  AppendTraceLine(trace::DatabaseLine(TagQuery(query), returnText));
}

void SimDatabase::traceRefusal(const TraceQuery& query, const AutomationError& error) const {
  if (!readerIsSet()) return;
  AppendTraceLine(trace::ErrorLine(TagQuery(query), error.number(), error.description()));
}

std::shared_ptr<ISimObject> SimDatabase::replayObject(const std::string& cls,
                                                      const std::string& id) {
  auto o = std::make_shared<SimObject>();
  o->SetDebug(true);
  o->SetParent(self("ActivateObject"));
  o->SetObjectInfo(cls, id);
  return o;
}

std::shared_ptr<ISimObject> SimDatabase::recordingObject(std::shared_ptr<ISimObject> obj,
                                                         const std::string& cls,
                                                         const std::string& id) {
  auto o = std::make_shared<SimObject>();
  o->SetObject(std::move(obj), cls, id);
  o->SetDebug(false);
  o->SetParent(self("ActivateObject"));
  return o;
}

int16_t SimDatabase::GetObjectCount(const std::string& strClassName) {
  const TraceQuery q = trace::DatabaseQuery(Op::GetObjectCount, {strClassName});
  if (debug_) {
    const Variant v = replay(trace::QueryView(q));
    return v.isEmpty() ? int16_t{0} : v.toInt16();
  }
  ISimDatabase& db = server("GetObjectCount");
  const int16_t n = CallServer([&] { return db.GetObjectCount(strClassName); }, refused(q));
  traceCall(q, std::to_string(n));
  return n;
}

std::string SimDatabase::GetObjectNames(const std::string& strClassName, int32_t index) {
  const TraceQuery q =
      trace::DatabaseQuery(Op::GetObjectNames, {strClassName, std::to_string(index)});
  if (debug_) {
    const Variant v = replay(trace::QueryView(q));
    return v.isEmpty() ? std::string() : v.toText();
  }
  ISimDatabase& db = server("GetObjectNames");
  std::string name =
      CallServer([&] { return db.GetObjectNames(strClassName, index); }, refused(q));
  traceCall(q, name);
  return name;
}

bool SimDatabase::ObjectExists(const std::string& strClassName, const std::string& strObjectId) {
  const TraceQuery q = trace::DatabaseQuery(Op::ObjectExists, {strClassName, strObjectId});
  if (debug_) {
    const Variant v = replay(trace::QueryView(q));
    return !v.isEmpty() && v.toBool();
  }
  ISimDatabase& db = server("ObjectExists");
  const bool b = CallServer([&] { return db.ObjectExists(strClassName, strObjectId); }, refused(q));
  traceCall(q, boolText(b));
  return b;
}

std::shared_ptr<ISimObject> SimDatabase::ActivateObject(const std::string& strClassName,
                                                        const std::string& strObjectId) {
  if (strObjectId != tempName_) TempObjectDeleted();
  const TraceQuery q = trace::DatabaseQuery(Op::ActivateObject, {strClassName, strObjectId});
  if (debug_) {
    const Variant v = replay(trace::QueryView(q));
    if (v.isEmpty() || !v.toBool()) return nullptr;
    return replayObject(strClassName, strObjectId);
  }
  ISimDatabase& db = server("ActivateObject");
  auto obj = CallServer([&] { return db.ActivateObject(strClassName, strObjectId); }, refused(q));
  const bool got = obj != nullptr;
  auto wrapper = got ? recordingObject(std::move(obj), strClassName, strObjectId) : nullptr;
  traceCall(q, boolText(got));
  return wrapper;
}

std::shared_ptr<ISimObject> SimDatabase::CreateObject(const std::string& strClassName,
                                                      const std::string& strObjectId) {
  const TraceQuery q = trace::DatabaseQuery(Op::CreateObject, {strClassName, strObjectId});
  if (debug_) {
    const Variant v = replay(trace::QueryView(q));
    // Replay marks the temporary object as recording did, so its lookups
    // carry the same tag.
    markTemporary(strObjectId);
    if (v.isEmpty() || !v.toBool()) return nullptr;
    return replayObject(strClassName, strObjectId);
  }
  ISimDatabase& db = server("CreateObject");
  auto obj = CallServer([&] { return db.CreateObject(strClassName, strObjectId); }, refused(q));
  const bool got = obj != nullptr;
  auto wrapper = got ? recordingObject(std::move(obj), strClassName, strObjectId) : nullptr;
  traceCall(q, boolText(got));
  markTemporary(strObjectId);
  return wrapper;
}

bool SimDatabase::CopyTrayToStream(const std::string& strColumnName, int16_t numTray,
                                   int16_t nPhase, int16_t nSubPhase, int16_t nNet,
                                   const std::string& strStreamName) {
  // The tray becomes the temporary object's tag before anything else, so the
  // stream's elements of each tray are told apart in the trace.
  tempColumn_ = strColumnName;
  tempTray_ = numTray;
  trayStream_ = strStreamName;
  trayColumn_ = strColumnName;
  trayNo_ = numTray;
  const TraceQuery q = trace::DatabaseQuery(
      Op::CopyTrayToStream, {strColumnName, std::to_string(numTray), std::to_string(nPhase),
                             std::to_string(nSubPhase), std::to_string(nNet), strStreamName});
  if (debug_) {
    const Variant v = replay(trace::QueryView(q));
    return !v.isEmpty() && v.toBool();
  }
  ISimDatabase& db = server("CopyTrayToStream");
  const bool b = CallServer(
      [&] {
        return db.CopyTrayToStream(strColumnName, numTray, nPhase, nSubPhase, nNet,
                                   strStreamName);
      },
      refused(q));
  traceCall(q, boolText(b));
  return b;
}

bool SimDatabase::CalculateStreamProps(const std::string& strStreamName) {
  if (!strStreamName.empty() && strStreamName != tempName_) {
    calculated_.insert(strStreamName);
    calculatedAsked_.valid = false;
  }
  const TraceQuery q = trace::DatabaseQuery(Op::CalculateStreamProps, {strStreamName});
  if (debug_) {
    const Variant v = replay(trace::QueryView(q));
    return !v.isEmpty() && v.toBool();
  }
  ISimDatabase& db = server("CalculateStreamProps");
  const bool b =
      CallServer([&] { return db.CalculateStreamProps(strStreamName); }, refused(q));
  traceCall(q, boolText(b));
  return b;
}

bool SimDatabase::scanWhole(const std::string& path) {
  uint64_t total = 0;
  ReadOpenFailure why = ReadOpenFailure::None;
  const FileHandle file = openFileForReading(path, total, why);
  if (why == ReadOpenFailure::Missing || why == ReadOpenFailure::CannotOpen) return false;
  if (!file.valid() || total == 0) return false;
  Scanned scanned;
  if (!scanText(
          scanned, [&file](char* into, size_t n) { return readFromFile(file, into, n); }, total,
          [&file] { return rewindFile(file); }))
    return false;
  adopt(std::move(scanned.index), std::move(scanned.failures), scanned.loss);
  return true;
}

void SimDatabase::adopt(trace::TraceIndex&& index, std::unordered_set<std::string>&& failures,
                        const RecordedLoss& loss) {
  index_ = std::move(index);
  recordedFailures_ = std::move(failures);
  recordedLoss_ = loss;
}

bool SimDatabase::HoldsScanAheadOf(const std::string& path) {
  return tScannedAhead && sameFile(tScannedAhead->path, path) == true &&
         stampOf(path) == tScannedAhead->stamp;
}

bool SimDatabase::adoptScannedAhead(const std::string& path) {
  if (!HoldsScanAheadOf(path)) {
    tScannedAhead.reset();
    return false;
  }
  const std::unique_ptr<ScannedAhead> ahead = std::move(tScannedAhead);
  adopt(std::move(ahead->scanned.index), std::move(ahead->scanned.failures), ahead->scanned.loss);
  source_ = std::move(ahead->source);
  return true;
}

bool SimDatabase::ReplayObserved() { return tReplayObserver != nullptr; }

bool SimDatabase::ScanAhead(const std::string& path, std::shared_ptr<trace::TraceSource> source) {
  tScannedAhead.reset();
  // Taken before the text is read: a file changed while it is read is not
  // the one scanned.
  const std::optional<FileStamp> stamp = stampOf(path);
  if (!stamp || !source || source->sizeHint() == 0) return false;
  auto ahead = std::make_unique<ScannedAhead>();
  trace::TraceSource& text = *source;
  if (!scanText(
          ahead->scanned, [&text](char* into, size_t n) { return text.read(into, n); },
          text.sizeHint(), [&text] { return text.rewind(); }))
    return false;
  ahead->path = path;
  ahead->stamp = *stamp;
  if (text.transformed()) ahead->source = std::move(source);
  tScannedAhead = std::move(ahead);
  return true;
}

void SimDatabase::ForgetScanAhead() { tScannedAhead.reset(); }

void SimDatabase::ScanAheadStagedAs(const std::string& path, const std::string& staged) {
  if (!HoldsScanAheadOf(path)) return;
  const std::optional<FileStamp> stamp = stampOf(staged);
  if (!stamp) return;
  tScannedAhead->path = staged;
  tScannedAhead->stamp = *stamp;
}

bool SimDatabase::OpenFile(const std::string& strFileName) {
  fileName_ = strFileName;
  index_.Clear();
  doc_ = std::make_unique<pugi::xml_document>();
  documentDeferred_ = false;
  source_.reset();
  const std::string path = strFileName + ".xml";

  size_t elements = 0;
  recordedFailures_.clear();
  recordedLoss_ = {};
  cursor_ = {};
  // The plain text the recorder writes is indexed straight from the file;
  // an observer is handed the elements, which only a document has.
  // A damaged recording replays as far as it goes, counted as incomplete.
  auto countRecordedLoss = [this] {
    if (ReaderState* r = Context().currentReader) {
      r->Losses().recordedLostTraceLines += recordedLoss_.traceLines;
      r->Losses().recordedLostLogEntries += recordedLoss_.logEntries;
    }
    return true;
  };
  // A trace scanned ahead of the open (its text read once, to learn what it
  // is or to decode it) is taken as it stands; a scan declined or not made
  // leaves the file to be read here.
  const bool scannedAhead = adoptScannedAhead(path);
  if (!tReplayObserver && (scannedAhead || scanWhole(path))) {
    documentDeferred_ = true;
    return countRecordedLoss();
  }
  // A text transformed on its way in is the document, what its scan
  // gathered from the comments kept; the file's own reading gathers again.
  if (!source_) {
    recordedFailures_.clear();
    recordedLoss_ = {};
  }
  LoadOutcome o = source_ ? loadOutcomeFromSource(*doc_, *source_)
                          : loadWhole(*doc_, path, elements, recordedFailures_, &recordedLoss_);
  if (o.result) {
    const trace::TraceIndex::BuildResult built = index_.Build(*doc_, elements);
    if (built.ok) return countRecordedLoss();
    o.result.status = pugi::status_bad_attribute;
    o.result.offset = built.offset;
    o.detail = built.description;
  }
  // No partial tree: a trace that does not load answers nothing at all.
  doc_->reset();
  index_.Clear();
  if (readerIsSet()) {
    std::string text = "OpenFile: the trace " + path + " could not be loaded: " +
                       o.result.description();
    if (!o.detail.empty()) text += " (" + o.detail + ")";
    text += " at offset " + std::to_string(o.result.offset);
    WriteLog(text);
  }
  return false;
}

void SimDatabase::indexDocument() const {
  const pugi::xml_document* doc = XmlDOM();
  if (!doc->first_child()) return;  // the file is gone: the answers stay, without elements
  trace::TraceIndex built;
  if (!built.Build(*doc).ok) return;
  index_ = std::move(built);
  cursor_ = {};
}

const pugi::xml_document* SimDatabase::XmlDOM() const {
  if (documentDeferred_) {
    documentDeferred_ = false;
    size_t elements = 0;
    std::unordered_set<std::string> failures;
    const bool loaded = source_ ? loadFromSource(*doc_, *source_)
                                : static_cast<bool>(loadWhole(*doc_, fileName_ + ".xml", elements,
                                                              failures).result);
    if (!loaded) doc_->reset();
  }
  return doc_.get();
}

void SimDatabase::markTemporary(const std::string& id) {
  tempName_ = id;
  tempColumn_.clear();
  tempTray_ = -1;
  trayStream_.clear();
  trayColumn_.clear();
  trayNo_ = -1;
}

void SimDatabase::TempObjectDeleted() {
  tempName_.clear();
  tempColumn_.clear();
  tempTray_ = -1;
}

std::string SimDatabase::TempObjectString(const std::string& strName) const {
  if (strName == tempName_) return trace::TagText(tempColumn_, tempTray_);
  if (calculated_.count(strName)) return trace::TagText(trace::kNoTrayColumn, trace::kNoTrayNo);
  return "";
}

bool SimDatabase::tagOf(const trace::QueryView& query, std::string_view& column,
                        std::array<char, 8>& trayText, std::string_view& tray) const {
  if (query.tagged || !trace::Shape(query.op).taggable || query.count < trace::kTagPosition)
    return false;
  const std::string_view id = query.values[1];
  // A database call with no identifier names no object of its own.
  if (id.empty() && query.element() == trace::Element::Database) return false;
  int16_t trayNo = 0;
  if (id == tempName_) {
    column = tempColumn_;
    trayNo = tempTray_;
  } else if (!trayStream_.empty() && id == trayStream_) {
    column = trayColumn_;
    trayNo = trayNo_;
  } else if (isCalculated(id)) {
    column = trace::kNoTrayColumn;
    trayNo = trace::kNoTrayNo;
  } else {
    return false;
  }
  const auto r = std::to_chars(trayText.data(), trayText.data() + trayText.size(), trayNo);
  tray = std::string_view(trayText.data(), static_cast<size_t>(r.ptr - trayText.data()));
  return true;
}

bool SimDatabase::isCalculated(std::string_view id) const {
  if (calculated_.empty()) return false;
  // An object's calls come one after another: one look-up for the run.
  CalculatedAsked& last = calculatedAsked_;
  if (!last.valid || last.id != id) {
    last.id.assign(id);
    last.calculated = calculated_.find(id) != calculated_.end();
    last.valid = true;
  }
  return last.calculated;
}

TraceQuery SimDatabase::TagQuery(const TraceQuery& query) const {
  std::string_view column, tray;
  std::array<char, 8> trayText{};
  if (!tagOf(trace::QueryView(query), column, trayText, tray)) return query;
  return trace::WithTag(query, column, tray);
}

ReplayObserver* SimDatabase::SetReplayObserver(ReplayObserver* observer) {
  ReplayObserver* previous = tReplayObserver;
  tReplayObserver = observer;
  return previous;
}

Variant SimDatabase::ReplayObjectCall(const TraceQuery& objectQuery) const {
  return replay(trace::QueryView(objectQuery));
}

Variant SimDatabase::ReplayObjectCall(const trace::QueryView& objectQuery) const {
  return replay(objectQuery);
}

}  // namespace qxsim

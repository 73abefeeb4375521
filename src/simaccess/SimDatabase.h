#pragma once
// The database wrapper that stands in front of the simulator's database for
// the whole component, in one of two modes fixed right after creation:
//
// - recording (SetDebug(false), then SetObject): every call is forwarded to
//   the server's database and written, with its result, as one element line
//   of the call trace in the current reader's log. A call the server refuses
//   is written as an element with the error's number and description in
//   place of the answer, and the error reaches the caller.
// - replay (SetDebug(true), then OpenFile): the wrapper holds no server; it
//   answers every call from a loaded trace. A call never recorded gives the
//   result type's empty value (0, "", false, no object); a call recorded as
//   refused raises the recorded error.
//
// Objects the wrapper activates come out as SimObject wrappers in the same
// mode; each holds this wrapper, so a recording wrapper writes the trace's
// closing line only after the last of them is gone. Create it with
// std::make_shared: it hands itself to the objects it makes.
//
// The temporary object: CreateObject marks its identifier (the column
// transfer's "TMPSTRM"), CopyTrayToStream stores its column name and tray
// number as the mark's tag, and every element recorded for that identifier
// carries the tag (Column="…" TrayNo="…"), so each tray's stream replays as
// its own; so do the ObjectExists and ActivateObject elements that name it. Activating any other identifier ends the mark. The stream a tray
// was copied into keeps that tray's tag until the next CreateObject or tray
// copy all the same: a writer's failure path activates the column again in
// the middle of a stage, and the stage's later reads must still be told
// apart from the first tray's. Replay keeps the mark the same way and looks
// tagged calls up with the tag first, then among the elements recorded
// without a tag or with the no-tray tag Column="" TrayNo="-1" (never another
// tray's), so traces written before trays were tagged still replay.
//
// Replay counts against the current reader every call that found no
// recorded element (after that fallback) and every recorded value whose
// text did not convert (ReadLosses).
//
// One thread uses a wrapper, one call at a time.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include <pugixml.hpp>

#include "interfaces/SimServer.h"
#include "platform/AutomationError.h"
#include "platform/Variant.h"
#include "simaccess/TraceFormat.h"
#include "simaccess/TraceIndex.h"
#include "simaccess/TraceSource.h"
#include "transfer/LossReport.h"

namespace qxsim {

// Told of every lookup the replay wrappers of one thread make: the recorded
// element that answered a call (before its text is converted), or that none
// did, after the fallback. The query is the one asked first (tagged when the
// object has a tag). For tools that explain a replay; replay itself does not
// depend on it. Per thread rather than per wrapper, because the reader makes
// its first calls inside the open, before anyone could reach its wrapper.
struct ReplayObserver {
  virtual ~ReplayObserver() = default;
  virtual void Answered(const trace::TraceQuery& query, pugi::xml_node element) = 0;
  virtual void Unanswered(const trace::TraceQuery& query) = 0;
};

class SimDatabase : public ISimDatabase, public std::enable_shared_from_this<SimDatabase> {
 public:
  SimDatabase() = default;
  // A recording wrapper that holds a server database writes </SimFile> when
  // a reader is current; a replay wrapper writes nothing.
  ~SimDatabase() override;
  SimDatabase(const SimDatabase&) = delete;
  SimDatabase& operator=(const SimDatabase&) = delete;

  // true = replay. Set once, right after creation.
  void SetDebug(bool mode);
  // Recording: holds the server's database and writes <SimFile Filename="…"
  // Version="…"> (the results file name as the host gave it, the installed
  // simulator version the recording ran with; Version left out when empty)
  // when a reader is current. Replay reads neither.
  void SetObject(std::shared_ptr<ISimDatabase> obj, const std::string& strFileName,
                 const std::string& strVersion = "");

  // The seven database operations. Recording mode with no server database
  // raises error 91.
  int16_t GetObjectCount(const std::string& strClassName) override;
  std::string GetObjectNames(const std::string& strClassName, int32_t index) override;
  bool ObjectExists(const std::string& strClassName, const std::string& strObjectId) override;
  // A new SimObject per call, or nullptr when there is no such object.
  std::shared_ptr<ISimObject> ActivateObject(const std::string& strClassName,
                                             const std::string& strObjectId) override;
  std::shared_ptr<ISimObject> CreateObject(const std::string& strClassName,
                                           const std::string& strObjectId) override;
  bool CopyTrayToStream(const std::string& strColumnName, int16_t numTray, int16_t nPhase,
                        int16_t nSubPhase, int16_t nNet,
                        const std::string& strStreamName) override;
  bool CalculateStreamProps(const std::string& strStreamName) override;

  // Replay: loads strFileName + ".xml" whole and indexes it. False when the
  // file is missing, not a regular file or not well-formed; the document is
  // then empty (every lookup finds nothing) and, with a reader current, one
  // diagnostic block in the log gives the parser's description and offset.
  bool OpenFile(const std::string& strFileName);
  // The trace document: nullptr until OpenFile (always in recording mode).
  // A trace indexed straight from its text is parsed only when asked for
  // here, from the file as it is then.
  const pugi::xml_document* XmlDOM() const;

  // Ends the temporary object's mark.
  void TempObjectDeleted();
  // The trace tag for an identifier: Column="col" TrayNo="t" and a blank when
  // it is the temporary object's; Column="" TrayNo="-1" and a blank for a
  // stream whose properties CalculateStreamProps calculated (see below); else
  // "". The text is as written in the trace (escaped).
  std::string TempObjectString(const std::string& strName) const;

  // The query with the tag of the object it names (values[1]) added, when
  // that object has one: every object call, and ObjectExists and
  // ActivateObject with an identifier that is not empty.
  trace::TraceQuery TagQuery(const trace::TraceQuery& query) const;
  // Replay of an object call: looks the tagged form up first, then the
  // fallback above, and converts the element found. Empty when nothing
  // matches; error 91 when the element lacks Return or ReturnType.
  Variant ReplayObjectCall(const trace::TraceQuery& objectQuery) const;
  // The same over the caller's texts: the replay path, which copies none.
  Variant ReplayObjectCall(const trace::QueryView& objectQuery) const;

  // The observer of this thread's replay lookups (nullptr: none, the
  // default); returns the one set before. The caller keeps it alive while set.
  static ReplayObserver* SetReplayObserver(ReplayObserver* observer);
  // Whether this thread's lookups have an observer (an open then parses the
  // document: a scan ahead of it would be read for nothing).
  static bool ReplayObserved();

  // The trace at `path` read into an index ahead of its open, by a caller
  // that reads its text anyway (to learn what the file is, or to decode it):
  // `source` gives that text. What the scan found is kept for this thread's
  // next OpenFile, which takes it, instead of reading the file again, when it
  // opens the very same file unchanged since (a link to it counts); a
  // transformed text stays readable through the source for XmlDOM. False,
  // nothing kept, when the scan declines the text. Any earlier one is dropped.
  static bool ScanAhead(const std::string& path, std::shared_ptr<trace::TraceSource> source);
  // Whether ScanAhead keeps the scan of the file at `path` (unchanged since).
  static bool HoldsScanAheadOf(const std::string& path);
  // The file at `path`, scanned ahead, was staged as `staged` (a link or a
  // copy made just now): the scan is kept for the open of that one.
  static void ScanAheadStagedAs(const std::string& path, const std::string& staged);
  // Drops what ScanAhead kept (the caller found the file is to be read
  // another way).
  static void ForgetScanAhead();

 private:
  Variant replay(const trace::QueryView& query) const;
  // Indexes the trace at `path` from its text alone; false when the index
  // declines it (or it cannot be read), to be parsed as a document instead.
  bool scanWhole(const std::string& path);
  // Takes what a scan gathered as this wrapper's index.
  void adopt(trace::TraceIndex&& index, std::unordered_set<std::string>&& failures,
             const RecordedLoss& loss);
  // Takes this thread's trace scanned ahead when it is the file at `path`,
  // unchanged; drops it either way.
  bool adoptScannedAhead(const std::string& path);
  // An observer set after the open is handed elements all the same: the
  // index is built again over the document, with the same answers.
  void indexDocument() const;
  // The tag of the object a query names (values[1]), as TagQuery adds it;
  // false when it has none. `trayText` receives the tray number's text.
  bool tagOf(const trace::QueryView& query, std::string_view& column,
             std::array<char, 8>& trayText, std::string_view& tray) const;
  void traceCall(const trace::TraceQuery& query, std::string_view returnText) const;
  // Recording: the element of a call the server refused (the query with the
  // tag of the object it names), when a reader is current.
  void traceRefusal(const trace::TraceQuery& query, const AutomationError& error) const;
  auto refused(const trace::TraceQuery& query) const {
    return [this, &query](const AutomationError& e) { traceRefusal(query, e); };
  }
  // A miss of an object call whose failure the trace records (its
  // access-error block): the call is answered by that failure, as it was
  // when recorded, and is no loss.
  bool failedWhenRecorded(const trace::QueryView& query) const;
  ISimDatabase& server(const char* call) const;
  std::shared_ptr<SimDatabase> self(const char* call);
  std::shared_ptr<ISimObject> replayObject(const std::string& cls, const std::string& id);
  std::shared_ptr<ISimObject> recordingObject(std::shared_ptr<ISimObject> obj,
                                              const std::string& cls, const std::string& id);
  // CreateObject's mark; a fresh temporary object has no tray yet.
  void markTemporary(const std::string& id);

  // State, in the order of the automation class.
  std::shared_ptr<ISimDatabase> serverDb_;
  std::unique_ptr<pugi::xml_document> doc_;
  // The trace was indexed from its text: XmlDOM parses it on request.
  mutable bool documentDeferred_ = false;
  // The text the index was read from, when it is not the file's bytes.
  std::shared_ptr<trace::TraceSource> source_;
  bool debug_ = false;
  std::string fileName_;
  std::string tempName_;
  std::string tempColumn_;
  int16_t tempTray_ = -1;
  // The stream of the last tray copy and that tray, kept past the mark.
  std::string trayStream_;
  std::string trayColumn_;
  int16_t trayNo_ = -1;
  // Streams (other than the temporary object) whose properties were
  // calculated on request. Their objects answer differently before and after
  // the calculation, and replay answers a repeated call with the first
  // element recorded; so the elements recorded after it carry a tag of their
  // own, and replay, marking the same streams, asks for them first.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_set<std::string, TextHash, std::equal_to<>> calculated_;
  // The last identifier asked about and whether it is among calculated_.
  struct CalculatedAsked {
    bool valid = false;
    std::string id;
    bool calculated = false;
  };
  mutable CalculatedAsked calculatedAsked_;
  bool isCalculated(std::string_view id) const;

  mutable trace::TraceIndex index_;
  // Keys of the calls that failed when recorded (see failedWhenRecorded).
  std::unordered_set<std::string> recordedFailures_;
  // What the loss notes of the trace say its recording lost.
  RecordedLoss recordedLoss_;
  // Where the previous replayed call hit (replay follows the recorded order).
  mutable trace::TraceIndex::Cursor cursor_;
};

}  // namespace qxsim

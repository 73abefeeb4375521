#pragma once
// What the component tells a host about the reads it could not make, beside
// its log: each access error as it is reported (the object read, the
// request it belongs to, the column stage, the attribute), where the
// transfer is at any moment (so a host can name the object a message box
// belongs to), and the note an opening's close leaves in its log when lines
// of that opening could not be written. A host that asks for none of it
// changes nothing: the log and the message boxes are as they always are.
#include <cstdint>
#include <string>
#include <string_view>

#include "transfer/ReaderState.h"

namespace qxsim {

// An activated object that can say what it was activated as. The object
// wrapper is one; an access error names its class and identifier, which a
// writer's log tag and CurrentObjectId do not always give (a stage's bulk
// properties are read through the temporary stream under the tag "Column").
class NamedObject {
 public:
  virtual ~NamedObject() = default;
  virtual const std::string& ClassName() const = 0;
  virtual const std::string& ObjectId() const = 0;
};

// Where the component is in its transfers: the identifier of the stream,
// block or component asked for (CurrentObjectId) and the column stage being
// transferred (-1 outside one).
struct TransferSite {
  std::string requestId;
  int32_t tray = -1;
};
TransferSite CurrentTransferSite();

// One access error: the object as it was activated (when the writer still
// had one; else the log tag and CurrentObjectId the error block names),
// where the transfer was, and the attribute.
struct AccessErrorSite {
  std::string className, objectId;
  TransferSite site;
  std::string attribute;
};

// Told of every access error on this thread, after its error block is
// written. Per thread, as the transfers are: the reader reports some during
// its open, before a host could reach it.
class LossObserver {
 public:
  virtual ~LossObserver() = default;
  virtual void AccessError(const AccessErrorSite& error) = 0;
};

// Sets this thread's observer (nullptr: none, the default) and returns the
// one set before. The caller keeps it alive while it is set.
LossObserver* SetLossObserver(LossObserver* observer);

// Reports an access error to this thread's observer, if any; `object` may be
// none.
void NoteAccessError(const AutomationObject* object, const std::string& className,
                     const std::string& objectId, const std::string& attribute);

// The column stage of the transfer for as long as this lives.
class StageScope {
 public:
  explicit StageScope(int32_t tray);
  ~StageScope();
  StageScope(const StageScope&) = delete;
  StageScope& operator=(const StageScope&) = delete;

 private:
  int32_t previous_;
};

// The loss note: a comment block an opening's close writes just before its
// closing line when lines of that opening could not be written. Its text
// begins with kLossNotePrefix, then "N lines: T trace lines, L log entries".
inline constexpr std::string_view kLossNotePrefix = "qxsimread: this opening lost ";

// The note's text for the losses of an opening; "" when nothing was lost.
std::string LossNoteText(const ReadLosses& losses);

// What the loss notes in a trace or log text say was lost. A note counts
// only as a comment block's text line, which no text of the server can
// begin; a note whose counts do not read counts its total as trace lines.
struct RecordedLoss {
  uint64_t traceLines = 0, logEntries = 0;
  uint64_t total() const { return traceLines + logEntries; }
};
void AddRecordedLosses(std::string_view text, RecordedLoss& into);

}  // namespace qxsim

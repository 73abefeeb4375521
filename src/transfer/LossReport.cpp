#include "transfer/LossReport.h"

#include <charconv>

#include "transfer/Context.h"

namespace qxsim {

namespace {
thread_local LossObserver* tObserver = nullptr;
thread_local int32_t tStageTray = -1;

constexpr std::string_view kNoteTrace = " trace lines, ";
constexpr std::string_view kNoteLog = " log entries";
constexpr std::string_view kNoteLines = " lines: ";
constexpr std::string_view kTextIndent = "     ";
constexpr std::string_view kBlockHead = "<!--";

// Whether the text at `at` is the text line of a comment block: the indent
// before it begins a line, and the line before that is the block's "<!--"
// (line ends of either kind).
bool isCommentTextLine(std::string_view text, size_t at) {
  if (at < kTextIndent.size()) return false;
  const size_t line = at - kTextIndent.size();
  if (text.substr(line, kTextIndent.size()) != kTextIndent || line == 0 || text[line - 1] != '\n')
    return false;
  size_t end = line - 1;
  if (end > 0 && text[end - 1] == '\r') --end;
  if (end < kBlockHead.size()) return false;
  const size_t head = end - kBlockHead.size();
  return text.substr(head, kBlockHead.size()) == kBlockHead && (head == 0 || text[head - 1] == '\n');
}

// Reads a whole number at the front of `text` and moves past it.
bool takeNumber(std::string_view& text, uint64_t& n) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end == text.data()) return false;
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  return true;
}

bool takeWord(std::string_view& text, std::string_view word) {
  if (text.substr(0, word.size()) != word) return false;
  text.remove_prefix(word.size());
  return true;
}
}  // namespace

TransferSite CurrentTransferSite() { return {Context().currentObjectId, tStageTray}; }

LossObserver* SetLossObserver(LossObserver* observer) {
  LossObserver* old = tObserver;
  tObserver = observer;
  return old;
}

void NoteAccessError(const AutomationObject* object, const std::string& className,
                     const std::string& objectId, const std::string& attribute) {
  if (!tObserver) return;
  AccessErrorSite e;
  if (const auto* named = dynamic_cast<const NamedObject*>(object)) {
    e.className = named->ClassName();
    e.objectId = named->ObjectId();
  } else {
    e.className = className;
    e.objectId = objectId;
  }
  e.site = CurrentTransferSite();
  e.attribute = attribute;
  tObserver->AccessError(e);
}

StageScope::StageScope(int32_t tray) : previous_(tStageTray) { tStageTray = tray; }
StageScope::~StageScope() { tStageTray = previous_; }

std::string LossNoteText(const ReadLosses& losses) {
  const uint64_t total = losses.lostTraceLines + losses.lostLogEntries;
  if (total == 0) return "";
  std::string text(kLossNotePrefix);
  text.append(std::to_string(total)).append(kNoteLines);
  text.append(std::to_string(losses.lostTraceLines)).append(kNoteTrace);
  text.append(std::to_string(losses.lostLogEntries)).append(kNoteLog);
  return text;
}

void AddRecordedLosses(std::string_view text, RecordedLoss& into) {
  for (size_t at = text.find(kLossNotePrefix); at != std::string_view::npos;
       at = text.find(kLossNotePrefix, at + 1)) {
    if (!isCommentTextLine(text, at)) continue;
    std::string_view rest = text.substr(at + kLossNotePrefix.size());
    rest = rest.substr(0, rest.find('\n'));
    uint64_t total = 0, trace = 0, log = 0;
    if (!takeNumber(rest, total)) continue;
    if (takeWord(rest, kNoteLines) && takeNumber(rest, trace) && takeWord(rest, kNoteTrace) &&
        takeNumber(rest, log) && takeWord(rest, kNoteLog) && trace + log == total) {
      into.traceLines += trace;
      into.logEntries += log;
    } else {
      into.traceLines += total;
    }
  }
}

}  // namespace qxsim

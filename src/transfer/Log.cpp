#include "transfer/Log.h"

#include "platform/Files.h"
#include "transfer/Context.h"

namespace qxsim {

namespace {
constexpr const char* kEol = "\r\n";

// One write per block, so a reader of the log never sees half an entry.
void appendBlockTo(const std::string& path, const std::string& middle, uint64_t* lost) {
  std::string block;
  block.reserve(middle.size() + 24);
  block += "<!--";
  block += kEol;
  block += middle;
  block += kEol;
  block += "     -->";
  block += kEol;
  appendToFile(path, block, lost);
}

void appendBlock(const std::string& middle) {
  ReaderState& reader = CurrentReader();
  appendBlockTo(reader.LogFile(), middle, &reader.Losses().lostLogEntries);
}
}  // namespace

std::string CommentSafe(const std::string& text) {
  if (text.find("--") == std::string::npos) return text;
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '-' && !out.empty() && out.back() == '-') out.push_back(' ');
    out.push_back(c);
  }
  return out;
}

void WriteLog(const std::string& text) { appendBlock("     " + CommentSafe(text)); }

void WriteLogTo(const std::string& path, const std::string& text, uint64_t* lost) {
  appendBlockTo(path, "     " + CommentSafe(text), lost);
}

namespace {
// The parts of an access-error block's text, written and read here alone.
constexpr std::string_view kAccessHead = "Error: The attribute (";
constexpr std::string_view kAccessObject = ") for object ";
constexpr std::string_view kAccessOn = " defined on ";
constexpr std::string_view kAccessTail = " can not be accessed";
}  // namespace

void LogAttributeError(const std::string& className, const std::string& attribute,
                       const std::string& objectId) {
  std::string message;
  message.append(kAccessHead.substr(6)).append(attribute);
  message.append(kAccessObject).append(toUpperAscii(objectId));
  message.append(kAccessOn).append(toUpperAscii(className)).append(kAccessTail);
  appendBlock("     Error:" + CommentSafe(message));
}

std::vector<AccessErrorKey> FindAccessErrors(std::string_view t) {
  std::vector<AccessErrorKey> found;
  for (size_t at = t.find(kAccessHead); at != std::string_view::npos;
       at = t.find(kAccessHead, at + 1)) {
    std::string_view line = t.substr(at, t.find('\n', at) - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() < kAccessTail.size() ||
        line.substr(line.size() - kAccessTail.size()) != kAccessTail)
      continue;
    const size_t object = line.find(kAccessObject, kAccessHead.size());
    if (object == std::string_view::npos) continue;
    const size_t on = line.rfind(kAccessOn);
    if (on == std::string_view::npos || on < object + kAccessObject.size()) continue;
    found.push_back({std::string(line.substr(kAccessHead.size(), object - kAccessHead.size())),
                     std::string(line.substr(object + kAccessObject.size(),
                                             on - object - kAccessObject.size())),
                     at, line.size()});
  }
  return found;
}

void AppendTraceLine(const std::string& line) {
  ReaderState* r = Context().currentReader;
  if (!r) return;
  appendToFile(r->LogFile(), line + kEol, &r->Losses().lostTraceLines);
}

}  // namespace qxsim

#include "transfer/Log.h"

#include "platform/Files.h"
#include "transfer/Context.h"

namespace qxsim {

namespace {
constexpr std::string_view kEol = "\r\n";
constexpr std::string_view kBlockHead = "<!--\r\n";
constexpr std::string_view kBlockTail = "\r\n     -->\r\n";
constexpr std::string_view kTextIndent = "     ";

// Appends text with a blank put before every "-" that follows a "-", so no
// "--" is left in it. `dash` tells whether the text before ended in "-" and
// is carried on, so parts appended one after another come out as their
// joined text would.
void appendCommentSafe(std::string& out, std::string_view text, bool& dash) {
  size_t from = 0;
  for (;;) {
    const size_t at = text.find('-', from);
    if (at == std::string_view::npos) break;
    out.append(text.data() + from, at - from);
    if (at == from && dash) out += ' ';
    out += '-';
    dash = true;
    from = at + 1;
  }
  if (from < text.size()) {
    out.append(text.data() + from, text.size() - from);
    dash = false;
  }
}

// One write per block, so a reader of the log never sees half an entry;
// built where it is written.
void appendBlockTo(const std::string& path, std::string_view lead,
                   std::initializer_list<std::string_view> parts, uint64_t* lost) {
  appendBuiltToFile(
      path,
      [&](std::string& out) {
        out.append(kBlockHead).append(lead);
        bool dash = false;
        for (std::string_view p : parts) appendCommentSafe(out, p, dash);
        out.append(kBlockTail);
      },
      lost);
}

void appendBlock(std::string_view lead, std::initializer_list<std::string_view> parts) {
  ReaderState& reader = CurrentReader();
  appendBlockTo(reader.LogFile(), lead, parts, &reader.Losses().lostLogEntries);
}
}  // namespace

std::string CommentSafe(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  bool dash = false;
  appendCommentSafe(out, text, dash);
  return out;
}

void WriteLog(std::string_view text) { appendBlock(kTextIndent, {text}); }

void WriteLog(std::initializer_list<std::string_view> parts) { appendBlock(kTextIndent, parts); }

void WriteLogTo(const std::string& path, std::string_view text, uint64_t* lost) {
  appendBlockTo(path, kTextIndent, {text}, lost);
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
  appendBlock("     Error:", {kAccessHead.substr(6), attribute, kAccessObject,
                                toUpperAscii(objectId), kAccessOn, toUpperAscii(className),
                                kAccessTail});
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

void AppendTraceLine(std::string_view line) {
  ReaderState* r = Context().currentReader;
  if (!r) return;
  appendBuiltToFile(
      r->LogFile(), [&](std::string& out) { out.append(line).append(kEol); },
      &r->Losses().lostTraceLines);
}

}  // namespace qxsim

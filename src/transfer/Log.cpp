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

void LogAttributeError(const std::string& className, const std::string& attribute,
                       const std::string& objectId) {
  const std::string message = " The attribute (" + attribute + ") for object " +
                              toUpperAscii(objectId) + " defined on " + toUpperAscii(className) +
                              " can not be accessed";
  appendBlock("     Error:" + CommentSafe(message));
}

void AppendTraceLine(const std::string& line) {
  ReaderState* r = Context().currentReader;
  if (!r) return;
  appendToFile(r->LogFile(), line + kEol, &r->Losses().lostTraceLines);
}

}  // namespace qxsim

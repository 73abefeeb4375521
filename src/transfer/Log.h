#pragma once
// The diagnostic log: XML comment blocks (CR LF line ends) appended to the
// open reader's log file, which the call trace shares. Entries are only ever
// appended; a failure to write is swallowed and the entry is lost, counted
// against the reader (lostLogEntries, lostTraceLines), also when it was held
// in an AppendBatch whose write failed.
#include <cstdint>
#include <string>

namespace qxsim {

// Appends "<!--", five blanks and the text, "     -->". Error 91 when no
// reader is set.
void WriteLog(const std::string& text);

// Appends the comment block of WriteLog to the log at `path`, which need not
// be the current reader's; a block that cannot be written adds 1 to *lost.
void WriteLogTo(const std::string& path, const std::string& text, uint64_t* lost);

// Appends the access-error block for an attribute of an object. Error 91 when
// no reader is set.
void LogAttributeError(const std::string& className, const std::string& attribute,
                       const std::string& objectId);

// Appends one line (CR LF added) to the current reader's log; does nothing
// when no reader is set. Used for the call trace.
void AppendTraceLine(const std::string& line);

// Text made safe inside an XML comment: "--" is broken up with blanks.
std::string CommentSafe(const std::string& text);

}  // namespace qxsim

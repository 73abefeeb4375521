#pragma once
// The diagnostic log: XML comment blocks (CR LF line ends) appended to the
// open reader's log file, which the call trace shares. Entries are only ever
// appended; a failure to write is swallowed and the entry is lost, counted
// against the reader (lostLogEntries, lostTraceLines), also when it was held
// in an AppendBatch whose write failed.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace qxsim {

// Appends "<!--", five blanks and the text, "     -->". Error 91 when no
// reader is set.
void WriteLog(std::string_view text);
// The same block for the text the parts make together, built where it is
// written without the joined text made first.
void WriteLog(std::initializer_list<std::string_view> parts);

// Appends the comment block of WriteLog to the log at `path`, which need not
// be the current reader's; a block that cannot be written adds 1 to *lost.
void WriteLogTo(const std::string& path, std::string_view text, uint64_t* lost);

// Appends the access-error block for an attribute of an object. Error 91 when
// no reader is set.
void LogAttributeError(const std::string& className, const std::string& attribute,
                       const std::string& objectId);

// Appends one line (CR LF added) to the current reader's log; does nothing
// when no reader is set. Used for the call trace.
void AppendTraceLine(std::string_view line);

// A comment text as the log writes it: one line, with nothing in it that
// could end the comment or the line, or pass for a line of the trace.
//   \  ->  \\        CR, LF, tab  ->  \r \n \t
//   other C0 controls and DEL   ->  \xHH (two lower-case hex digits)
//   NUL  ->  U+FFFD (EF BF BD), as in attribute values
//   "--" ->  "- -" (a blank before every "-" that follows a "-")
// Every other byte (8-bit text included) as it is.
std::string EscapeCommentText(std::string_view text);
// The text an escaped comment text was made from, but for NUL (U+FFFD) and
// the broken-up "--". A backslash that starts no escape is kept as it is,
// so texts written before comments were escaped read back unchanged unless
// they happen to hold one of the escapes.
std::string UnescapeCommentText(std::string_view text);
// The former name of EscapeCommentText.
inline std::string CommentSafe(std::string_view text) { return EscapeCommentText(text); }

// What an access-error block written by LogAttributeError names: the
// attribute and the object identifier, upper-cased as the block has it
// (both unescaped).
struct AccessErrorKey {
  std::string attribute, objectId;
  size_t offset = 0;  // of the block's "Error:" in the text
  size_t length = 0;  // to the end of its text line
};

// Every access-error block in a log or trace text, in the order written.
// Lines that only look like one are skipped.
std::vector<AccessErrorKey> FindAccessErrors(std::string_view text);

}  // namespace qxsim

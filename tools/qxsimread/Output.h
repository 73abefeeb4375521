#pragma once
// The three output forms of `qxsimread dump`. Each is a pure function of the
// results, so the same results always give the same bytes, whether they are
// made whole or written as the results arrive.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "qxsimread/Dump.h"
#include "intake/TraceExtract.h"

namespace qxsim::tool {

enum class OutputFormat { Json, Csv, Table };

// JSON in the documented shape, two-space indent, entries in the order added,
// ending with a line feed. Bytes that are not UTF-8 become U+FFFD.
std::string toJson(const DumpResult& result);

// Header `kind,id,name,value,units,qualifier`, then one record per entry;
// fields quoted as RFC 4180 asks, records ended with CR LF; valid UTF-8.
// `forTerminal`: see csvField.
std::string toCsv(const DumpResult& result, bool forTerminal);
inline std::string toCsv(const DumpResult& result) { return toCsv(result, false); }

// A readable aligned table: the run, every entry, then the connectivity;
// valid UTF-8, control characters shown as blanks.
std::string toTable(const DumpResult& result);

// Where a sink of outputSink hands its text.
using OutputWrite = std::function<void(std::string_view)>;

// The text of `format` (as render makes it), handed to `write` in pieces as
// the results arrive: JSON and CSV after each object once about a megabyte
// is held (the rest at the end), so no result needs to be kept once handed
// over; the table, whose columns fit the widest cell of the whole run,
// keeps them and is handed over whole at the end.
std::unique_ptr<ResultSink> outputSink(OutputFormat format, bool forTerminal, OutputWrite write);

// `forTerminal` when the text goes to a terminal (JSON escapes and the table
// blanks control characters already; CSV writes them visibly then).
std::string render(const DumpResult& result, OutputFormat format, bool forTerminal = false);

// `trace list`: one row per opening and per redirect note, in log order.
std::string renderListing(const LogListing& listing);

// One CSV field, as valid UTF-8 (ill-formed bytes and NUL become U+FFFD):
// quoted when it holds a comma, a double quote, CR or LF, inner quotes doubled. Blanks are part of the field and stay unquoted
// (number text begins with one). For a terminal (`forTerminal`) every
// control character in it is written visibly — CR, LF and tab as \r, \n and
// \t, other C0 controls and DEL as \x1B, C1 controls as \u009B — so a
// server's text cannot send the terminal an escape sequence; files and pipes
// get the data as it is.
std::string csvField(std::string_view text, bool forTerminal = false);

}  // namespace qxsim::tool

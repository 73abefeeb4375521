#pragma once
// The runs `qxsimread diff` compares, read from what users hold: a dump's
// JSON, a replay trace, a diagnostic log, or a results file.
#include <iosfwd>
#include <string>
#include <string_view>

#include "qxsimread/Dump.h"

namespace qxsim::tool::diag {

struct LoadedRun {
  DumpResult run;
  std::string source;  // how it was read, e.g. "dump JSON", "trace, replayed"
  int failures = 0;    // requests that raised while it was read: the run may be incomplete
  bool lossy = false;  // its replay lost values (unanswered calls, lost log lines, …), said on err
};

// Reads a run: ".json" is a dump as `dump --format json` writes it; any
// other file is read as `dump` reads it: a trace replayed, a diagnostic log
// whose last opening is cut out and replayed, or a results file read
// through the reader. False, with the reason in `error`, when the
// file cannot be read, is no dump, holds no opening or does not open. The
// reader's own messages go to `err`.
bool loadRun(const std::string& path, LoadedRun& out, std::string& error, std::ostream& err);

// A dump's JSON text; false with the reason when it is not one.
bool parseDumpJson(std::string_view text, DumpResult& out, std::string& error);

}  // namespace qxsim::tool::diag

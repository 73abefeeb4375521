#pragma once
// `qxsimread report`: one self-contained HTML page of a run (run data,
// components, the stream table, connectivity, block results with column
// profiles, heating and cooling curves). The page makes no request of any
// kind: its style and script are inline and allowed by their hashes in a
// Content-Security-Policy that forbids everything else, and its charts are
// inline SVG. Every text taken from the run is escaped.
#include <cstdint>
#include <optional>
#include <string>

#include "qxsimread/Dump.h"

namespace qxsim::report {

// What a replay could not answer, as `trace check` counts it (misses leave
// out the calls the recording logged as failed); a replay it could not watch
// takes misses and unconverted values from the reader's own loss
// counts and the unused recordings are not known.
struct TraceCheckCounts {
  std::optional<uint64_t> misses;       // replay calls without a recorded answer
  std::optional<uint64_t> unused;       // recorded elements no call used
  std::optional<uint64_t> unconverted;  // recorded values that did not convert
  std::string source;                   // where the counts come from, shown with them
};

struct ReportInput {
  tool::DumpResult result;
  std::string readerVersion;  // this program's version
  std::string simVersion;     // the installed version the reader saw
  bool replayed = false;
  std::optional<int> level;   // compatibility level the reader worked at
  std::optional<TraceCheckCounts> traceCheck;  // replays only
  int failures = 0;           // requests that raised
  // The flowsheet as Graphviz drew it (an <svg> element); none: list only.
  std::optional<std::string> flowsheetSvg;
};

// The page. Pure: it starts no process and reads no file.
std::string renderReport(const ReportInput& input);

// The flowsheet as a DOT graph: blocks are nodes linking to their section,
// streams are edges (from the block that makes them to the one they feed,
// or from/to a point at the flowsheet's edge) linking to their stream-table
// column.
std::string flowsheetGraph(const tool::DumpResult& result);

}  // namespace qxsim::report

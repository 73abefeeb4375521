#pragma once
// The two forms of the `trace check` report. Pure functions of the report.
#include <string>

#include "qxsimread/check/TraceCheck.h"

namespace qxsim::check {

// JSON, two-space indent, ending with a line feed; bytes that are not UTF-8
// become U+FFFD. Shape (docs/trace-check.md):
//   {"file", "calls", "elements",
//    "misses": {"calls", "recordedAsFailed", "distinct", "groups": [{"function",
//      "class", "attribute", "calls", "identifiers", "distinctIdentifiers",
//      "misses": [{"call", "attributes", "calls", "recordedError",
//        "nearest": [{"line", "element", "differs": [{"attribute", "asked",
//          "recorded"}], "emptyReturn"}]}]}]},
//    "unused": {"elements", "byFunctionAndClass": [{"function", "class",
//      "elements"}], "list": [{"line", "element"}]},
//    "ambiguities": [{"call", "recordings", "asked", "first", "other"}],
//    "unconverted": [{"line", "element", "reason", "calls"}]}
// ("recorded" is null where the element lacks the attribute,
// "recordedError" ({"line", "element"}: the block's message) where the
// recording logged no access error; "list" only when the elements were
// listed.)
std::string ToJson(const CheckReport& report);

// The same as readable text: a summary line, then one section per finding
// that is there.
std::string ToTable(const CheckReport& report);

}  // namespace qxsim::check

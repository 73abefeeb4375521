#pragma once
// The tool's dump as the fuzz targets drive it: the whole host run over one
// file, and its output forms checked.
#include <string>

#include "qxsimread/HostRun.h"

namespace qxsim::fuzz {

// `qxsimread dump FILE` with the default options, its messages dropped, on a
// TEMP emptied first. Raises nothing: a settings error cannot happen without
// a settings file.
tool::DumpOutcome dumpFile(const std::string& path);

// Renders the result in every output form; the JSON must parse and the CSV
// keep its shape (aborts otherwise). Gives the JSON.
std::string renderChecked(const tool::DumpResult& result);

}  // namespace qxsim::fuzz

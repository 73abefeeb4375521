#pragma once
// The values the bash completion offers for options whose values depend on
// the file being read: the identifiers `--id` takes and the openings
// `--opening` takes. Asked for by the script as
// `qxsimread --complete-words ids|openings FILE`, one word a line; a file
// that cannot be read gives none.
#include <string>
#include <vector>

namespace qxsim::tool {

// The components, streams and blocks of a results file of the stand-in
// server, or the ones a trace or log recorded listing (every opening), in
// the order first met.
std::vector<std::string> completionIdentifiers(const std::string& path);

// "1", "2", … for each opening of a trace or log.
std::vector<std::string> completionOpenings(const std::string& path);

}  // namespace qxsim::tool

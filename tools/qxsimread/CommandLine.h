#pragma once
// What the tool adds to CLI11's parsing: a version text, short forms that
// every command shares, and usage errors that name the word at fault with
// the nearest word that would have been understood.
#include <string>
#include <utility>
#include <string_view>
#include <vector>

namespace CLI {
class App;
}

namespace qxsim::tool {

// `qxsimread --version`: the version, the build type and the libraries.
std::string versionText();

// Levenshtein distance between two words (insertions, deletions and
// substitutions each count one).
size_t editDistance(std::string_view a, std::string_view b);

// The candidate nearest to `word`, or "" when none is near enough to be a
// likely slip (at most 2 edits, and fewer edits than the word has letters).
std::string nearestWord(std::string_view word, const std::vector<std::string>& candidates);

// Walks the arguments (without the program name) as CLI11 will: rewrites the
// short forms -f and -q to --format and --quiet for the commands that define
// only the long form, and returns the first unknown command or option with a
// suggestion ("unknown command 'extrct' (did you mean 'extract'?)"), or "".
std::string scanCommandLine(CLI::App& app, std::vector<std::string>& args);

// A bash completion script for the commands, options and the values that
// options take from a fixed set (--format, --only, …), generated from the
// command line's own definition so it cannot fall behind it. Options that
// take another value complete file names.
// Values of options the script offers beyond those of a fixed set
// (`--format`): words given here, or words the tool finds in the command's
// file (`qxsimread --complete-words WHAT FILE`), keyed by option name.
struct CompletionValues {
  std::vector<std::pair<std::string, std::string>> fixed;     // option → its words, blank-separated
  std::vector<std::pair<std::string, std::string>> fromFile;  // option → WHAT
};
std::string bashCompletion(CLI::App& app, const CompletionValues& values = {});

// The manual page (roff, section 1) made of the help of every command. With
// `sectionsOnly`, only the COMMANDS and EXIT STATUS sections, in the
// include-file form help2man reads ("[COMMANDS]" …), for a page help2man
// writes from --help-all.
std::string manPage(CLI::App& app, bool sectionsOnly);

// "qxsimread trace extract --help" for the deepest command the arguments name.
std::string helpCommand(CLI::App& app, const std::vector<std::string>& args);

}  // namespace qxsim::tool

/*
 * Gives the dispatcher what it needs around CLI11's own parse: a scan of the words, spelling
 * suggestions, the version text, a bash completion script and a manual page. The scan and the help
 * hint share walk, which follows the words down the command tree; one rewrites the arguments and
 * the other works on a copy. The script and the manual are made by recursing over the same tree,
 * so they follow the commands and options registered on the app and must be built after these were
 * added.
 */
#include "qxsimread/CommandLine.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <algorithm>
#include <array>

#ifndef QXSIM_VERSION
// Like the build type below, this must be a string literal, because it is joined to neighbouring
// literals at compile time.
#define QXSIM_VERSION "unknown"
#endif
#ifndef QXSIM_BUILD_TYPE
#define QXSIM_BUILD_TYPE "unknown"
#endif

namespace qxsim::tool {

namespace {

// The short forms every command that has the long one understands.
struct ShortForm {
  std::string_view shortName, longName;
};
// walk applies an entry where the command lacks the short name but has the long one. A command
// that defines its own -f keeps its meaning.
constexpr ShortForm kShortForms[] = {{"-f", "--format"}, {"-q", "--quiet"}};

std::vector<CLI::App*> subcommandsOf(CLI::App& app) {
  // The filter that accepts everything is needed: without a filter, CLI11 returns the subcommands
  // that were parsed, and the scan runs before the parse.
  return app.get_subcommands([](CLI::App*) { return true; });
}

bool hasOption(CLI::App& app, const std::string& name) {
  return app.get_option_no_throw(name) != nullptr;
}

std::vector<std::string> optionNames(CLI::App& app, bool top) {
  std::vector<std::string> names;
  for (const CLI::Option* opt : app.get_options()) {
    for (const auto& l : opt->get_lnames()) names.push_back("--" + l);
    for (const auto& s : opt->get_snames()) names.push_back("-" + s);
  }
  if (top) names.push_back("--version");
  return names;
}

std::string inQuotes(std::string_view word) { return "'" + std::string(word) + "'"; }

// Makes the message for a word that was not found. For "--fromat" with "--format" among the
// candidates it reads: unknown option '--fromat' (did you mean '--format'?).
std::string unknown(const char* what, const std::string& word,
                    const std::vector<std::string>& candidates) {
  std::string line = std::string("unknown ") + what + " " + inQuotes(word);
  if (const std::string near = nearestWord(word, candidates); !near.empty())
    line += " (did you mean " + inQuotes(near) + "?)";
  return line;
}

// Where the scan stopped: the deepest command recognised, its path as typed, and the first
// problem, empty if there was none.
struct Walk {
  CLI::App* command;
  std::string path;  // "qxsimread trace extract"
  std::string problem;
};

// Follows the words from the program to the command they name. With args set, short forms are
// rewritten in place; with null the changes go to a copy. args and in may be the same vector,
// because in is not read again after the copy is made.
Walk walk(CLI::App& app, std::vector<std::string>* args, const std::vector<std::string>& in) {
  Walk w{&app, "qxsimread", ""};
  std::vector<std::string> copy = in;
  std::vector<std::string>& a = args ? *args : copy;
  for (size_t i = 0; i < a.size(); ++i) {
    const std::string arg = a[i];
    if (arg == "--") break;
    // A lone "-" is not an option but a value, so it goes on to the handling of plain words.
    if (arg.size() > 1 && arg[0] == '-') {
      const bool isLong = arg.size() > 2 && arg[1] == '-';
      const size_t eq = arg.find('=');
      // A long name ends at "=", a short one after two characters. So "--format=csv" gives
      // "--format" and "-fcsv" gives "-f", both with an attached value.
      std::string name = isLong ? arg.substr(0, eq) : arg.substr(0, 2);
      const bool attached = isLong ? eq != std::string::npos : arg.size() > 2;
      if (!hasOption(*w.command, name)) {
        for (const ShortForm& f : kShortForms) {
          if (name != f.shortName || !hasOption(*w.command, std::string(f.longName))) continue;
          name = f.longName;
          // An attached value moves behind "=", as the long form requires: "-fcsv" becomes
          // "--format=csv", while a bare "-q" becomes "--quiet".
          a[i] = name + (attached ? "=" + arg.substr(2) : "");
        }
      }
      const CLI::Option* opt = w.command->get_option_no_throw(name);
      if (!opt && !(name == "--version" && w.command == &app)) {
        if (w.problem.empty())
          w.problem = unknown("option", name, optionNames(*w.command, w.command == &app));
        break;
      }
      // Skipping the value keeps "-o trace" from being read as the command "trace". Flags expect
      // no items and skip nothing; if the value is absent, the index passes the end and the loop
      // stops.
      if (opt && !attached && opt->get_items_expected_max() > 0) ++i;  // its value
      continue;
    }
    const std::vector<CLI::App*> subs = subcommandsOf(*w.command);
    if (subs.empty()) continue;  // a positional value of the command
    CLI::App* next = nullptr;
    std::vector<std::string> names;
    for (CLI::App* s : subs) {
      names.push_back(s->get_name());
      if (s->get_name() == arg) next = s;
    }
    if (!next) {
      // Command and path stay at the last word that was known, so after "trace exract" the
      // suggestion is "extract" and the help hint names "qxsimread trace --help".
      w.problem = unknown("command", arg, names);
      break;
    }
    w.command = next;
    w.path += " " + arg;
  }
  return w;
}

}  // namespace

std::string versionText() {
  // The pugixml macro is one number: the thousands give the major part, the hundreds and tens the
  // minor part, and the last digit is not shown.
  return "qxsimread " QXSIM_VERSION " (" QXSIM_BUILD_TYPE " build)\n"
         "libraries: pugixml " + std::to_string(PUGIXML_VERSION / 1000) + "." +
         std::to_string(PUGIXML_VERSION % 1000 / 10) + ", nlohmann-json " +
         std::to_string(NLOHMANN_JSON_VERSION_MAJOR) + "." +
         std::to_string(NLOHMANN_JSON_VERSION_MINOR) + "." +
         std::to_string(NLOHMANN_JSON_VERSION_PATCH) + ", CLI11 " CLI11_VERSION;
}

// Counts the fewest insertions, deletions and replacements that turn a into b. Swapped neighbours
// cost two, so "dmup" is 2 away from "dump". If one text is empty, the result is the length of the
// other.
size_t editDistance(std::string_view a, std::string_view b) {
  // One row of the table, on the stack for the words and names it mostly sees.
  constexpr size_t kOnStack = 128;
  std::array<size_t, kOnStack + 1> small;
  std::vector<size_t> large;
  // The row needs one cell more than b has characters, so 128 characters still fit the array of
  // 129. The array starts uninitialised; the loop below fills the cells that are used.
  if (b.size() > kOnStack) large.resize(b.size() + 1);
  size_t* row = large.empty() ? small.data() : large.data();
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // The old cell must be saved before it is overwritten, since it is the diagonal neighbour
      // for the next column. For "ab" against "b" the row goes from 0 1 to 1 1 to 2 1, which gives
      // a distance of 1.
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string nearestWord(std::string_view word, const std::vector<std::string>& candidates) {
  std::string best;
  size_t bestDistance = SIZE_MAX;
  for (const auto& c : candidates) {
    const size_t d = editDistance(word, c);
    // The strict comparison keeps the first of several equally near candidates, so their order
    // decides a tie.
    if (d < bestDistance) {
      bestDistance = d;
      best = c;
    }
  }
  // Counts the characters after the leading dashes; a word made up of dashes gives 0 and so gets
  // no suggestion.
  const size_t letters = word.size() - std::min(word.find_first_not_of('-'), word.size());
  // A suggestion needs at most two edits and fewer edits than letters. "-x" is one edit from "-f"
  // but has one letter, so nothing is suggested. Without candidates the distance stays at its
  // maximum and the result is empty.
  return bestDistance <= 2 && bestDistance < letters ? best : "";
}

namespace {

// The values of a `{a,b,c}` set in an option's type name ("TEXT:{json,csv}").
std::string memberValues(const CLI::Option& opt) {
  const std::string type = opt.get_type_name();
  // Relies on IsMember putting its set in braces into the type name. Commas become blanks, so
  // "{json,csv}" gives "json csv" for compgen; a type without braces gives an empty string.
  const size_t open = type.find('{'), close = type.find('}', open);
  if (open == std::string::npos || close == std::string::npos) return "";
  std::string values = type.substr(open + 1, close - open - 1);
  std::replace(values.begin(), values.end(), ',', ' ');
  return values;
}

// What the script needs to know about one command. The lists held as plain strings are separated
// by blanks, and the blank at the front of a path matches how the script builds its own.
struct CommandWords {
  std::string path;  // "" for the program, " trace extract" below it
  std::string commands, options;
  std::vector<std::pair<std::string, std::string>> valueSets;  // option → values
  std::vector<std::pair<std::string, std::string>> fileWords;  // option → what --complete-words gives
  std::vector<std::string> fileOptions;                         // take any other value
  std::vector<std::string> valued;                              // every option that takes a value
};

// The pointer refers into the table, so it is valid only while the table is; null means the key is
// not there.
const std::string* lookUp(const std::vector<std::pair<std::string, std::string>>& table, const std::string& key) {
  for (const auto& [k, v] : table)
    if (k == key) return &v;
  return nullptr;
}

void collectWords(CLI::App& app, const std::string& path, const CompletionValues& given,
                  std::vector<CommandWords>& out) {
  CommandWords w{path, "", "", {}, {}, {}, {}};
  for (CLI::App* sub : subcommandsOf(app)) w.commands += (w.commands.empty() ? "" : " ") + sub->get_name();
  for (const CLI::Option* opt : app.get_options()) {
    // Positional arguments have no name to complete, and an empty group marks an option as hidden.
    if (opt->get_positional() || opt->get_group().empty()) continue;
    std::vector<std::string> names;
    for (const auto& l : opt->get_lnames()) names.push_back("--" + l);
    for (const auto& s : opt->get_snames()) names.push_back("-" + s);
    std::string values = memberValues(*opt);
    const std::string* fromFile = nullptr;
    for (const auto& n : names) {
      // The result is kept for the option as a whole, so a table entry for one spelling also
      // covers its other names. A fixed list given by the caller replaces the set found in the
      // type name.
      if (const std::string* fixed = lookUp(given.fixed, n)) values = *fixed;
      if (const std::string* what = lookUp(given.fromFile, n)) fromFile = what;
    }
    for (const auto& n : names) {
      w.options += (w.options.empty() ? "" : " ") + n;
      if (opt->get_items_expected_max() > 0) w.valued.push_back(n);
      // Words read from the file come first, then a known set of values, then file names for other
      // options that take a value. A plain flag gets none of these and is just listed among the
      // options.
      if (fromFile) w.fileWords.emplace_back(n, *fromFile);
      else if (!values.empty()) w.valueSets.emplace_back(n, values);
      else if (opt->get_items_expected_max() > 0) w.fileOptions.push_back(n);
    }
  }
  // Stored before the descent, so the program comes first and a command stands ahead of those
  // under it.
  out.push_back(w);
  for (CLI::App* sub : subcommandsOf(app)) collectWords(*sub, path + " " + sub->get_name(), given, out);
}

}  // namespace

std::string bashCompletion(CLI::App& app, const CompletionValues& values) {
  std::vector<CommandWords> all;
  collectWords(app, "", values, all);
  // Option names with a blank on both sides, such as " --output -o ", so that a search for a
  // blank, a name and a blank matches whole names. The script tests the previous word in the same
  // way.
  std::string valued;
  for (const auto& w : all)
    for (const auto& n : w.valued)
      if (valued.find(" " + n + " ") == std::string::npos) valued += (valued.empty() ? " " : "") + n + " ";
  // The command's file is its first word that is neither a command nor an
  // option nor an option's value; the words of --id and --opening come from it.
  std::string s =
      "# bash completion for qxsimread; written by 'qxsimread --bash-completion'.\n"
      "_qxsimread() {\n"
      "  local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
      "  local path=\"\" file=\"\" valued=\"" + valued + "\" i\n"
      "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      "    case \"$path ${COMP_WORDS[i]}\" in\n";
  // These cases extend the path word by word: "trace" makes it " trace", then "list" makes it "
  // trace list". The program itself is skipped, because its path is empty.
  for (const auto& w : all)
    if (!w.path.empty()) s += "      \"" + w.path + "\") path=\"$path ${COMP_WORDS[i]}\"; continue ;;\n";
  s += "    esac\n"
       "    if [[ -z $file && ${COMP_WORDS[i]} != -* && $valued != *\" ${COMP_WORDS[i-1]} \"* ]]; then\n"
       "      file=${COMP_WORDS[i]}\n"
       "    fi\n"
       "  done\n"
       "  local commands=\"\" options=\"\"\n"
       "  case \"$path|$prev\" in\n";
  for (const auto& w : all) {
    for (const auto& [opt, words] : w.valueSets)
      s += "    \"" + w.path + "|" + opt + "\") COMPREPLY=($(compgen -W \"" + words +
           "\" -- \"$cur\")); return ;;\n";
    // These cases call the tool itself with --complete-words once a file has been typed, and
    // discard its messages. Splitting on newlines alone keeps values with blanks whole; without a
    // file, nothing is offered.
    for (const auto& [opt, what] : w.fileWords)
      s += "    \"" + w.path + "|" + opt + "\") [[ -n $file ]] && { local IFS=$'\\n'; COMPREPLY=($(compgen -W \"$(\"${COMP_WORDS[0]}\" --complete-words " +
           what + " \"$file\" 2>/dev/null)\" -- \"$cur\")); }; return ;;\n";
    for (const auto& opt : w.fileOptions)
      s += "    \"" + w.path + "|" + opt + "\") COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n";
  }
  s += "  esac\n"
       "  case \"$path\" in\n";
  // With no value to complete, the path selects the lists: a word starting with "-" is matched
  // against the options, otherwise against subcommands if there are some, else against file names.
  for (const auto& w : all)
    s += "    \"" + w.path + "\") commands=\"" + w.commands + "\" options=\"" + w.options + "\" ;;\n";
  s += "  esac\n"
       "  if [[ $cur == -* ]]; then\n"
       "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
       "  elif [[ -n $commands ]]; then\n"
       "    COMPREPLY=($(compgen -W \"$commands\" -- \"$cur\"))\n"
       "  else\n"
       "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
       "  fi\n"
       "}\n"
       "complete -o filenames -F _qxsimread qxsimread\n";
  return s;
}

namespace {

// Text as roff shows it literally inside .nf.
std::string roffLiteral(const std::string& text) {
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    // roff takes a line that begins with a dot or an apostrophe as a request, even inside .nf, so
    // an invisible \& goes in front of it.
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') out += "\\e";
    else out += c;
    lineStart = c == '\n';
  }
  return out;
}

void commandSections(CLI::App& app, const std::string& path, std::string& out) {
  for (CLI::App* sub : subcommandsOf(app)) {
    const std::string name = path + " " + sub->get_name();
    // help receives the parent's path, because CLI11 appends the subcommand's own name to it;
    // passing the full name would show that name twice.
    out += ".SS \"qxsimread" + name + "\"\n.nf\n" + roffLiteral(sub->help("qxsimread" + path)) + ".fi\n";
    commandSections(*sub, name, out);
  }
}

}  // namespace

// Builds either a complete page or, with sectionsOnly, the bracketed sections that help2man
// includes in a page of its own. The command sections and closing texts are the same in both.
std::string manPage(CLI::App& app, bool sectionsOnly) {
  std::string commands;
  commandSections(app, "", commands);
  // This text and the next go into the page without roffLiteral, so their lines must not start
  // with a dot or an apostrophe, nor contain a backslash.
  const std::string exitStatus =
      "0 done; 1 a failure (the open failed, a request raised, a file could not be used); 2 a\n"
      "usage error; 3 the results may be incomplete (one line per cause on standard error).\n"
      "diff follows diff(1): 0 the runs are equal, 1 they differ, 2 trouble.\n";
  const std::string seeAlso =
      "The documentation installed with the tool (docs/cli.md and the pages beside it).\n";
  if (sectionsOnly)
    return "[COMMANDS]\n" + commands + "[EXIT STATUS]\n" + exitStatus + "[SEE ALSO]\n" + seeAlso;
  return ".TH QXSIMREAD 1 \"\" \"qxsimread " QXSIM_VERSION "\" \"User Commands\"\n"
         ".SH NAME\nqxsimread \\- read a simulator's results through the QXSimRead reader and "
         "replay recorded call traces\n"
         ".SH SYNOPSIS\n.B qxsimread\n\\fICOMMAND\\fR [\\fIOPTIONS\\fR]\n"
         ".SH DESCRIPTION\n.nf\n" + roffLiteral(app.help()) + ".fi\n"
         ".SH COMMANDS\n" + commands + ".SH \"EXIT STATUS\"\n" + exitStatus + ".SH \"SEE ALSO\"\n" +
         seeAlso;
}

std::string scanCommandLine(CLI::App& app, std::vector<std::string>& args) {
  return walk(app, &args, args).problem;
}

std::string helpCommand(CLI::App& app, const std::vector<std::string>& args) {
  // Null makes walk use a copy, so asking for the hint leaves the arguments as they are. An
  // unknown word ends the path early, and the hint then names the last known command.
  return walk(app, nullptr, args).path + " --help";
}

}  // namespace qxsim::tool

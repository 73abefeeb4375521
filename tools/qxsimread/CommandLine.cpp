#include "qxsimread/CommandLine.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <algorithm>

#ifndef QXSIM_VERSION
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
constexpr ShortForm kShortForms[] = {{"-f", "--format"}, {"-q", "--quiet"}};

std::vector<CLI::App*> subcommandsOf(CLI::App& app) {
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

std::string unknown(const char* what, const std::string& word,
                    const std::vector<std::string>& candidates) {
  std::string line = std::string("unknown ") + what + " " + inQuotes(word);
  if (const std::string near = nearestWord(word, candidates); !near.empty())
    line += " (did you mean " + inQuotes(near) + "?)";
  return line;
}

struct Walk {
  CLI::App* command;
  std::string path;  // "qxsimread trace extract"
  std::string problem;
};

Walk walk(CLI::App& app, std::vector<std::string>* args, const std::vector<std::string>& in) {
  Walk w{&app, "qxsimread", ""};
  std::vector<std::string> copy = in;
  std::vector<std::string>& a = args ? *args : copy;
  for (size_t i = 0; i < a.size(); ++i) {
    const std::string arg = a[i];
    if (arg == "--") break;
    if (arg.size() > 1 && arg[0] == '-') {
      const bool isLong = arg.size() > 2 && arg[1] == '-';
      const size_t eq = arg.find('=');
      std::string name = isLong ? arg.substr(0, eq) : arg.substr(0, 2);
      const bool attached = isLong ? eq != std::string::npos : arg.size() > 2;
      if (!hasOption(*w.command, name)) {
        for (const ShortForm& f : kShortForms) {
          if (name != f.shortName || !hasOption(*w.command, std::string(f.longName))) continue;
          name = f.longName;
          a[i] = name + (attached ? "=" + arg.substr(2) : "");
        }
      }
      const CLI::Option* opt = w.command->get_option_no_throw(name);
      if (!opt && !(name == "--version" && w.command == &app)) {
        if (w.problem.empty())
          w.problem = unknown("option", name, optionNames(*w.command, w.command == &app));
        break;
      }
      if (opt && !attached && opt->get_type_size_max() > 0) ++i;  // its value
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
  return "qxsimread " QXSIM_VERSION " (" QXSIM_BUILD_TYPE " build)\n"
         "libraries: pugixml " + std::to_string(PUGIXML_VERSION / 1000) + "." +
         std::to_string(PUGIXML_VERSION % 1000 / 10) + ", nlohmann-json " +
         std::to_string(NLOHMANN_JSON_VERSION_MAJOR) + "." +
         std::to_string(NLOHMANN_JSON_VERSION_MINOR) + "." +
         std::to_string(NLOHMANN_JSON_VERSION_PATCH) + ", CLI11 " CLI11_VERSION;
}

size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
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
    if (d < bestDistance) {
      bestDistance = d;
      best = c;
    }
  }
  const size_t letters = word.size() - std::min(word.find_first_not_of('-'), word.size());
  return bestDistance <= 2 && bestDistance < letters ? best : "";
}

std::string scanCommandLine(CLI::App& app, std::vector<std::string>& args) {
  return walk(app, &args, args).problem;
}

std::string helpCommand(CLI::App& app, const std::vector<std::string>& args) {
  return walk(app, nullptr, args).path + " --help";
}

}  // namespace qxsim::tool

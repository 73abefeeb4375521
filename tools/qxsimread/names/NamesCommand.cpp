/*
 * Puts the name catalogue on the command line. NamesCommand returns a table row with two callbacks
 * that share one NamesArgs: the first binds the options to it, the second sets the width and
 * passes it to RunNamesCommand. That function selects the rows, renders them as one text and
 * writes it, or lists the known classes when nothing was selected.
 */
#include "qxsimread/names/NamesCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <memory>
#include <ostream>

#include "platform/TerminalWidth.h"
#include "platform/Variant.h"
#include "qxsimread/CommandLine.h"
#include "qxsimread/StandardOutput.h"
#include "qxsimread/names/NameCatalogue.h"
#include "qxsimread/names/NamesOutput.h"

namespace qxsim::tool::names {

namespace {

void addNamesOptions(CLI::App& command, NamesArgs& args) {
  CLI::App* cmd = &command;
  cmd->footer(
      "One row per name pattern, in the order the reader writes them: components, streams,\n"
      "blocks (a block's curves after its kinds). (n), (k), (i), (c), (p) stand for an item\n"
      "number from 1; {P} and {H} for one of the choices the row lists. --class takes a class\n"
      "in any case. On a terminal the table fits its width; a pipe gets each row on one line.\n"
      "Exit status: 0 done; 1 the output could not be written; 2 the command line is wrong or\n"
      "the class names no result.");
  cmd->add_option("--kind", args.kind, "Only the names of one kind of object")
      ->check(CLI::IsMember({"components", "streams", "blocks"}));
  cmd->add_option("--class", args.objectClass,
                  "Only the names of one class (Stream, SrBulkProp, Flash, Column, HcurveCalc, …)")
      ->type_name("CLASS");
  // RunNamesCommand compares these same words, so a new format must be added in both places.
  cmd->add_option("-f,--format", args.format, "Output format")
      ->check(CLI::IsMember({"table", "json", "csv", "markdown"}))
      ->capture_default_str();
}

}  // namespace

Command NamesCommand() {
  // Shared ownership keeps the arguments alive after this function returns; the options hold
  // references into them and both callbacks use them later.
  auto args = std::make_shared<NamesArgs>();
  return {"names", "", "List every result name the reader writes: pattern, class, value, unit, condition",
          "names [--kind K] [--class C]", "every result name the reader writes",
          [args](CLI::App& cmd) { addNamesOptions(cmd, *args); },
          [args](const CommandStreams& s) {
            // Fitted to the terminal the table shows on; a pipe gets every column whole.
            if (&s.out == &std::cout) args->width = standardOutputColumns();
            return RunNamesCommand(*args, s.out, s.err);
          }};
}

int RunNamesCommand(const NamesArgs& args, std::ostream& out, std::ostream& err) {
  const std::vector<ResultNamePattern> all = Catalogue();
  const std::string kind(KindOfOption(args.kind));
  const std::vector<ResultNamePattern> rows = Select(all, kind, args.objectClass);
  if (rows.empty()) {
    // Dropping the class filter but keeping the kind limits the suggestions to classes that would
    // work with the given --kind.
    const std::vector<std::string> classes = ClassNames(Select(all, kind, ""));
    std::vector<std::string> folded;
    // Entry i of folded is entry i of classes in capitals, which the loop below uses to show the
    // suggestion in its usual spelling.
    for (const std::string& c : classes) folded.push_back(toUpperAscii(c));
    // Suggested as an unknown word of the command line is, case aside.
    const std::string nearFolded = nearestWord(toUpperAscii(args.objectClass), folded);
    std::string near;
    for (size_t i = 0; i < folded.size(); ++i)
      if (!nearFolded.empty() && folded[i] == nearFolded) near = classes[i];
    err << "qxsimread: no result names of class '" << args.objectClass << "'"
        << (kind.empty() ? "" : " among the " + args.kind)
        << (near.empty() ? "" : " (did you mean '" + near + "'?)") << "; the classes are:";
    for (const std::string& c : classes) err << ' ' << c;
    err << "\nqxsimread: run 'qxsimread names --help' for the usage\n";
    // Nothing has been written to out at this point, so a pipe receives no partial table.
    return 2;
  }
  // "table" needs no test of its own, as it is what remains when none of the others match.
  NamesFormat format = NamesFormat::Table;
  if (args.format == "json") format = NamesFormat::Json;
  if (args.format == "csv") format = NamesFormat::Csv;
  if (args.format == "markdown") format = NamesFormat::Markdown;
  // The width counts only for the table; the other formats ignore it even on a terminal.
  const std::string text =
      format == NamesFormat::Table && args.width ? NamesTable(rows, *args.width) : RenderNames(rows, format);
  return tool::writeStandardOutput(text, out, err) ? 0 : 1;
}

}  // namespace qxsim::tool::names

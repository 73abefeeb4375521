/*
 * Declares the options of the `names` subcommand and answers it. AddNamesCommand binds the options
 * to a NamesArgs, parsing fills it, and RunNamesCommand then filters the catalogue by kind and
 * class, renders the rows and turns the outcome into the exit status.
 */
#include "qxsimread/names/NamesCommand.h"

#include <CLI/CLI.hpp>
#include <ostream>

#include "qxsimread/names/NameCatalogue.h"
#include "qxsimread/names/NamesOutput.h"

namespace qxsim::tool::names {

// CLI11 keeps references to the fields of `args` and writes them while parsing, so `args` must
// outlive the parse.
CLI::App* AddNamesCommand(CLI::App& app, NamesArgs& args) {
  CLI::App* cmd = app.add_subcommand(
      "names", "List every result name the reader writes: pattern, class, value, unit, condition");
  cmd->footer(
      "One row per name pattern, in the order the reader writes them: components, streams,\n"
      "blocks (a block's curves after its kinds). (n), (k), (i), (c), (p) stand for an item\n"
      "number from 1; {P} and {H} for one of the choices the row lists.\n"
      "Exit status: 0 done; 1 the output could not be written; 2 the command line is wrong or\n"
      "the class names no result.");
  cmd->add_option("--kind", args.kind, "Only the names of one kind of object")
      ->check(CLI::IsMember({"components", "streams", "blocks"}));
  // This option has no membership check, unlike its neighbours: a class is known to be wrong only
  // when Select finds no row for it in RunNamesCommand.
  cmd->add_option("--class", args.objectClass,
                  "Only the names of one class (Stream, SrBulkProp, Flash, Column, HcurveCalc, …)")
      ->type_name("CLASS");
  cmd->add_option("--format", args.format, "Output format")
      ->check(CLI::IsMember({"table", "json", "csv", "markdown"}))
      ->capture_default_str();
  return cmd;
}

int RunNamesCommand(const NamesArgs& args, std::ostream& out, std::ostream& err) {
  const std::vector<ResultNamePattern> all = Catalogue();
  const std::string kind(KindOfOption(args.kind));
  const std::vector<ResultNamePattern> rows = Select(all, kind, args.objectClass);
  // An empty class filter gives all rows of the kind, and their classes are listed in catalogue
  // order, each once although many rows share one.
  if (rows.empty()) {
    std::vector<std::string> classes;
    for (const ResultNamePattern& row : Select(all, kind, ""))
      for (const std::string& c : ClassesOf(row))
        if (std::find(classes.begin(), classes.end(), c) == classes.end()) classes.push_back(c);
    err << "qxsimread names: no result names of class \"" << args.objectClass << "\""
        << (kind.empty() ? "" : " among the " + args.kind) << "; the classes are:";
    for (const std::string& c : classes) err << ' ' << c;
    err << '\n';
    return 2;
  }
  NamesFormat format = NamesFormat::Table;
  if (args.format == "json") format = NamesFormat::Json;
  if (args.format == "csv") format = NamesFormat::Csv;
  if (args.format == "markdown") format = NamesFormat::Markdown;
  out << RenderNames(rows, format);
  // Flushing before the test makes a failure of buffered output show in the stream state;
  // otherwise the command could still return 0.
  out.flush();
  if (!out) {
    err << "qxsimread: cannot write the standard output\n";
    return 1;
  }
  return 0;
}

}  // namespace qxsim::tool::names

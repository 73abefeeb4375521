#pragma once
// `qxsimread names [--kind K] [--class C] [--format F]`: the catalogue of
// result names on the command line. The tool's command line registers it
// and hands over when it was named.
#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>

#include "qxsimread/Command.h"

namespace CLI {
class App;
}

namespace qxsim::tool::names {

struct NamesArgs {
  std::string kind;         // "components", "streams", "blocks"; "" every kind
  std::string objectClass;  // "" every class
  std::string format = "table";
  // Columns of the terminal the table goes to; none for a pipe or a file
  // (the table then keeps its full width).
  std::optional<size_t> width;
};

// `names`, a row of the tool's table of commands; it runs RunNamesCommand,
// fitted to the terminal's width when the table goes to one.
Command NamesCommand();

// Writes the rows selected to `out`: 0; a class that names no row: 2, with
// the nearest class and the classes of the kind on `err`; 1 when the output
// cannot be written.
int RunNamesCommand(const NamesArgs& args, std::ostream& out, std::ostream& err);

}  // namespace qxsim::tool::names

#pragma once
// The catalogue of result names the reader writes: every pattern of every
// transfer, components first, then streams, then blocks (each block kind's
// rows, then the curves a block's result set holds), as a host asks for
// them. Assembled from the rows the transfers describe beside their tables;
// a name that several transfers write is one row.
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/ResultNames.h"

namespace qxsim::tool::names {

std::vector<ResultNamePattern> Catalogue();

// Joins rows that show the same pattern, or whose names can coincide (the
// same text once word placeholders take their choices and number
// placeholders any number), into the first of them: its place, the union of the choices, the others' classes, values,
// units and conditions after its own. Stream and component rows join across
// their kind, block rows within their class.
std::vector<ResultNamePattern> JoinCoincidingNames(std::vector<ResultNamePattern> rows);

// The kinds as the command line names them ("components" …) and as rows do.
std::string_view KindOfOption(std::string_view option);  // "" for an unknown one

// The classes a row is listed under (a joined row names several).
std::vector<std::string> ClassesOf(const ResultNamePattern& row);

// The classes the rows are listed under, each once, in the order first met.
std::vector<std::string> ClassNames(const std::vector<ResultNamePattern>& rows);

// The rows of the kind ("" any) and class ("" any, compared without regard
// to case), in catalogue order.
std::vector<ResultNamePattern> Select(const std::vector<ResultNamePattern>& rows,
                                      std::string_view kind, std::string_view objectClass);

// A regular expression that matches exactly the entry names of the row: a
// word placeholder one of its choices, a number placeholder a number from 1.
std::regex PatternExpression(const ResultNamePattern& row);

}  // namespace qxsim::tool::names

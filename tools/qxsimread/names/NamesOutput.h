#pragma once
// The four forms of `qxsimread names`. Each is a pure function of the rows,
// so the same catalogue always gives the same bytes (docs/result-names.md is
// the markdown form, checked by a test).
#include <string>
#include <vector>

#include "transfer/ResultNames.h"

namespace qxsim::tool::names {

enum class NamesFormat { Table, Json, Csv, Markdown };

// "{P} = L1 | L2 | Liq: meaning; (n): meaning", "" without placeholders.
std::string PlaceholderText(const ResultNamePattern& row);

// An aligned table, one row per pattern; with a width (a terminal's), no
// line wider than it: long cells wrapped onto further lines, or on a narrow
// terminal one block of lines per pattern.
std::string NamesTable(const std::vector<ResultNamePattern>& rows);
std::string NamesTable(const std::vector<ResultNamePattern>& rows, size_t width);
// A JSON array, one object per pattern, placeholders as an array.
std::string NamesJson(const std::vector<ResultNamePattern>& rows);
// Header kind,class,logTag,name,placeholders,qualifier,value,unit,condition,
// then one record per pattern, quoted as RFC 4180 asks, CR LF. The
// header's words are the JSON form's keys.
std::string NamesCsv(const std::vector<ResultNamePattern>& rows);
// A document with one section and one table per kind and class.
std::string NamesMarkdown(const std::vector<ResultNamePattern>& rows);

std::string RenderNames(const std::vector<ResultNamePattern>& rows, NamesFormat format);

}  // namespace qxsim::tool::names

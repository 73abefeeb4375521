#pragma once
// The catalogue rows of the block results (the vocabulary the host maps),
// made from the block registry and the row tables the transfers run. The
// curves that a block's result set also holds are described with the curves.
#include <string>
#include <string_view>
#include <vector>

#include "transfer/ResultNames.h"

namespace qxsim {

// Every block kind in registry order, each kind's rows in output order.
std::vector<ResultNamePattern> BlockNamePatterns();

// A scalar row: the attribute's own name and value, its unit as read.
ResultNamePattern BlockScalarPattern(std::string_view className, std::string_view logTag,
                                     std::string_view attribute);
// A vector row: one entry per present item, named as IndexedName names it
// with `item` standing for the item number.
ResultNamePattern BlockVectorPattern(std::string_view className, std::string_view logTag,
                                     std::string_view attribute, std::string_view baseName,
                                     std::string_view prefix, std::string_view item,
                                     std::string meaning);

}  // namespace qxsim

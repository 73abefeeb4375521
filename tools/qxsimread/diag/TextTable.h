#pragma once
// Cell texts of the diagnostic commands' tables (qxsimread/TextTable.h).
#include <string>
#include <string_view>
#include <vector>

#include "qxsimread/TextTable.h"

namespace qxsim::tool::diag {

// The texts with ", " between them.
std::string joined(const std::vector<std::string>& items);

// A text fit for one cell: control characters become blanks.
std::string cellText(std::string_view s);

}  // namespace qxsim::tool::diag

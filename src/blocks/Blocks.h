#pragma once
// The block transfers that compute rather than run rows (the column's; the
// others are rows alone, BlockKinds.h): each receives the block identifier,
// the activated simulator object and the block result set, and only adds
// entries.
#include <string>

#include "interfaces/HostLibrary.h"
#include "transfer/AttributeWriters.h"

namespace qxsim {

using BlockRoutine = void (*)(const std::string& blockId, SimObjectRef& object,
                              IResultSet& resultSet);

void GetColumnResults(const std::string& blockId, SimObjectRef& object, IResultSet& resultSet);

}  // namespace qxsim

#pragma once
// The stream transfer: all results of one stream.
#include <memory>
#include <string>

#include "interfaces/HostLibrary.h"

namespace qxsim {

// Never none; called with a non-empty identifier while a run is open.
std::shared_ptr<IStreamResultSet> GetStreamResults(const std::string& streamId);

}  // namespace qxsim

#pragma once
// The listing of a stream's finished result set into the diagnostic log.
// Private to src/streams (Stream.cpp) and its tests.
#include <string>

#include "interfaces/HostLibrary.h"

namespace qxsim {

// Writes " Results for Stream <id> <<<", then one block per entry:
// "    Name = Value(Units)", or "    Name(Qualifier) = Value(Units)" when the
// entry carries a qualifier. Any number of entries: the count is not held in
// 16 bits.
void ListStreamResults(const std::string& streamId, const IStreamResultSet& results);

}  // namespace qxsim

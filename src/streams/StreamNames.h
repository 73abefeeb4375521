#pragma once
// The catalogue rows of a stream's results (the vocabulary the host maps),
// made from the row tables the stream transfers run, in the order
// GetStreamResults writes them, the stream's curves last. A name that more
// than one transfer writes (a liquid-prefixed name, a composition of one
// liquid) has a row from each; the catalogue joins them.
#include <vector>

#include "transfer/ResultNames.h"

namespace qxsim {

std::vector<ResultNamePattern> StreamNamePatterns();

}  // namespace qxsim

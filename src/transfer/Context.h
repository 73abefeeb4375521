#pragma once
// Module-level values of the component, held once per thread: the host runs
// one open results file per thread, and the modules share these values.
#include <string>

#include "transfer/ReaderState.h"

namespace qxsim {

struct ThreadContext {
  // The reader whose open is in progress or whose run is open. Not owned.
  ReaderState* currentReader = nullptr;
  // Identifier of the stream, block or component being transferred.
  std::string currentObjectId;
  // The run's default thermodynamic method ("" when the run names none).
  std::string defaultThermoMethod;
};

ThreadContext& Context();

// CurrentReader, raising error 91 when no reader is set.
ReaderState& CurrentReader();

}  // namespace qxsim

#pragma once
// Module-level values of the component, held once per thread: the host runs
// one open results file per thread, and the modules share these values.
#include <cstdint>
#include <string>

#include "transfer/ReaderState.h"

namespace qxsim {

// Working values that the stream transfers of one request share; reset at
// the start of every stream request. Each stored value is what the writer
// returned for its attribute, taken as a double; a transfer that does not
// run leaves its fields at 0.
struct StreamState {
  double temperature = 0;
  double pressure = 0;
  double totalMolarRate = 0;
  double vapourMolarRate = 0;
  double firstLiquidRate = 0;
  double secondLiquidRate = 0;
  double totalMolarEnthalpy = 0;
  double totalMolarEntropy = 0;
  double liquidMolWeight = 0;
  double liquidActualDensity = 0;
  double liquidStandardDensity = 0;
  // 0 none, bit 1 first liquid, bit 2 second liquid, 4 two-liquid method.
  int16_t phaseMode = 0;
  std::string liquidPrefix;
};

// Numbers given to the curves of one heat-curve request, per side.
struct CurveCounters {
  int16_t hot = 0;
  int16_t cold = 0;
};

struct ThreadContext {
  // The reader whose open is in progress or whose run is open. Not owned.
  ReaderState* currentReader = nullptr;
  // Identifier of the stream, block or component being transferred.
  std::string currentObjectId;
  StreamState stream;
  CurveCounters curves;
};

ThreadContext& Context();

// CurrentReader, raising error 91 when no reader is set.
ReaderState& CurrentReader();

// Counts one loss of the given kind against the current reader; nothing
// when no reader is set.
void CountLoss(uint64_t ReadLosses::*kind);

}  // namespace qxsim

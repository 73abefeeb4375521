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
  // Which liquid phases the stream has: the bit of each liquid whose
  // fraction the stream conditions found above 0, or, in place of both bits,
  // the mark of a thermodynamic method that carries two-liquid data (it
  // decides the phases before the fractions would be read). Read it through
  // the predicates below; the numbers are what the result-name catalogue
  // shows.
  static constexpr int16_t kFirstLiquid = 1;      // hydrocarbon liquid
  static constexpr int16_t kSecondLiquid = 2;     // free water
  static constexpr int16_t kTwoLiquidMethod = 4;  // neither bit set
  int16_t phaseMode = 0;
  std::string liquidPrefix;

  bool FirstLiquidFound() const { return (phaseMode & kFirstLiquid) != 0; }
  bool SecondLiquidFound() const { return (phaseMode & kSecondLiquid) != 0; }
  bool FirstLiquidAlone() const { return phaseMode == kFirstLiquid; }
  bool SecondLiquidAlone() const { return phaseMode == kSecondLiquid; }
  bool UnderTwoLiquidMethod() const { return phaseMode == kTwoLiquidMethod; }
  // Two liquids, found by their fractions or carried by the method.
  bool BothLiquids() const {
    return phaseMode == (kFirstLiquid | kSecondLiquid) || UnderTwoLiquidMethod();
  }
  // Any liquid, by a fraction or by the method.
  bool HasLiquid() const { return phaseMode != 0; }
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

#pragma once
// The molecular weights of the run's components, as the composition
// transfers of a stream (the whole-stream phases and the two liquid phases)
// compute mass rates with.
#include <cstdint>
#include <vector>

#include "platform/Variant.h"
#include "transfer/ReaderState.h"

namespace qxsim {

// The weight the reader holds for a component it has not stored one for.
inline constexpr double kUnknownMolWeight = -1.0;

// The molecular weights one transfer computes mass rates with. A component
// whose weight the reader still holds as unknown has it looked up once per
// transfer: "CompCalc" "1" is activated and asked for the data type and the
// value of "MolWeight" at the component's position, without log entries of
// its own; a present value that converts is stored with SetMolWeight. A
// missing value, a value that does not convert or a failing call leaves the
// weight unknown (-1.0), and the transfer goes on with it.
class ComponentWeights {
 public:
  ComponentWeights(ReaderState& reader, int32_t componentCount);

  // The weight at a 1-based position of the reader's ComponentIDs.
  double At(int16_t position);

 private:
  ReaderState& reader_;
  std::vector<bool> lookedUp_;  // by position; index 0 unused
};

}  // namespace qxsim

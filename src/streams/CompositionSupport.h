#pragma once
// What the composition transfers of a stream share (the whole-stream phases
// and the two liquid phases): how a value a writer handed back becomes a
// number to compute with, and the molecular weights of the run's components.
#include <cstdint>
#include <vector>

#include "platform/Variant.h"
#include "transfer/ReaderState.h"

namespace qxsim {

// The weight the reader holds for a component it has not stored one for.
inline constexpr double kUnknownMolWeight = -1.0;

// A value a writer returned, as the number a transfer stores or computes
// with. A missing value (empty, null, "" or the simulator's marker as read,
// which a writer hands back unchanged) counts as 0, so an unread rate never
// becomes a rate of -1E+35. A composition the writer could not give comes
// back as "" and counts as 0 too, like a missing "REAL" one.
//
// A number is taken as its text shows it (15 significant digits for a
// double, 7 for a single), which is also what a replayed trace hands back,
// so a recorded run and its replay compute the same results. Text that is
// not a number raises error 13.
double NumberOrZero(const Variant& value);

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

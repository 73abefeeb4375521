#pragma once
// The exit status of every qxsimread command, in one place.
namespace qxsim::tool::exitcode {

inline constexpr int kSuccess = 0;
inline constexpr int kFailure = 1;  // the open failed, a request raised, a file could not be used
inline constexpr int kUsage = 2;    // the command line itself is wrong
inline constexpr int kIncomplete = 3;  // done, but the results may be incomplete

// `diff` follows diff(1): the runs are equal, they differ, or they could not
// be compared (usage, a side that cannot be read, output that cannot be written).
inline constexpr int kEqual = 0;
inline constexpr int kDifferent = 1;
inline constexpr int kTrouble = 2;

}  // namespace qxsim::tool::exitcode

#pragma once
// How the reader reads the installed simulator version text: whether it
// replays a recorded trace instead of creating a server, and at which level.
// Every command that asks "is this a replay" asks here, so none can differ
// from what the reader does at the open.
#include <cstdint>
#include <string_view>

namespace qxsim {

// True when `version`, trimmed of blanks and upper-cased, begins with "DEBUG":
// the reader then creates the replay application, never a server.
bool IsReplayVersion(std::string_view version);

// The compatibility level a replay version sets (0 for a version that does
// not replay): the characters after the first five of the text as stored,
// not trimmed, as a number rounded down. 0 when the trimmed text is the bare
// word, when those characters are no number (" DEBUG1" leaves "G1") or when
// the number does not fit 16 bits.
int16_t ReplayLevel(std::string_view version);

}  // namespace qxsim

#include "platform/MessageDisplay.h"

namespace qxsim {

// A POSIX process has no desktop of its own to show a box on: its user reads
// standard error.
void showSystemMessage(const Message& message) { writeMessageToStandardError(message); }

}  // namespace qxsim

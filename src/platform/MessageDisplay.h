#pragma once
// The system's own way of showing a message, when no handler is installed
// (platform/MessageBox.h): standard error on POSIX, a modal message box on
// Windows. Internal to the platform layer.
#include "platform/MessageBox.h"

namespace qxsim {

void showSystemMessage(const Message& message);

// The text as standard error shows it: "title: error: text".
void writeMessageToStandardError(const Message& message);

}  // namespace qxsim

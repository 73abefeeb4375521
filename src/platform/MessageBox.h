#pragma once
// Modal message boxes. The component tells the user of fatal open failures
// through these; a host (or a test) installs its own handler, the default
// writes the text to standard error.
#include <functional>
#include <string>

namespace qxsim {

enum class MessageIcon { None, Error };

struct Message {
  std::string text;
  MessageIcon icon = MessageIcon::None;
  bool systemModal = false;
  std::string title;  // "" gives the component's default title
};

using MessageHandler = std::function<void(const Message&)>;

// Shows a message; returns when the user has dismissed it.
void showMessage(const std::string& text, MessageIcon icon, bool systemModal = false,
                 const std::string& title = "");

// Installs a handler for this thread and returns the one it replaces; an
// empty handler restores the default.
MessageHandler setMessageHandler(MessageHandler handler);

}  // namespace qxsim

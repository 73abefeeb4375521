/*
 * Routes each message to the handler installed on the calling thread, or to the system's display
 * when that thread has none.
 */
#include "platform/MessageBox.h"

#include <iostream>

#include "platform/MessageDisplay.h"

namespace qxsim {
namespace {
thread_local MessageHandler tlsHandler;
}

void showMessage(const std::string& text, MessageIcon icon, bool systemModal,
                 const std::string& title) {
  Message m{text, icon, systemModal, title};
  if (tlsHandler) {
    tlsHandler(m);
    return;
  }
  showSystemMessage(m);
}

void writeMessageToStandardError(const Message& m) {
  if (!m.title.empty()) std::cerr << m.title << ": ";
  std::cerr << (m.icon == MessageIcon::Error ? "error: " : "") << m.text << std::endl;
}

MessageHandler setMessageHandler(MessageHandler handler) {
  MessageHandler old = std::move(tlsHandler);
  // The move above leaves tlsHandler unspecified, so this assignment must follow even when the new
  // handler is empty.
  tlsHandler = std::move(handler);
  return old;
}

}  // namespace qxsim

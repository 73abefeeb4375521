#include "platform/MessageBox.h"

#include <iostream>

namespace qxsim {
namespace {
thread_local MessageHandler tlsHandler;
}

void showMessage(const std::string& text, MessageIcon icon, bool systemModal) {
  Message m{text, icon, systemModal};
  if (tlsHandler) {
    tlsHandler(m);
    return;
  }
  std::cerr << (icon == MessageIcon::Error ? "error: " : "") << text << std::endl;
}

MessageHandler setMessageHandler(MessageHandler handler) {
  MessageHandler old = std::move(tlsHandler);
  tlsHandler = std::move(handler);
  return old;
}

}  // namespace qxsim

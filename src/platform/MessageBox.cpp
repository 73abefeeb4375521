/*
 * Routes each message to a handler kept separately per thread, so installing one leaves other
 * threads with their own handler or standard error.
 */
#include "platform/MessageBox.h"

#include <iostream>

namespace qxsim {
namespace {
thread_local MessageHandler tlsHandler;
}

void showMessage(const std::string& text, MessageIcon icon, bool systemModal,
                 const std::string& title) {
  Message m{text, icon, systemModal, title};
  if (tlsHandler) {
    // An installed handler replaces the standard error output instead of adding to it.
    tlsHandler(m);
    return;
  }
  if (!title.empty()) std::cerr << title << ": ";
  std::cerr << (icon == MessageIcon::Error ? "error: " : "") << text << std::endl;
}

MessageHandler setMessageHandler(MessageHandler handler) {
  MessageHandler old = std::move(tlsHandler);
  tlsHandler = std::move(handler);
  return old;
}

}  // namespace qxsim

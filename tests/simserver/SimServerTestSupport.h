#pragma once
// Helpers shared by the stand-in server's tests: a private folder for files
// and a way to expect an automation error by number.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/AutomationError.h"
#include "support/TempFolder.h"

namespace qxsim::simserver::testing_support {

class TempFolder : public qxsim::testing::TempFolder {
 public:
  TempFolder() : qxsim::testing::TempFolder("simserver-") {}
};

// Runs the call and returns the error number it raised; 0 when it raised none.
inline int errorNumberOf(const std::function<void()>& call, std::string* description = nullptr) {
  try {
    call();
  } catch (const AutomationError& e) {
    if (description) *description = e.description();
    return e.number();
  }
  return 0;
}

}  // namespace qxsim::simserver::testing_support

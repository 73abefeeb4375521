#pragma once
// A private folder for one test, removed with everything in it afterwards.
#include "support/TempFolder.h"

namespace qxsim::tool::testing {

class TempDir : public qxsim::testing::TempFolder {
 public:
  TempDir() : TempFolder("qxtool-") {}
};

}  // namespace qxsim::tool::testing

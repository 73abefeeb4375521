#pragma once
// The replay application: what the reader creates instead of the
// simulator's application object when the configured version begins with
// "DEBUG". It answers the three application calls the reader makes and opens
// a replaying SimDatabase over "<dbname>.xml".
#include <cstdint>
#include <memory>
#include <string>

#include "interfaces/SimServer.h"

namespace qxsim {

class SimMockApp : public ISimApplication {
 public:
  // Does nothing: replay needs no configuration or schema.
  void Initialize(const std::string& config, const std::string& schema,
                  const std::string& debugFile) override;
  int16_t Status() override { return 0; }
  // Always a replaying SimDatabase (a SimDatabase, also when the trace does
  // not load: it then finds nothing). OpenFile's result is not looked at.
  std::shared_ptr<ISimDatabase> OpenDatabase(const std::string& dbname) override;
};

}  // namespace qxsim

#pragma once
// A reader that holds only a database and a log: all that the writers, the
// wrappers and the log ask of CurrentReader. The run data is empty.
#include <memory>
#include <string>

#include "transfer/ReaderState.h"

namespace qxsim::testing {

class FakeReaderState : public ReaderState {
 public:
  std::shared_ptr<ISimDatabase> database;
  std::string logFile;

  std::shared_ptr<ISimDatabase> Database() const override { return database; }
  const std::string& LogFile() const override { return logFile; }
  std::shared_ptr<const Collection> InputCurves() const override { return nullptr; }
  std::shared_ptr<const Collection> OutputCurves() const override { return nullptr; }
  std::shared_ptr<const Collection> ComponentIDsProperty() const override { return nullptr; }
  int16_t Compatability() const override { return 0; }
  double GetMolWeight(int16_t) const override { return -1.0; }
  void SetMolWeight(int16_t, double) override {}
  int16_t NumberOfComponents() const override { return 0; }
  std::shared_ptr<const Collection> ThermoSets() const override { return nullptr; }
  bool GetLLEFlag(int16_t) const override { return false; }
  std::string DefaultThermoMethod() const override { return ""; }
};

}  // namespace qxsim::testing

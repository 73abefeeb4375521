#pragma once
// SimReader: the component's main class, the one object the host talks to.
// It implements the host's reader interface and, as ReaderState, the members
// through which the component's modules reach the open run (CurrentReader).
//
// Lifecycle: idle (no server) → OpenResultsFile → open → CloseResultsFile →
// idle; a failed open, whichever step failed, leaves it idle as well. One
// results file is open per thread at a time. Each opening stages its files
// in a folder of its own inside the user's temporary folder, and holds its
// log alone: sim-qx.log there, or a sibling sim-qx.<pid>.<n>.log when
// another opening holds sim-qx.log. Each host operation collects its log
// entries and trace lines in an AppendBatch, so they reach the log
// together, in order, before the operation returns.
#include <memory>
#include <string>
#include <vector>

#include "interfaces/HostLibrary.h"
#include "interfaces/QXMapperReader.h"
#include "interfaces/SimServer.h"
#include "platform/Collection.h"
#include "platform/Files.h"
#include "platform/Progress.h"
#include "reader/SimClasses.h"
#include "transfer/ReaderState.h"

namespace qxsim {

class SimDatabase;

class SimReader : public IQXMapperReader, public ReaderState {
 public:
  SimReader();
  ~SimReader() override;
  SimReader(const SimReader&) = delete;
  SimReader& operator=(const SimReader&) = delete;

  // IQXMapperReader
  bool OpenResultsFile(const std::string& strFileName, const std::string& strRegistryPath) override;
  bool CloseResultsFile() override;
  std::string RunName() override { return runName_; }
  std::string RunDate() override { return runDate_; }
  std::string RunDescription() override { return runDescription_; }
  double ScaleFactor() override { return 1.0; }
  ObjectRef FlowsheetIDs() override { return nullptr; }
  ObjectRef SheetConnections() override { return nullptr; }
  std::shared_ptr<IStreamIdList> StreamIDS() override;
  std::shared_ptr<IBlockIdList> BlockIDS() override;
  std::shared_ptr<IComponentIdList> ComponentIDs() override;
  std::shared_ptr<IComponentResultSet> ComponentResults(const std::string& strCompName) override;
  std::shared_ptr<IStreamResultSet> StreamResults(const std::string& strStreamId) override;
  std::shared_ptr<IBlockResultSet> BlockResults(const std::string& strBlockId,
                                                const std::string& strSubID,
                                                const std::string& strBlockType) override;
  bool OpenGraphicsFile(const std::string&) override { return false; }
  bool CloseGraphicsFile() override { return true; }
  std::shared_ptr<IBlockConnectivity> Connectivity(const std::string& strBlkId,
                                                   const std::string& strBlkType,
                                                   const std::string& strFlowsheetName) override;
  std::shared_ptr<IBlockGraphicInfo> BlockGraphic(const std::string&, const std::string&,
                                                  const std::string&) override {
    return nullptr;
  }
  std::shared_ptr<IStreamGraphicInfo> StreamGraphic(const std::string&,
                                                    const std::string&) override {
    return nullptr;
  }

  // _SimReader
  bool IsActive() const { return server_ != nullptr; }
  // The log this opening writes: sim-qx.log in the temporary folder, or its
  // sibling when another opening held sim-qx.log; kept after the close.
  const std::string& LogFile() const override { return logFile_; }
  std::shared_ptr<ISimDatabase> Database() const override;
  std::shared_ptr<SimDatabase> DatabaseWrapper() const { return database_; }
  std::shared_ptr<const Collection> InputCurves() const override { return inputCurves_; }
  std::shared_ptr<const Collection> OutputCurves() const override { return outputCurves_; }
  std::shared_ptr<const Collection> ComponentIDsProperty() const override { return componentIDs_; }
  int16_t Compatability() const override { return compatability_; }
  double GetMolWeight(int16_t nCompIndex) const override;
  void SetMolWeight(int16_t nCompIndex, double molWeight) override;
  int16_t NumberOfComponents() const override;
  std::shared_ptr<const Collection> ThermoSets() const override { return thermoSets_; }
  bool GetLLEFlag(int16_t nSetIndex) const override;
  std::string DefaultThermoMethod() const override { return defaultThermoMethod_; }

  // How far an opening's long steps have got (the trace read for replay, by
  // bytes), told to `callback` on the thread of OpenResultsFile while it
  // runs; none (the default) tells nobody. The host's interface has no such
  // call: this is for callers of the C++ class.
  void SetProgress(ProgressCallback callback) { progress_ = std::move(callback); }

  // Reader internals, public for the tests that drive them.
  bool DebugMode() const { return debugMode_; }
  std::shared_ptr<ISimApplication> Server() const { return server_; }
  std::shared_ptr<SimClasses> Catalogue() const { return catalogue_; }
  void CreateServer();
  bool StageResultsFiles(const std::string& head, const std::string& stem,
                         const std::string& extension);
  void DeleteStagedFiles();
  bool LoadRunData();

 private:
  void LoadCurveLists();
  void LoadTitle();
  void LoadComponents();
  bool isComponentIndex(int16_t nCompIndex) const;
  void LoadThermoSets();
  ISimDatabase& db(const char* call) const;
  bool openRun(const std::string& strFileName, const std::string& strRegistryPath);
  bool failOpen();
  void becomeIdle();
  void claimLog();
  void releaseDatabase();

  std::shared_ptr<ISimApplication> server_;
  std::shared_ptr<SimDatabase> database_;
  bool debugMode_ = false;
  std::shared_ptr<SimClasses> catalogue_;
  std::shared_ptr<Collection> componentIDs_;
  std::vector<double> molWeights_;
  std::shared_ptr<Collection> inputCurves_;
  std::shared_ptr<Collection> outputCurves_;
  std::shared_ptr<Collection> thermoSets_;
  std::vector<bool> lleFlags_;
  std::string defaultThermoMethod_;
  std::string runName_, runDescription_, runDate_;
  std::string logFile_;
  std::string tempFolder_;  // as taken at the last open
  StagingFolder staging_;   // this opening's own folder for the staged files
  std::string claimedLog_;  // the log this opening holds ("" none)
  int16_t compatability_ = 0;
  std::string installedVersion_;  // as read at the last open; written on the trace's opening line
  ProgressCallback progress_;
};

// Fixed names: the stem of the staged files inside an opening's staging
// folder, and the log in the temporary folder.
inline constexpr const char* kStagingStemName = "$XSim";
inline constexpr const char* kLogFileName = "sim-qx.log";

// The first block of a sibling log, also appended to sim-qx.log.
std::string SiblingLogNote(const std::string& siblingPath);

// The file path named by a settings entry, trimmed and upper-cased for the
// message texts; "" after telling the user (message box) that the entry or its
// file is missing. The returned path keeps its case: the file system is
// case-sensitive. Errors of the settings key itself are not caught.
std::string GetSettingsFile(const IRegistryKey& key, const std::string& entryName);

}  // namespace qxsim

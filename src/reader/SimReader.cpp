#include "reader/SimReader.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <vector>

#include "platform/AutomationError.h"
#include "platform/ClassRegistry.h"
#include "platform/Files.h"
#include "intake/ReplayInput.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "reader/ReplayVersion.h"
#include "simaccess/SimDatabase.h"
#include "simaccess/SimMockApp.h"
#include "transfer/Context.h"
#include "transfer/Log.h"

namespace qxsim {

namespace {

std::string readInstalledVersion() {
  try {
    auto key = createObjectAs<IRegistryKey>(progid::kRegistryKey);
    auto root = createObjectAs<IRegistryRoot>(progid::kRegistryRoot);
    auto rootKey = key->SubKey(root->RootPath());
    auto simulators = deref(rootKey, "SubKey").SubKey("Simulators");
    auto sim = deref(simulators, "SubKey").SubKey("Sim");
    return deref(sim, "SubKey").GetValue("Version");
  } catch (const AutomationError&) {
    return "";
  }
}

}  // namespace

std::string SiblingLogNote(const std::string& siblingPath) {
  return "This opening's log is " + siblingPath + " (" + kLogFileName +
         " is held by another opening)";
}

std::string GetSettingsFile(const IRegistryKey& key, const std::string& entryName) {
  const std::string path = key.GetValue(entryName);
  if (path.empty()) {
    showMessage("Cannot find the " + toUpperAscii(entryName) + " entry in " + key.Path(),
                MessageIcon::Error);
    return "";
  }
  if (!fileExists(path)) {
    showMessage("Cannot find file " + toUpperAscii(path), MessageIcon::Error);
    return "";
  }
  return trimBlanks(path);
}

SimReader::SimReader() = default;

SimReader::~SimReader() {
  // Releasing the reader closes the run; nothing may escape a destructor.
  try {
    CloseGraphicsFile();
    CloseResultsFile();
  } catch (const std::exception&) {
  }
  database_.reset();
  server_.reset();
  if (Context().currentReader == this) Context().currentReader = nullptr;
}

std::shared_ptr<ISimDatabase> SimReader::Database() const { return database_; }

ISimDatabase& SimReader::db(const char* call) const { return deref(database_, call); }

void SimReader::CreateServer() {
  server_.reset();
  releaseDatabase();
  debugMode_ = false;

  const std::string version = readInstalledVersion();
  installedVersion_ = version;
  compatability_ = 0;
  if (version.empty()) return;

  if (IsReplayVersion(version)) {
    server_ = std::make_shared<SimMockApp>();
    debugMode_ = true;
    compatability_ = ReplayLevel(version);
    return;
  }

  std::string progId = progid::kSimFallback;
  if (const auto row = FindSimVersion(version)) {
    progId = row->progId;
    compatability_ = row->compatability;
  }
  try {
    server_ = createObjectAs<ISimApplication>(progId);
  } catch (const AutomationError&) {
    server_.reset();
  }
}

void SimReader::DeleteStagedFiles() {
  // Only this opening's own folder: another opening's files are never ours.
  if (!staging_.path().empty()) deleteFilesWithStem(staging_.path(), kStagingStemName);
}

namespace {

// The extension `ext` (lower case) written in the case pattern of the one
// the host gave: "PR1" gives "PR2", "Pr1" gives "Pr2".
std::string inCaseOf(const std::string& ext, const std::string& given) {
  std::string out = ext;
  for (size_t i = 0; i < out.size() && i < given.size(); ++i)
    if (given[i] >= 'A' && given[i] <= 'Z') out[i] = static_cast<char>(toupper(out[i]));
  return out;
}

// A sibling of a ".pr1" file: the file beside `head` with the extension
// `ext` (lower case), looked for in the case of the given extension first,
// then in lower and upper case, then in any case; the first name is the
// answer when none exists. The host's own file is never looked for this
// way: it is the one it named.
std::string sibling(const std::string& head, const std::string& ext, const std::string& given) {
  const std::string named = head + "." + inCaseOf(ext, given);
  for (const std::string& candidate :
       {named, head + "." + ext, head + "." + toUpperAscii(ext)})
    if (fileExists(candidate)) return candidate;
  const size_t slash = lastFolderSeparator(head);
  const std::string folder = slash == std::string::npos ? "" : head.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? head : head.substr(slash + 1);
  std::vector<std::string> found;
  // An unreadable folder holds no sibling we could copy either.
  for (const std::string& name : folderEntryNames(folder.empty() ? "." : folder)) {
    if (name.size() == base.size() + 1 + ext.size() && name.compare(0, base.size(), base) == 0 &&
        name[base.size()] == '.' && toLowerAscii(name.substr(base.size() + 1)) == ext &&
        fileExists(folder + name))
      found.push_back(name);
  }
  if (found.empty()) return named;
  std::sort(found.begin(), found.end());
  return folder + found.front();
}

}  // namespace

bool SimReader::StageResultsFiles(const std::string& head, const std::string& stem,
                                  const std::string& extension) {
  try {
    DeleteStagedFiles();
    const std::string ext = toLowerAscii(extension);
    const std::string named = head + "." + extension;
    if (ext == "pr1") {
      const std::string pr2 = sibling(head, "pr2", extension);
      const std::string pr3 = sibling(head, "pr3", extension);
      if (!fileExists(pr2) || !fileExists(pr3)) {
        showMessage("Unable to locate all Sim files", MessageIcon::Error);
        DeleteStagedFiles();
        return false;
      }
      for (const std::string& from : {named, pr2, pr3}) {
        const std::string to = stem + "." + toLowerAscii(from.substr(from.size() - 3));
        copyFile(from, to);
        if (!fileExists(to)) {
          DeleteStagedFiles();
          return false;
        }
      }
      return true;
    }
    if (ext == "prz") {
      copyFile(named, stem + ".prz");
      return true;
    }
    if (ext == "xml") {
      // A log renamed, a code page, lines written unescaped: the opening a
      // user would replay of it, as UTF-8, is what gets staged.
      const std::string staged = stem + ".xml";
      intake::ReplayRequest request;
      request.keepLines = false;  // the reader names no line of a cut
      const intake::ReplayText text = intake::readForReplay(named, [&] { return staged; }, request);
      if (!text.ok) {
        showMessage(text.error, MessageIcon::Error);
        DeleteStagedFiles();
        return false;
      }
      // Replay only reads the trace: sharing its data spares a copy of it.
      if (!text.written) {
        linkOrCopyFile(named, staged);
        // Its text read already (decoded, maybe) stays what the open replays.
        SimDatabase::ScanAheadStagedAs(named, staged);
      }
      return true;
    }
    DeleteStagedFiles();
    return false;
  } catch (const NotRegularFileError& e) {
    // A FIFO or a device is no results file; said, since nothing else would
    // tell why the open failed.
    showMessage(e.description(), MessageIcon::Error);
    DeleteStagedFiles();
    return false;
  } catch (const AutomationError& e) {
    // A copy that could not be made (a full disk, a file-size limit) says
    // why; a results file that is not there stays the quiet failure it is.
    if (e.number() != err::kFileNotFound) showMessage(e.description(), MessageIcon::Error);
    DeleteStagedFiles();
    return false;
  }
}

void SimReader::claimLog() {
  const std::string main = tempFolder_ + kLogFileName;
  logFile_ = main;
  claimedLog_ = main;
  const LogClaimResult claim = claimAppendFile(main);
  if (claim.claim == LogClaim::Refused) {
    showMessage("The log " + claim.reason + "; nothing of this opening is logged",
                MessageIcon::Error);
    return;
  }
  if (claim.claim != LogClaim::Busy) return;

  // Another opening writes sim-qx.log: this one gets a file of its own, so
  // the two traces never interleave.
  static std::atomic<unsigned> next{1};
  const std::string pid = std::to_string(processId());
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string path =
        tempFolder_ + "sim-qx." + pid + "." + std::to_string(next++) + ".log";
    const LogClaimResult own = claimAppendFile(path, true);
    if (own.claim == LogClaim::Exists) continue;
    if (own.claim != LogClaim::Held) break;
    claimedLog_ = path;
    logFile_ = path;
    const std::string note = SiblingLogNote(path);
    WriteLogTo(main, note, &Losses().lostLogEntries);
    WriteLogTo(path, note, &Losses().lostLogEntries);
    return;
  }
  // No sibling could be made: the entries go nowhere rather than into
  // another opening's trace.
  claimedLog_.clear();
  logFile_.clear();
}

bool SimReader::OpenResultsFile(const std::string& strFileName,
                                const std::string& strRegistryPath) {
  AppendBatch logBatch;
  ProgressScope progress(&progress_);
  // An open run is closed first: its trace gets its closing line, its staged
  // files and its log go, before anything of the new opening is written.
  becomeIdle();
  Losses() = ReadLosses{};
  try {
    return openRun(strFileName, strRegistryPath);
  } catch (...) {
    // An error that reaches the host (a settings key that fails, a name too
    // short for an extension) comes before anything is staged or logged; the
    // server it created stays referenced until the next open or close, as
    // hosts expect, and nothing else of any run is left.
    std::shared_ptr<ISimApplication> created = server_;
    failOpen();
    server_ = std::move(created);
    throw;
  }
}

bool SimReader::openRun(const std::string& strFileName, const std::string& strRegistryPath) {
  CreateServer();
  if (!server_) {
    showMessage("Unable to create Sim OLE automation object", MessageIcon::Error);
    return failOpen();
  }

  if (fileExists(strRegistryPath)) {
    showMessage(moduleFolder() + folderSeparator() + moduleBaseName() +
                    ".dll called from an incompatible version of the Simulator Interface",
                MessageIcon::None);
    return failOpen();
  }

  auto key = createObjectAs<IRegistryKey>(progid::kRegistryKey);
  key->SetPath(strRegistryPath);
  tempFolder_ = tempFolder();

  const std::string schema = GetSettingsFile(*key, "SCHEMA");
  if (schema.empty()) return failOpen();
  const std::string config = GetSettingsFile(*key, "CONFIG");
  if (config.empty()) return failOpen();

  if (strFileName.size() < 4)
    throw AutomationError(err::kInvalidProcedureCall,
                          "Invalid procedure call or argument (results file name " + strFileName +
                              ")");
  const std::string head = strFileName.substr(0, strFileName.size() - 4);
  const std::string extension = strFileName.substr(strFileName.size() - 3);

  // Folders left by openings that were killed go first; a folder that cannot
  // be made fails the open as a copy that cannot be made does.
  removeStaleStagingFolders(tempFolder_);
  try {
    staging_ = StagingFolder(tempFolder_);
  } catch (const AutomationError&) {
    return failOpen();
  }
  const std::string stem = staging_.path() + kStagingStemName;
  if (!StageResultsFiles(head, stem, extension)) return failOpen();

  claimLog();
  Context().currentReader = this;
  try {
    server_->Initialize(config, schema, "");
    if (server_->Status() != 0) {
      showMessage("Unable to initialise database " + toLowerAscii(strFileName),
                  MessageIcon::Error);
      return failOpen();
    }
    auto opened = server_->OpenDatabase(stem);
    if (!opened) {
      showMessage("Unable to open database " + toLowerAscii(strFileName), MessageIcon::Error);
      return failOpen();
    }
    if (debugMode_) {
      database_ = std::dynamic_pointer_cast<SimDatabase>(opened);
      if (!database_)
        throw AutomationError(err::kTypeMismatch, "Type mismatch (replay database)");
    } else {
      auto wrapper = std::make_shared<SimDatabase>();
      wrapper->SetDebug(debugMode_);
      wrapper->SetObject(opened, strFileName, installedVersion_);
      database_ = wrapper;
    }
  } catch (const AutomationError&) {
    return failOpen();
  }

  if (LoadRunData()) return true;
  return failOpen();
}

bool SimReader::failOpen() {
  becomeIdle();
  // Nothing of the run before may answer after an open that failed.
  thermoSets_.reset();
  lleFlags_.clear();
  defaultThermoMethod_.clear();
  molWeights_.clear();
  return false;
}

void SimReader::releaseDatabase() {
  if (!database_) return;
  // The recording wrapper writes its closing line through CurrentReader:
  // into this opening's log, even when another reader is current now.
  ThreadContext& ctx = Context();
  ReaderState* const current = ctx.currentReader;
  ctx.currentReader = this;
  database_.reset();
  ctx.currentReader = current;
}

void SimReader::becomeIdle() {
  CurveMembers().reset();
  componentIDs_.reset();
  inputCurves_.reset();
  outputCurves_.reset();
  catalogue_.reset();
  releaseDatabase();
  server_.reset();
  runDescription_.clear();
  runName_.clear();
  runDate_.clear();
  DeleteStagedFiles();
  staging_.remove();
  if (Context().currentReader == this) Context().currentReader = nullptr;
  if (!claimedLog_.empty()) closeAppendFile(claimedLog_);
  claimedLog_.clear();
}

bool SimReader::CloseResultsFile() {
  AppendBatch logBatch;
  // An idle reader holds nothing: this leaves the temporary folder alone.
  becomeIdle();
  return true;
}

// The range is the run's components: a closed reader keeps its weights but
// has no components, so it answers -1 and stores nothing.
bool SimReader::isComponentIndex(int16_t nCompIndex) const {
  return nCompIndex >= 1 && nCompIndex <= NumberOfComponents() &&
         static_cast<size_t>(nCompIndex) <= molWeights_.size();
}

double SimReader::GetMolWeight(int16_t nCompIndex) const {
  if (!isComponentIndex(nCompIndex)) return -1.0;
  return molWeights_[static_cast<size_t>(nCompIndex - 1)];
}

void SimReader::SetMolWeight(int16_t nCompIndex, double molWeight) {
  if (!isComponentIndex(nCompIndex)) return;
  molWeights_[static_cast<size_t>(nCompIndex - 1)] = molWeight;
}

int16_t SimReader::NumberOfComponents() const {
  return componentIDs_ ? static_cast<int16_t>(componentIDs_->Count()) : int16_t{0};
}

bool SimReader::GetLLEFlag(int16_t nSetIndex) const {
  if (nSetIndex < 1 || static_cast<size_t>(nSetIndex) > lleFlags_.size()) return false;
  return lleFlags_[static_cast<size_t>(nSetIndex - 1)];
}

}  // namespace qxsim

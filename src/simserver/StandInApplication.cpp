// The application object and its registration under the simulator's ProgIDs.
#include <algorithm>
#include <iostream>
#include <mutex>

#include "platform/ClassRegistry.h"
#include "platform/Files.h"
#include "simserver/StandInModel.h"

namespace qxsim::simserver {

namespace {

// Gives the reader an application object to create by ProgID, and turns a file stem into an open
// database. Registration stores one factory per ProgID, and each factory run notes its new object
// so that tests can reach it. Initialize collects application faults from the configuration and
// schema files; Initialize, Status and OpenDatabase ask that list before giving their normal
// answer. OpenDatabase needs a completed Initialize, and reports ordinary failures with a null
// pointer and a line on standard error.
void complain(const std::string& line) { std::cerr << "stand-in server: " << line << '\n'; }

// Application faults of a configuration or schema file; anything that is
// not a readable database document contributes none.
void readApplicationFaults(const std::string& path, FaultList& into) {
  if (path.empty() || !fileExists(path)) return;
  std::string text;
  if (!readFile(path, text)) return;
  // The results file itself, checked before the run: its faults are known.
  if (std::optional<FaultList> faults = keptApplicationFaults(text)) {
    into.append(std::move(*faults));
    return;
  }
  try {
    // Configuration first, then schema: the first matching fault fires.
    into.append(loadApplicationFaults(text));
  } catch (const DatabaseFormatError& e) {
    complain(path + ": " + e.what());
  }
}

std::mutex& lastMutex() {
  static std::mutex m;
  return m;
}
// Held weakly, so noting an application does not keep it alive once the reader lets go;
// lastMutex() guards it.
std::weak_ptr<StandInApplication>& lastApplication() {
  static std::weak_ptr<StandInApplication> app;
  return app;
}

}  // namespace

StandInApplication::StandInApplication(std::string progId)
    : progId_(std::move(progId)), faults_(std::make_unique<ApplicationFaults>()) {}

// Defined here, where ApplicationFaults is a complete type: the header only declares it, and
// unique_ptr needs the full type to delete it.
StandInApplication::~StandInApplication() = default;

void StandInApplication::Initialize(const std::string& config, const std::string& schema,
                                    const std::string& debugFile) {
  initializeArgs_ = {config, schema, debugFile};
  faults_->list = FaultList();
  readApplicationFaults(config, faults_->list);
  // The same file given for both is read once; otherwise a fault meant to fire one time would be
  // in the list twice and fire twice.
  if (schema != config) readApplicationFaults(schema, faults_->list);
  // A fault leaves before initialized_ is set, so after a failed first call Status still answers
  // -1 and OpenDatabase refuses.
  if (const Fault* f = faults_->list.fire("Initialize", CallArgs{})) raiseFault(*f);
  initialized_ = true;
}

int16_t StandInApplication::Status() {
  if (const Fault* f = faults_->list.fire("Status", CallArgs{})) {
    if (!f->hasResult) raiseFault(*f);
    return f->result.toInt16();
  }
  return initialized_ ? 0 : -1;
}

std::shared_ptr<ISimDatabase> StandInApplication::OpenDatabase(const std::string& dbName) {
  openedStems_.push_back(dbName);
  // Asked before the initialized_ check, so a fault can fire, and use up a count, even after an
  // Initialize that failed. A result of any value means a null database.
  if (const Fault* f = faults_->list.fire("OpenDatabase", CallArgs{})) {
    if (!f->hasResult) raiseFault(*f);
    return nullptr;
  }
  if (!initialized_) {
    complain("cannot open database " + dbName + ": Initialize has not been called");
    return nullptr;
  }
  std::string path;
  for (const char* ext : {".prz", ".pr1"}) {
    if (fileExists(dbName + ext)) {
      path = dbName + ext;
      break;
    }
  }
  if (path.empty()) {
    complain("cannot open database " + dbName + ": neither " + dbName + ".prz nor " + dbName +
             ".pr1 exists");
    return nullptr;
  }
  std::shared_ptr<StandInDatabase> db;
  try {
    db = StandInDatabase::fromFile(path);
  } catch (const DatabaseFormatError& e) {
    complain(std::string("cannot open database ") + e.what());
    return nullptr;
  }
  // The database file may itself refuse to be opened.
  if (const Fault* f = db->state()->applicationFaults.fire("OpenDatabase", CallArgs{})) {
    if (!f->hasResult) raiseFault(*f);
    return nullptr;
  }
  // A database that refused to open does not get this far, so lastDatabase() still tells of the
  // one before.
  lastDatabase_ = db;
  return db;
}

const std::vector<std::string>& simServerProgIds() {
  static const std::vector<std::string> ids = [] {
    std::vector<std::string> out;
    for (const SimVersion& row : kSimVersions)
      if (std::find(out.begin(), out.end(), row.progId) == out.end()) out.emplace_back(row.progId);
    out.emplace_back(progid::kSimFallback);
    return out;
  }();
  return ids;
}

void registerSimServer() {
  for (const std::string& id : simServerProgIds()) {
    registerClass(id, [id]() -> ObjectRef {
      auto app = std::make_shared<StandInApplication>(id);
      std::lock_guard lock(lastMutex());
      lastApplication() = app;
      return app;
    });
  }
}

std::shared_ptr<StandInApplication> lastCreatedApplication() {
  std::lock_guard lock(lastMutex());
  return lastApplication().lock();
}

}  // namespace qxsim::simserver

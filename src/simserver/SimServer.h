#pragma once
// The stand-in simulator database server: an in-memory database loaded from
// a JSON database file (docs/database-format.md), answering the server
// contract of interfaces/SimServer.h, with fault injection so that every
// failure path of the reader can be driven from a file.
//
// The host-side code never includes this header: the tool and the tests call
// registerSimServer() and the reader then creates the application by ProgID
// like any other automation server.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "interfaces/SimServer.h"

namespace qxsim::simserver {

// Registers the application class under every ProgID that the reader may ask
// for (the versioned names and the fallback). Safe to call more than once.
void registerSimServer();

// The ProgIDs registerSimServer() registers, each once, fallback last.
const std::vector<std::string>& simServerProgIds();

// A database file (or text) that does not follow the format; the message
// names the place in the document.
class DatabaseFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes every unpaired surrogate escape in the JSON strings of a database
// document ("\\uD800" without its low half, or a low half alone) as
// "\\uFFFD", in place: the text keeps its length, so a place in it stays
// where it was. True when there was one. The stand-in reads a document so.
bool replaceLoneSurrogates(std::string& text);

struct DatabaseState;  // the loaded content, shared by a database and its objects

// An activated object: a live view on (class, identifier) in its database,
// so data that the database changes later (tray copies, calculations) is
// what the next call sees. A call on an object that the database no longer
// holds raises error 440.
class StandInObject : public ISimObject {
 public:
  StandInObject(std::shared_ptr<DatabaseState> state, std::string className, std::string objectId);

  Variant GetAttribute(const std::string& name, const Variant& index = Variant()) override;
  std::string GetAttributeUOM(const std::string& name) override;
  std::string GetAttributeDataType(const std::string& name) override;
  int16_t Status() override;
  int16_t UnitCount(const std::string& name) override;

  const std::string& className() const { return className_; }
  const std::string& objectId() const { return objectId_; }

 private:
  std::shared_ptr<DatabaseState> state_;
  std::string className_;
  std::string objectId_;
};

class StandInDatabase : public ISimDatabase {
 public:
  // Both raise DatabaseFormatError on text that is not JSON or not in the
  // format; fromFile also when the file cannot be read.
  static std::shared_ptr<StandInDatabase> fromJsonText(const std::string& text);
  static std::shared_ptr<StandInDatabase> fromFile(const std::string& path);
  // Keeps a database just made from `text` (and not used since) for the next
  // fromFile, in this process, of a file that holds exactly that text, which
  // then takes it instead of reading the text again: a document checked
  // before a run is parsed once. One is kept at a time.
  static void keepForOpening(std::string text, std::shared_ptr<StandInDatabase> db);

  explicit StandInDatabase(std::shared_ptr<DatabaseState> state);

  int16_t GetObjectCount(const std::string& className) override;
  std::string GetObjectNames(const std::string& className, int32_t index) override;
  bool ObjectExists(const std::string& className, const std::string& objectId) override;
  std::shared_ptr<ISimObject> ActivateObject(const std::string& className,
                                             const std::string& objectId) override;
  std::shared_ptr<ISimObject> CreateObject(const std::string& className,
                                           const std::string& objectId) override;
  bool CopyTrayToStream(const std::string& columnName, int16_t tray, int16_t phase,
                        int16_t subPhase, int16_t net, const std::string& streamName) override;
  bool CalculateStreamProps(const std::string& streamName) override;

  // How often a database or object operation was called on this database
  // and its objects (injected failures included), by operation name, e.g.
  // "CalculateStreamProps" or "GetAttribute".
  int callCount(const std::string& operation) const;

  const std::shared_ptr<DatabaseState>& state() const { return state_; }

 private:
  std::shared_ptr<DatabaseState> state_;
};

struct ApplicationFaults;  // faults of Initialize, Status and OpenDatabase

// The application object. Status is -1 until Initialize has run; 0 after.
// Initialize reads the application faults of the configuration and schema
// files when they are database files; OpenDatabase(stem) opens stem + ".prz",
// else stem + ".pr1", and gives nullptr (with one line on standard error)
// when neither is there, the file is not a valid database, or Initialize has
// not run.
class StandInApplication : public ISimApplication {
 public:
  explicit StandInApplication(std::string progId = progid::kSimFallback);
  ~StandInApplication() override;

  void Initialize(const std::string& config, const std::string& schema,
                  const std::string& debugFile) override;
  int16_t Status() override;
  std::shared_ptr<ISimDatabase> OpenDatabase(const std::string& dbName) override;

  // What the reader did with this application, for tests.
  const std::string& progId() const { return progId_; }
  bool initialized() const { return initialized_; }
  const std::vector<std::string>& initializeArguments() const { return initializeArgs_; }
  const std::vector<std::string>& openedStems() const { return openedStems_; }
  std::shared_ptr<StandInDatabase> lastDatabase() const { return lastDatabase_.lock(); }

 private:
  std::string progId_;
  bool initialized_ = false;
  std::vector<std::string> initializeArgs_;
  std::vector<std::string> openedStems_;
  std::unique_ptr<ApplicationFaults> faults_;
  std::weak_ptr<StandInDatabase> lastDatabase_;
};

// The application most recently created through a registered ProgID (none
// when it has been released), so a test can see which ProgID the reader
// chose and what it asked of the server.
std::shared_ptr<StandInApplication> lastCreatedApplication();

}  // namespace qxsim::simserver

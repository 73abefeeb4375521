#pragma once
// What went wrong inside one run, said once at its end: the component's
// access errors, one line per class and attribute with the first objects
// they hit, and its message boxes, one line per distinct text with a count
// and the objects (block, tray) they belong to. Learnt from the component
// as it happens (its loss observer, its message handler), never from its log.
// Also the run's last line: which log it wrote and by how much it grew.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/MessageBox.h"
#include "transfer/LossReport.h"

namespace qxsim::tool {

class LossSummary : public LossObserver {
 public:
  // Observes this thread's access errors while it lives.
  LossSummary();
  ~LossSummary() override;
  LossSummary(const LossSummary&) = delete;
  LossSummary& operator=(const LossSummary&) = delete;

  void AccessError(const AccessErrorSite& error) override;
  // A message box the component showed, with the text as the tool shows it.
  void Shown(const Message& message, const std::string& text);

  uint64_t accessErrors() const { return accessErrors_; }
  uint64_t messages() const { return messages_; }

  // The lines for standard error, without the tool's name: the access errors
  // by class and attribute in the order first met (each naming `logFile`),
  // then each distinct message.
  std::vector<std::string> lines(const std::string& logFile) const;

 private:
  // One line: what it counts and the first few objects it names.
  struct Group {
    std::string subject, detail;  // class and attribute, or the message's kind and text
    uint64_t count = 0;
    std::vector<std::string> sites;
    bool more = false;  // another object beyond those kept
  };
  void add(std::vector<Group>& groups, std::unordered_map<std::string, size_t>& index,
           const std::string& subject, const std::string& detail, std::string site);

  LossObserver* previous_;
  std::vector<Group> errors_, shown_;
  std::unordered_map<std::string, size_t> errorIndex_, shownIndex_;
  uint64_t accessErrors_ = 0, messages_ = 0;
};

// The size of the file at `path` (0 when there is none).
uint64_t fileSize(const std::string& path);

// "812 bytes", "4.2 kB", "1.0 MB", "1.91 GB".
std::string sizeText(uint64_t bytes);

// How much a run grew its log: the size of the log the reader takes first
// (sim-qx.log in the temporary folder), taken when this is made.
class LogGrowth {
 public:
  LogGrowth();
  // The bytes added to `logFile` since: all of it when it is another file
  // (a sibling log is made for the opening).
  uint64_t of(const std::string& logFile) const;
  // The run's last line, without the tool's name.
  std::string line(const std::string& logFile) const;

 private:
  std::string main_;
  uint64_t before_ = 0;
};

// TEMP set to `folder` (as an absolute path) while this lives: the folder
// the component stages in and logs to. Restored afterwards; nothing changes
// when `folder` is none.
class TempFolderOverride {
 public:
  explicit TempFolderOverride(const std::optional<std::string>& folder);
  ~TempFolderOverride();
  TempFolderOverride(const TempFolderOverride&) = delete;
  TempFolderOverride& operator=(const TempFolderOverride&) = delete;

  // Why the temporary folder cannot be used ("" when it can), naming a
  // folder given as the option that gave it.
  std::string problem() const;

 private:
  std::optional<std::string> given_, set_, old_;
};

}  // namespace qxsim::tool

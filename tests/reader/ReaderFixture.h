/*
 * Each test gets its own world on disk and in the process. SetUp makes the root folder, points
 * TEMP into it, then empties and refills the shared settings store. TearDown takes the message
 * handler away, puts TEMP back and deletes the tree. In between, a test can change the simulator
 * version, read the captured messages, and use the const helpers, which list the folder afresh on
 * each call, to see what an opening has staged.
 */
#pragma once
// A private temporary folder as TEMP, the host library with a settings key,
// captured message boxes, and servers registered under the simulator ProgIDs.
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/HostLibrary.h"
#include "host/Settings.h"
#include "interfaces/SimServer.h"
#include "platform/ClassRegistry.h"
#include "platform/Environment.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "reader/Registration.h"
#include "reader/SimReader.h"
#include "support/TempFolder.h"
#include "transfer/Context.h"

namespace qxsim::testing {

inline const std::vector<std::string>& simulatorProgIds() {
  static const std::vector<std::string> ids = {
      "SimDbs.Database",     "SimDbs.Database.511", "SimDbs.Database.55", "SimDbs.Database.555",
      "SimDbs.Database.56",  "SimDbs.Database.561", "SimDbs.Database.60", "SimDbs.Database.601",
      "SimDbs.Database.70",  "SimDbs.Database.71",  "SimDbs.Database.80", "SimDbs.Database.81",
      "SimDbs.Database.82",  "SimDbs.Database.83",  "SimDbs.Database.90", "SimDbs.Database.91",
      "SimDbs.Database.93",  "SimDbs.Database.94",  "SimDbs.Database.101", "SimDbs.Database.102",
      "SimCSDbs.Database"};
  return ids;
}

inline std::string readText(const std::string& path) {
  std::string s;
  readFile(path, s);
  return s;
}

// Binary mode keeps line ends as given on every platform. The stream is a temporary that closes at
// the end of the statement, so the text is written out before the function returns.
inline void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class ReaderFixture : public ::testing::Test {
 public:
  static constexpr const char* kKeyPath = "Software\\QXMapper\\Readers\\Test";

  void SetUp() override {
    root_ = makePrivateFolder(utf8Path(fsPath(systemTempFolder()) / "qxreader-"));
    ASSERT_FALSE(root_.empty()) << "no private folder in " << systemTempFolder();
    temp_ = root_ + "/temp" + folderSeparator();  // as the reader spells its TEMP
    data_ = root_ + "/data/";
    std::filesystem::create_directories(fsPath(temp_));
    std::filesystem::create_directories(fsPath(data_));
    oldTemp_ = getenv("TEMP") ? getenv("TEMP") : "";
    // Kept apart from the value, because an unset TEMP and an empty one both leave oldTemp_ empty.
    hadTemp_ = getenv("TEMP") != nullptr;
    setEnvironmentVariable("TEMP", root_ + "/temp");

    host::registerHostLibrary();
    registerComponentClasses();
    auto& s = host::SettingsStore::instance();
    // The store is one instance for the whole process, so values left by an earlier test must go
    // before the new ones are written.
    s.clear();
    writeText(data_ + "sim.schema", "schema");
    writeText(data_ + "sim.config", "config");
    s.setValue(kKeyPath, "SCHEMA", data_ + "sim.schema");
    s.setValue(kKeyPath, "CONFIG", data_ + "sim.config");
    setVersion("10.2");
    setMessageHandler([this](const Message& m) { messages_.push_back(m); });
  }

  void TearDown() override {
    // The handler holds this fixture's address, so it must be gone before the object is destroyed.
    setMessageHandler({});
    Context().currentReader = nullptr;
    if (hadTemp_) setEnvironmentVariable("TEMP", oldTemp_);
    else unsetEnvironmentVariable("TEMP");
    // With an error code, remove_all reports a file it cannot delete there instead of throwing out
    // of the teardown.
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(fsPath(root_), ec);
  }

  void setVersion(const std::string& v) {
    host::SettingsStore::instance().setValue(
        host::SettingsStore::instance().rootPath() + "\\Simulators\\Sim", "Version", v);
  }

  // The staging folders of openings in the temporary folder.
  std::vector<std::string> stagingFolders() const {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(fsPath(temp_)))
      if (e.path().filename().string().rfind("qxsim-stage-", 0) == 0) out.push_back(utf8Path(e.path()));
    // Directory iteration has no fixed order; sorting makes the result comparable.
    std::sort(out.begin(), out.end());
    return out;
  }

  // Names of the staged files, in the temporary folder itself or in any
  // opening's staging folder.
  std::vector<std::string> stagedFiles() const {
    // Folder parts are dropped, so a file of the same name staged by two openings is listed twice.
    std::vector<std::string> out;
    std::vector<std::string> folders = stagingFolders();
    folders.push_back(temp_);
    for (const auto& folder : folders)
      for (auto& e : std::filesystem::directory_iterator(fsPath(folder))) {
        const std::string n = e.path().filename().string();
        if (n.rfind("$XSim", 0) == 0) out.push_back(n);
      }
    std::sort(out.begin(), out.end());
    return out;
  }

  // The path of the staged file with the extension, in an opening's folder.
  std::string stagedPath(const std::string& ext) const {
    // Takes the first match in sorted folder order and does not look in the temporary folder
    // itself; an empty string means that no opening holds such a file.
    for (const auto& folder : stagingFolders())
      if (std::filesystem::exists(fsPath(folder + "/$XSim." + ext))) return folder + "/$XSim." + ext;
    return "";
  }

  std::string logPath() const { return temp_ + "sim-qx.log"; }

  std::string root_, temp_, data_;
  std::string oldTemp_;
  bool hadTemp_ = false;
  std::vector<Message> messages_;
};

}  // namespace qxsim::testing

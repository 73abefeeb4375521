#pragma once
// The host's settings tree: keys holding named text values, kept in memory
// for the whole process and filled from registry export (.reg) text. The
// host's RegistryKey and RegistryRoot read it.
//
// Key paths use "\" between key names; names compare ignoring ASCII case;
// empty names (doubled, leading or trailing "\") are skipped; a leading hive
// name (HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKCU, HKLM) is dropped, so
// "HKEY_CURRENT_USER\Software\QXMapper" and "software\qxmapper\" are one key.
// Setting a value or loading a section creates the key and every key above
// it. Value names compare ignoring ASCII case too; "" is the key's default
// value. All members may be called from any thread.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qxsim::host {

// Error number of a settings file that cannot be read as .reg text.
inline constexpr int kInvalidFileFormat = 321;

class SettingsStore {
 public:
  static SettingsStore& instance();

  // Stores the value (replacing one of the same name), creating the key.
  void setValue(const std::string& keyPath, const std::string& name, const std::string& value);
  // The stored value, or nothing when the key or the value is missing.
  std::optional<std::string> value(const std::string& keyPath, const std::string& name) const;
  // True for a key that was created, or lies above one; the root ("") always.
  bool hasKey(const std::string& keyPath) const;
  // Drops every key and value and restores the default root path.
  void clear();

  // Loads registry export text (see docs/settings.md). On malformed text an
  // AutomationError (kInvalidFileFormat) names the source and the 1-based
  // line, and nothing of that text is stored. A file that cannot be read is
  // error 53. Later values of the same name replace earlier ones.
  // Values named in `fileValues` (compared ignoring ASCII case) hold file
  // paths: one that is relative is taken relative to the .reg file's folder,
  // so a settings file works from whatever folder it is loaded; blanks
  // around it are dropped. Absolute paths, Windows drive and UNC paths and
  // empty values stay as written.
  void loadRegFile(const std::string& path, const std::vector<std::string>& fileValues = {});
  void loadRegText(const std::string& text, const std::string& sourceName);

  // The path of the host's settings root; default "Software\QXMapper".
  std::string rootPath() const;
  void setRootPath(const std::string& path);

  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

 private:
  SettingsStore();

  struct Key {
    std::map<std::string, std::string> values;  // folded name → value
  };
  // Folded path ("SOFTWARE\QXMAPPER") of the key; "" is the root.
  static std::string foldedPath(const std::string& keyPath);
  // Parses the text and stores it; relative values named in `fileValues`
  // are prefixed with `folder` ("" or ending in a folder separator).
  void load(const std::string& text, const std::string& sourceName,
            const std::vector<std::string>& fileValues, const std::string& folder);
  Key& createKeyLocked(const std::string& folded);

  mutable std::mutex mutex_;
  std::map<std::string, Key> keys_;
  std::string rootPath_;
};

}  // namespace qxsim::host

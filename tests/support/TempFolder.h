#pragma once
// A private folder for one test (a name nobody can guess, the user's alone)
// in the test program's temporary folder, removed with everything in it
// afterwards; and paths between UTF-8 strings, which the component takes,
// and std::filesystem, whose narrow strings on Windows are in the ANSI
// code page.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/PrivateFiles.h"

namespace qxsim::testing {

inline std::filesystem::path fsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string utf8Path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The system's temporary folder (TEMP, else the system's default).
inline std::string systemTempFolder() { return utf8Path(std::filesystem::temp_directory_path()); }

class TempFolder {
 public:
  // In `parent` (the system's temporary folder when empty), named `stem`
  // and a unique suffix.
  explicit TempFolder(const std::string& stem = "qxtest-", const std::string& parent = "") {
    const std::string base = parent.empty() ? systemTempFolder() : parent;
    path_ = makePrivateFolder(utf8Path(fsPath(base) / stem));
    if (path_.empty()) std::abort();  // nothing of a test could work without it
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(fsPath(path_), ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // The file's path as the component composes its own (the system's separator).
  std::string file(const std::string& name) const { return path_ + kSeparator + name; }
  std::string write(const std::string& name, const std::string& bytes) const {
    std::ofstream(fsPath(file(name)), std::ios::binary) << bytes;
    return file(name);
  }
  std::string read(const std::string& name) const {
    std::ifstream in(fsPath(file(name)), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
#ifdef _WIN32
  static constexpr char kSeparator = '\\';
#else
  static constexpr char kSeparator = '/';
#endif
  std::string path_;
};

}  // namespace qxsim::testing

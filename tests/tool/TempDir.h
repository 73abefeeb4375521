/*
 * Creates a uniquely named folder on construction and deletes it on destruction, with helpers that
 * give paths inside it and write or read whole files as raw bytes.
 */
#pragma once
// A private folder for one test, removed with everything in it afterwards.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace qxsim::tool::testing {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qxtool-XXXXXX").string();
    // mkdtemp replaces the six X in the buffer itself, so tmpl holds the real name afterwards.
    if (!::mkdtemp(tmpl.data())) std::abort();  // mode 0700: not a shared folder
    path_ = tmpl;
  }
  ~TempDir() {
    // With an error code remove_all reports a file system error instead of throwing, which would
    // end the process from a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::string write(const std::string& name, const std::string& bytes) const {
    std::ofstream(file(name), std::ios::binary) << bytes;
    return file(name);
  }
  std::string read(const std::string& name) const {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(file(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string path_;
};

}  // namespace qxsim::tool::testing

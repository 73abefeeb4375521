#include "platform/TempFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/posix/PosixFiles.h"

namespace qxsim {

using namespace posix;

namespace {

// The folder the temporary folder is taken from: $TEMP, or the platform's
// when TEMP is unset or empty (taken as it stands, an empty TEMP would put
// the staged files and the log in the root folder).
std::string tempBase() {
  const char* env = std::getenv("TEMP");
  if (env && *env) return env;
  std::error_code ec;
  std::string base = std::filesystem::temp_directory_path(ec).string();
  return ec || base.empty() ? "/tmp" : base;
}

bool writableByOthers(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

std::string refusalOf(const std::string& base, const struct stat& st) {
  if (!writableByOthers(st) || (st.st_mode & S_ISVTX) != 0) return "";
  return "the temporary folder " + base +
         " may be written by others (its group or everyone) and has no sticky bit: another "
         "user could rename the reader's files there and put links in their place (give it the "
         "sticky bit, chmod +t, or set TEMP to a folder of your own)";
}

}  // namespace

std::string tempFolderRefusal() {
  const std::string base = tempBase();
  struct stat st {};
  if (::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  return refusalOf(base, st);
}

std::string tempFolder() {
  const std::string base = tempBase();
  const int baseFd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (baseFd < 0) return withSlash(base);
  struct stat st {};
  if (::fstat(baseFd, &st) != 0) {
    ::close(baseFd);
    return withSlash(base);
  }
  if (const std::string refusal = refusalOf(base, st); !refusal.empty()) {
    ::close(baseFd);
    accessError(refusal);
  }
  // Only a folder that no one else can write keeps our fixed names safe:
  // in a shared one (sticky, so others cannot move what is ours) the files
  // go into a private folder of our own.
  if (!writableByOthers(st) && st.st_uid == ::geteuid()) {
    HeldFolders::instance().hold(withSlash(base), baseFd);
    return withSlash(base);
  }

  const std::string name = "qxsimread-" + std::to_string(::getuid());
  const std::string priv = withSlash(base) + name;
  const bool made = ::mkdirat(baseFd, name.c_str(), 0700) == 0;
  const int made_errno = errno;
  const int fd = ::openat(baseFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const int open_errno = errno;
  ::close(baseFd);
  if (!made && made_errno != EEXIST) accessError("cannot create " + priv, made_errno);
  if (fd < 0) {
    if (open_errno == ELOOP || open_errno == ENOTDIR) accessError(priv + " is not a folder");
    accessError("cannot inspect " + priv);
  }
  struct stat pst {};
  // What is checked is the folder the descriptor holds, whatever its name
  // says later.
  if (::fstat(fd, &pst) != 0) {
    ::close(fd);
    accessError("cannot inspect " + priv);
  }
  if (pst.st_uid != ::getuid()) {
    ::close(fd);
    accessError(priv + " belongs to another user");
  }
  if ((pst.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
    ::close(fd);
    accessError("cannot make " + priv + " private");
  }
  HeldFolders::instance().hold(withSlash(priv), fd);
  return withSlash(priv);
}

}  // namespace qxsim

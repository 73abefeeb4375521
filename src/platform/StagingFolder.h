#pragma once
// Folders of one opening's own, and the removal of what is left of them.
#include <string>

#include "platform/FileHandle.h"

namespace qxsim {

// Removes every entry of the folder whose name begins with `stem` followed by
// a dot; links are removed themselves. Returns the number found; errors while
// deleting are ignored.
int deleteFilesWithStem(const std::string& folder, const std::string& stem);

// A folder of one opening's own inside `parent` (a name no one can guess,
// private to the user: mode 0700 on POSIX), its path ending with a folder
// separator; error 75 when it cannot be made. While the returned object lives
// the folder is marked in use, so removeStaleStagingFolders of another
// process leaves it alone; remove() (or the destructor) deletes the folder
// and every entry in it (links themselves, never their targets).
class StagingFolder {
 public:
  StagingFolder() = default;
  explicit StagingFolder(const std::string& parent);
  ~StagingFolder();
  StagingFolder(StagingFolder&& other) noexcept;
  StagingFolder& operator=(StagingFolder&& other) noexcept;
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;

  const std::string& path() const { return path_; }  // "" when none
  void remove();

 private:
  std::string path_;
  FileHandle lock_;  // the folder, held open and locked while it is in use
};

// Removes the staging folders in `parent` that no live opening holds and that
// were last changed more than `minAgeSeconds` ago (left behind by a process
// that was killed). Returns how many went; never throws.
int removeStaleStagingFolders(const std::string& parent, int minAgeSeconds = 60);

}  // namespace qxsim

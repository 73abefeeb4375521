#pragma once
// Folders and files made new for this process alone: a name nobody can
// guess in advance, readable and writable by the user only (modes 0700 and
// 0600 on POSIX; on Windows the folder's access list, inherited from the
// per-user temporary folder). On failure errno says why, as the C library's
// calls say it.
#include <string>

namespace qxsim {

// Makes the folder `prefix` followed by a unique suffix and returns its path
// (no "/" at the end); "" when none could be made.
std::string makePrivateFolder(const std::string& prefix);

// Creates `path`, which must not exist yet (a link there is not followed),
// and writes `bytes` into it; false when it cannot be created or written in
// full.
bool writeNewFile(const std::string& path, const std::string& bytes);

// Removes a file, or an empty folder; false when nothing was removed.
bool removeFile(const std::string& path);
bool removeEmptyFolder(const std::string& path);

}  // namespace qxsim

#pragma once
// The temporary folder the reader's own files go to, and the rule that keeps
// its fixed names safe.
//
// Folder paths handed out here end with a folder separator ("/"; "\" on
// Windows unless TEMP ends with "/") so that callers append a file name
// directly, as the system composes its fixed names.
#include <string>

namespace qxsim {

// The temporary folder: $TEMP, or the platform temporary directory when TEMP
// is unset. When that folder can be written by anyone but us (group- or
// world-writable with the sticky bit, or another user's), a private per-user
// subfolder "qxsimread-<uid>" (mode 0700) is used instead; one that is a
// symlink or belongs to someone else is refused with error 75, and so is a
// folder that tempFolderRefusal refuses. A TEMP naming a folder that does
// not exist is returned as it is: later file operations in it fail quietly
// or with their own errors. The rule is one of POSIX permissions: on Windows
// the per-user TEMP is private by its access list and is used as it is
// (the mode bits the C runtime reports there say nothing of who may write).
//
// On POSIX the folder returned is held open by its descriptor for as long as
// it exists, and so are the staging folders made in it: every later name in
// them (copies, deletions, the log) is opened relative to what is held, so a
// rename of the folder, or a link put in its place, cannot send a write
// anywhere else. On Windows no one else may rename in the per-user TEMP,
// and a staging folder is held open without sharing its rename or removal.
std::string tempFolder();

// Why the temporary folder (as tempFolder takes it) cannot be used, naming
// it, or "" when it can: one that others (its group or everyone) may write
// without the sticky bit, where another user can rename the private folder
// and put a link in its place. A folder that does not exist passes, and so
// does every folder where the rule does not apply (Windows).
std::string tempFolderRefusal();

}  // namespace qxsim

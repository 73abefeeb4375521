#pragma once
// Files and the temporary folder, without a shell anywhere.
//
// Folder paths handed out here end with "/" so that callers append a file
// name directly, as the system composes its fixed names.
#include <string>

namespace qxsim {

// The temporary folder: $TEMP, or the platform temporary directory when TEMP
// is unset. When that folder is shared with other users (world-writable), a
// private per-user subfolder "qxsimread-<uid>" (mode 0700) is used instead;
// one that is a symlink or belongs to someone else is refused with error 75.
// A TEMP naming a folder that does not exist is returned as it is: later file
// operations in it fail quietly or with their own errors.
std::string tempFolder();

// True when a regular file (or a link to one) exists at the path.
bool fileExists(const std::string& path);

// Copies a file. The destination is replaced; a symlink at the destination is
// removed, never followed. Error 53 when the source is missing, 75 otherwise.
void copyFile(const std::string& from, const std::string& to);

// Removes every entry of the folder whose name begins with `stem` followed by
// a dot; links are removed themselves. Returns the number found; errors while
// deleting are ignored.
int deleteFilesWithStem(const std::string& folder, const std::string& stem);

// Appends bytes with a single write() on a descriptor opened with O_APPEND and
// O_NOFOLLOW, kept open per path on this thread and reopened when the file at
// the path is no longer the one it holds. Returns false when nothing could be
// written; never throws.
bool appendToFile(const std::string& path, const std::string& bytes);

// Closes the descriptor that appendToFile keeps for the path, if any, after
// writing what a batch holds for it.
void closeAppendFile(const std::string& path);

// While an AppendBatch lives on this thread, appendToFile collects the bytes
// instead of writing them; when the outermost batch ends (also by an
// exception) they are written, one write() per file. A host operation opens
// one, so its log entries land together, in order, before it returns,
// without a system call per entry. Large batches are written as they grow.
class AppendBatch {
 public:
  AppendBatch();
  ~AppendBatch();
  AppendBatch(const AppendBatch&) = delete;
  AppendBatch& operator=(const AppendBatch&) = delete;
};

// Reads a whole file; false when it cannot be read.
bool readFile(const std::string& path, std::string& out);

// The folder and base name (without extension) of the module holding the
// component's code, for messages that name it.
std::string moduleFolder();
std::string moduleBaseName();

}  // namespace qxsim

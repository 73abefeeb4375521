#pragma once
// What the Windows implementation's files share: paths turned from UTF-8
// into the UTF-16 every Windows call takes (never the narrow code page, which
// loses every letter it lacks), handles, identities of files, error texts.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/FileHandle.h"

namespace qxsim::win32 {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

// The path with a folder separator at its end ('\' unless it has one).
std::string withSlash(std::string p);

// The system's text for an error code (GetLastError), without its line end.
std::string systemReason(DWORD error);

[[noreturn]] void accessError(const std::string& what);
// The same, with the system's reason for `error`.
[[noreturn]] void accessError(const std::string& what, DWORD error);

// Whether the error says that nothing is at the path (or its folder).
bool isMissing(DWORD error);

HANDLE handleOf(const FileHandle& file);
// The handle as owned; an invalid one as none.
FileHandle own(HANDLE h);

// What a file is on its volume, whatever its names: the volume's serial
// number and the file's index there.
struct FileIdentity {
  DWORD volume = 0;
  uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};
bool identityOf(HANDLE h, FileIdentity& id);

// Opens what is at the path itself (a link is not followed, a folder is
// opened as well) with `access`, shared with every other opener.
HANDLE openItself(const std::string& path, DWORD access);

// What the handle is when it is not a regular file ("a folder", "a FIFO
// (named pipe)", …); "" for a regular file.
std::string notRegularKind(HANDLE h);
// "… is a folder, not a regular file".
std::string notRegularText(const std::string& path, const std::string& kind);
// After a failed open: what lies at the path when it is not a regular file;
// "" when it is one or nothing is there.
std::string notRegularAt(const std::string& path);

// Deletes the entry at the path: a link itself (to a folder or a file), an
// empty folder, a file.
bool deleteEntry(const std::string& path);

}  // namespace qxsim::win32

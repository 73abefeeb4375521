#pragma once
// Folder separators as the system reads paths: '/' everywhere, and '\' as
// well on Windows, where '\' is also the one it writes.
#include <cstddef>
#include <string_view>

namespace qxsim {

// The separator the system writes between a folder and a name in it.
char folderSeparator();

// Whether `c` separates folders in a path on this system.
bool isFolderSeparator(char c);

// Where the last folder separator of the path is; npos when it has none.
size_t lastFolderSeparator(std::string_view path);

}  // namespace qxsim

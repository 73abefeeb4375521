/*
 * Path separator rules for POSIX, where only the slash divides folders.
 */
#include "platform/Paths.h"

namespace qxsim {

char folderSeparator() { return '/'; }

bool isFolderSeparator(char c) { return c == '/'; }

size_t lastFolderSeparator(std::string_view path) { return path.rfind('/'); }

}  // namespace qxsim

/*
 * Hands out backslash as the separator but recognises either slash in a path.
 */
#include "platform/Paths.h"

namespace qxsim {

char folderSeparator() { return '\\'; }

bool isFolderSeparator(char c) { return c == '\\' || c == '/'; }

size_t lastFolderSeparator(std::string_view path) { return path.find_last_of("\\/"); }

}  // namespace qxsim

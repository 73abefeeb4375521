#pragma once
// What the tool checks before it hands a file to the reader, so that a
// failure names its cause in the user's own terms: the file as given, the
// system's reason, and what would be accepted. The reader itself is not
// changed by any of this; it would refuse the same files, with the texts of
// its message boxes.
#include <string>

namespace qxsim::tool {

// Why the file cannot be read: "" when it is a regular file that can be
// opened; else the system's reason ("No such file or directory") or what it
// is instead ("a folder, not a file").
std::string whyUnreadable(const std::string& path);

// For a results file handed to the stand-in server (not a trace or log):
// "" when the reader can take it; else one line naming the file and the
// cause: an extension the reader does not stage, a file that cannot be
// read, a .pr1 without its .pr2 and .pr3, text that is not JSON (with its
// line and column) or not a stand-in database.
std::string resultsFileProblem(const std::string& path);

// The temporary folder TEMP names: "" when it is a folder the tool can write
// in (or TEMP is unset); else "TEMP=/nonexistent: no such directory" and the like.
std::string tempFolderProblem();

// A file the settings name (`entry` is SCHEMA or CONFIG) as the reader
// will test it: "" when a file is there; else what is wrong, with the path
// as the settings hold it and how to give another.
std::string settingsFileProblem(const std::string& entry, const std::string& path);

// Line and column (both from 1) of a byte offset in a text.
std::pair<size_t, size_t> lineAndColumn(const std::string& text, size_t offset);

}  // namespace qxsim::tool

#pragma once
// The files and folders this process makes for a while only (a staging
// folder, a private copy of a trace, an output not yet renamed into place),
// entered in one table so that a process ended by a signal can remove them
// before it goes. Their owners remove them as always; the table only knows
// they exist. Thread-safe.
#include <cstddef>
#include <functional>
#include <string>

namespace qxsim {

enum class LeftoverKind { File, Folder };

// Runs `make`, which makes a file or folder and returns its path ("" when it
// made none), and enters what it made. Both happen with the table held, so
// removeLeftoversForExit finds either nothing or the whole entry. Returns
// what `make` returned.
std::string makeLeftover(LeftoverKind kind, const std::function<std::string()>& make);

// Forgets the entry of `path`, after running `finish` (a rename that puts
// the file in its place, the removal by its owner) with the table held.
void forgetLeftover(const std::string& path, const std::function<void()>& finish = {});

// Removes every entered file and folder (a folder with everything in it;
// links themselves, never what they point to) and keeps the table held from
// then on, so nothing is entered or forgotten any more: for a process about
// to end. Returns how many entries there were.
size_t removeLeftoversForExit();

}  // namespace qxsim

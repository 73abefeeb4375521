#pragma once
// Where a command's output goes. Every command that writes (dump, trace
// extract, report) goes through here, so a failed run never destroys what
// the user had at the output path and an output never overwrites an input.
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileHandle.h"

namespace qxsim::tool {

// True for the output names that mean standard output: none given, or "-".
bool isStandardOutput(const std::string& path);

// Why `output` may not be written: "" when it may; else a message naming the
// input it would overwrite. Two names are one file when both exist and share
// device and inode (links included), or, when either does not exist, when
// their absolute, normalised paths are equal.
std::string outputOverwritesInput(const std::string& output, const std::vector<std::string>& inputs);

// As outputOverwritesInput, for the logs of a run in `logFolder` (ending
// with "/"): refuses an output that is its sim-qx.log or any sim-qx*.log
// there, whether one exists yet or not, or another name of one of them.
std::string outputOverwritesLog(const std::string& output, const std::string& logFolder);

// Writes `text` to standard output (`out`) or to the file. A file is written
// into a new temporary file in the same folder and renamed over the path only
// once all of it is written, so on any failure the file at the path is as it
// was. A symbolic link at the path keeps pointing where it did (its target
// is replaced); a device or FIFO is written directly. The mode of a file it
// replaces is kept; a new file gets 0666 less the umask. On failure the
// reason (with the system's) goes to `err` and the result is false.
bool writeOutput(const std::string& text, const std::string& path, std::ostream& out,
                 std::ostream& err);

// writeOutput in two steps, for a command that runs a while: begin() makes
// the temporary file beside the path at once, before the command reads
// anything, so an output that cannot be made there (no such folder, no
// right to write it) is known first; commit() writes the text and renames
// the file over the path. A PendingOutput that goes without its commit (the
// run failed) removes its file and leaves the path as it was. The temporary
// file is entered as a leftover (platform/Leftovers.h): a signal that ends
// the process removes it.
class PendingOutput {
 public:
  PendingOutput() = default;
  ~PendingOutput();
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  // False after saying why on `err`. Standard output, a device or a FIFO
  // needs nothing made: they are opened at the commit.
  bool begin(const std::string& path, std::ostream& err);
  // Writes a piece of the output at once: to standard output, into what
  // begin() made, or into the device or FIFO (opened at the first piece).
  // A piece that cannot be written is remembered (standard output says so
  // on `err` then): nothing more is written, and the commit fails.
  void write(std::string_view piece, std::ostream& out, std::ostream& err);
  // As writeOutput, into what begin() made, `text` after the pieces
  // written before; once only.
  bool commit(const std::string& text, std::ostream& out, std::ostream& err);

 private:
  void discard();
  std::string path_, target_, tmp_;
  FileHandle file_;
  bool inPlace_ = false;
  unsigned mode_ = 0;
  bool failed_ = false;  // a piece could not be written
  int error_ = 0;        // why
};

}  // namespace qxsim::tool

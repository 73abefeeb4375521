#pragma once
// What the fuzz targets share: one private folder per process that the reader
// takes as its TEMP (staged copies and the log never reach a user's own log),
// files inside it, and checks of the tool's output forms.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qxsim::fuzz {

// The process's private folder (mode 0700, made inside $TEMP or the platform
// temporary directory on first use, removed at exit). On first use TEMP is
// set to its "temp" subfolder, which clearTemp() empties.
const std::string& privateFolder();

// The reader's TEMP inside the private folder.
std::string tempFolder();

// Removes everything the reader left in its TEMP (the log, staged copies),
// so every input starts from the same state and nothing piles up.
void clearTemp();

// Writes `bytes` to `name` inside the private folder (never through a link)
// and gives its path.
std::string writeFile(const std::string& name, std::string_view bytes);

// The whole file, or "" when it cannot be read.
std::string readFile(const std::string& path);

// Aborts with `what` on standard error: a property of the target failed.
[[noreturn]] void fail(const std::string& what);

// The tool's JSON parses and its CSV has the documented header and six fields
// in every record; aborts otherwise.
void checkJson(const std::string& json);
void checkCsv(const std::string& csv);

// Renames `from` to `to` in a database document: every member name and
// every text equal to it, at any depth (the documents are ours and shallow).
void renameEverywhere(nlohmann::ordered_json& node, const std::string& from, const std::string& to);

// Reads the fuzz input as a stream of choices; 0 once it is used up.
class Choices {
 public:
  Choices(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t word() { return static_cast<uint16_t>(byte() << 8 | byte()); }
  bool empty() const { return pos_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace qxsim::fuzz

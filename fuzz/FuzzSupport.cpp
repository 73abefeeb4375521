/*
 * Gives the fuzz targets a scratch folder and strict checks on what the tool prints. The folder
 * comes into being the first time a path is asked for, and that same step points TEMP into it, so
 * a target has to touch it before the reader looks TEMP up. The checks return nothing: the first
 * broken property ends the process through fail().
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include "platform/Environment.h"
#include "platform/PrivateFiles.h"

namespace qxsim::fuzz {

namespace fs = std::filesystem;

namespace {

std::string makePrivateFolder() {
  std::string base;
  if (const char* t = std::getenv("TEMP"); t && *t) base = t;
  else base = fs::temp_directory_path().string();
  std::error_code ec;
  fs::create_directories(base, ec);  // a test's own TEMP may not exist yet
  const std::string folder = qxsim::makePrivateFolder(base + "/qxfuzz-");
  if (folder.empty()) fail("cannot make a private folder in " + base);
  const std::string temp = folder + "/temp";
  if (!fs::create_directory(fs::u8path(temp), ec)) fail("cannot make " + temp);
  // Comes after base was read from the old TEMP. A second run would nest a new folder inside this
  // one, which the static in privateFolder() prevents.
  qxsim::setEnvironmentVariable("TEMP", temp);
  return folder;
}

void removePrivateFolder() {
  std::error_code ec;
  fs::remove_all(privateFolder(), ec);
}

}  // namespace

const std::string& privateFolder() {
  static const std::string folder = [] {
    std::string f = makePrivateFolder();
    return f;
  }();
  // Registered after the string above is constructed. Exit work runs in reverse order, so the
  // handler still finds the string alive when it asks for the path.
  static const bool cleanup = [] { return std::atexit(removePrivateFolder) == 0; }();
  (void)cleanup;
  return folder;
}

std::string tempFolder() { return privateFolder() + "/temp"; }

void clearTemp() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(tempFolder(), ec)) {
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);
  }
}

std::string writeFile(const std::string& name, std::string_view bytes) {
  const std::string path = privateFolder() + "/" + name;
  qxsim::removeFile(path);  // written anew, never through a link left there
  if (!qxsim::writeNewFile(path, std::string(bytes))) fail("cannot write " + path);
  return path;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void fail(const std::string& what) {
  std::cerr << "fuzz property failed: " << what << std::endl;
  // abort() skips atexit handlers, so the private folder of a failed run stays on disk.
  std::abort();
}

void checkJson(const std::string& json) {
  if (!nlohmann::json::accept(json)) fail("the dump's JSON does not parse:\n" + json.substr(0, 2000));
}

// Walks the text once as a small state machine. Commas and line ends count only outside quotes, so
// five such commas make the six fields required.
void checkCsv(const std::string& csv) {
  static constexpr std::string_view kHeader = "kind,id,name,value,units,qualifier\r\n";
  if (csv.compare(0, kHeader.size(), kHeader) != 0) fail("the CSV header is not the documented one");
  int fields = 1;
  bool quoted = false, fieldStart = true;
  size_t record = 1;
  for (size_t i = kHeader.size(); i < csv.size(); ++i) {
    const char c = csv[i];
    if (quoted) {
      if (c == '"') {
        // A doubled quote is one literal quote: in "a""b" the field goes on to the last quote.
        if (i + 1 < csv.size() && csv[i + 1] == '"') ++i;
        else quoted = false;
      }
      continue;
    }
    if (c == '"') {
      if (!fieldStart) fail("a quote inside an unquoted CSV field in record " + std::to_string(record));
      quoted = true;
    } else if (c == ',') {
      ++fields;
      fieldStart = true;
      continue;
    } else if (c == '\r') {
      if (i + 1 >= csv.size() || csv[i + 1] != '\n')
        fail("a bare CR outside quotes in CSV record " + std::to_string(record));
      if (fields != 6)
        fail("CSV record " + std::to_string(record) + " has " + std::to_string(fields) + " fields");
      // Steps over the LF of the pair, so the LF branch below sees only bare ones.
      ++i;
      ++record;
      fields = 1;
    } else if (c == '\n') {
      fail("a bare LF outside quotes in CSV record " + std::to_string(record));
    }
    fieldStart = c == '\r';
  }
  if (quoted) fail("the CSV ends inside a quoted field");
  if (!csv.empty() && csv.back() != '\n') fail("the CSV's last record has no line end");
}

void renameEverywhere(nlohmann::ordered_json& node, const std::string& from, const std::string& to) {
  if (node.is_string()) {
    if (node.get_ref<const std::string&>() == from) node = to;
    return;
  }
  if (node.is_array()) {
    for (auto& e : node) renameEverywhere(e, from, to);
    return;
  }
  if (!node.is_object()) return;
  // Keys cannot be changed in place, so the object is rebuilt in its old member order. If both
  // names exist, the later value wins: renaming S1 to S2 in {"S1": 1, "S2": 2} leaves {"S2": 2}.
  nlohmann::ordered_json renamed = nlohmann::ordered_json::object();
  for (auto it = node.begin(); it != node.end(); ++it) {
    renameEverywhere(it.value(), from, to);
    renamed[it.key() == from ? to : it.key()] = std::move(it.value());
  }
  node = std::move(renamed);
}

}  // namespace qxsim::fuzz

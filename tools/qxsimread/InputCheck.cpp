/*
 * Checks results files, the temporary folder and settings files ahead of the reader, answering
 * with an empty string for no objection or with one line of text for the user. resultsFileProblem
 * goes from cheap tests to dear ones: extension, readability, companion files, then a full parse
 * in jsonProblem. A database that parses there is kept for the opening that follows, so that check
 * has an effect beyond its answer. System reasons come from errno, which has to be read before
 * another call changes it.
 */
#include "qxsimread/InputCheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/AutomationError.h"
#include "platform/Files.h"
#include "platform/InputFile.h"
#include "platform/Paths.h"
#include "platform/PrivateFiles.h"
#include "platform/Variant.h"
#include "simserver/SimServer.h"

namespace qxsim::tool {

namespace {

// A dot counts only after the last folder separator: "runs.v2/data" has no extension, while
// "a/RUN.PRZ" gives ".prz", dot included and in lower case.
std::string extensionOf(const std::string& path) {
  const size_t slash = lastFolderSeparator(path);
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return toLowerAscii(path.substr(dot));
}

// Remembers only where JSON stops being JSON; nlohmann's own message is
// for programmers, not for the person who wrote the file.
struct SyntaxProbe : nlohmann::json_sax<nlohmann::json> {
  size_t errorByte = 0;
  // Each value callback returns true to keep the parse going and stores nothing; parse_error
  // returns false, which ends the parse and makes sax_parse return false.
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception&) override {
    errorByte = position;
    return false;
  }
};

std::string jsonProblem(const std::string& shown, const std::string& path) {
  std::string text;
  if (!readFile(path, text)) return shown + ": cannot be read: " + std::strerror(errno);
  std::string why;
  try {
    // The database the run opens next is this one: it is handed on, so the
    // document is parsed once.
    auto db = simserver::StandInDatabase::fromJsonText(text);
    // The text is given up only once fromJsonText has succeeded. When that throws, the code below
    // still needs it to look for a syntax error.
    simserver::StandInDatabase::keepForOpening(std::move(text), std::move(db));
    return "";
  } catch (const simserver::DatabaseFormatError& e) {
    why = e.what();
  }
  simserver::replaceLoneSurrogates(text);  // as the stand-in reads it
  SyntaxProbe probe;
  // Tells broken JSON from valid JSON that is no database: only the second reaches the last
  // return, which gives the reason saved in why.
  if (!nlohmann::json::sax_parse(text, &probe)) {
    // The parser counts the byte it stopped at from 1.
    const size_t at = probe.errorByte ? probe.errorByte - 1 : 0;
    // The clamp keeps the offset inside the text when the parser stopped past the last byte, as it
    // can when the document ends too early.
    const auto [line, column] = lineAndColumn(text, std::min(at, text.size()));
    return shown + ": not valid JSON at line " + std::to_string(line) + ", column " +
           std::to_string(column) + " (the stand-in server reads a results file as a JSON "
           "database, see docs/database-format.md)";
  }
  return shown + ": not a stand-in database: " + why + " (see docs/database-format.md)";
}

}  // namespace

std::pair<size_t, size_t> lineAndColumn(const std::string& text, size_t offset) {
  size_t line = 1, lineStart = 0;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  return {line, offset - lineStart + 1};
}

std::string whyUnreadable(const std::string& path) { return InputFile(path).problem(); }

std::string resultsFileProblem(const std::string& path) {
  const std::string ext = extensionOf(path);
  if (ext != ".prz" && ext != ".pr1" && ext != ".xml")
    return "cannot open " + path +
           ": the results file must end in .prz, .pr1 or .xml (or be a log, see trace list)";
  if (const std::string why = whyUnreadable(path); !why.empty())
    return "cannot open " + path + ": " + why;
  if (ext == ".pr1") {
    // The reader stages the three files of the head, in lower case.
    const std::string head = path.substr(0, path.size() - 4);
    // head keeps the case of the given path but the endings are lower case, so "RUN.PR1" asks for
    // "RUN.pr2" and "RUN.pr3". Both are tried before answering, so one line can name both.
    std::string missing;
    int count = 0;
    for (const char* other : {".pr2", ".pr3"}) {
      if (fileExists(head + other)) continue;
      missing += (count++ ? " and " : "") + head + other;
    }
    if (count) return path + ": " + missing + (count == 1 ? " is" : " are") + " missing";
  }
  // An .xml file is accepted once it can be read; .prz and .pr1 must also parse as a database.
  if (ext == ".xml") return "";
  return jsonProblem(path, path);
}

std::string tempFolderProblem() {
  const char* env = std::getenv("TEMP");
  // Unset and empty are treated alike: no folder is named that could be examined, so
  // tempFolderRefusal alone decides.
  if (!env || !*env) return tempFolderRefusal();
  const std::string shown = std::string("TEMP=") + env;
  struct stat st {};
  if (::stat(env, &st) != 0)
    return shown + (errno == ENOENT ? std::string(": no such directory")
                                    : ": " + std::string(std::strerror(errno)));
  if (!S_ISDIR(st.st_mode)) return shown + ": not a directory";
  // Making an entry in a folder takes both write and search permission, hence the two flags.
  if (::access(env, W_OK | X_OK) != 0)
    return shown + ": " + std::strerror(errno) + " (the reader stages its files and writes its log there)";
  if (std::string refusal = tempFolderRefusal(); !refusal.empty()) return refusal;
  // The reader's first step there is a staging folder, and an open that
  // cannot make one fails without a word: a file system such as /proc
  // passes the checks above and takes no new folder.
  try {
    const std::string probe = makePrivateFolder(tempFolder() + "qxsim-probe-");
    if (probe.empty())
      return shown + ": cannot create a folder in it: " + std::strerror(errno) +
             " (the reader stages its files and writes its log there)";
    // The probe was needed only to see that it could be made. An AutomationError from a step in
    // this block becomes text instead of leaving the function.
    removeEmptyFolder(probe);
  } catch (const AutomationError& e) {
    return shown + ": " + e.description();
  }
  return "";
}

// The entry name is turned into its option, SCHEMA giving --schema, so that each refusal tells how
// to name another file. An empty path is answered first, as there is no file to test.
std::string settingsFileProblem(const std::string& entry, const std::string& path) {
  const std::string option = "--" + toLowerAscii(entry);
  if (path.empty())
    return "the settings name no " + entry + " file (give " + option + " FILE, or \"" + entry +
           "\" in the --settings file)";
  if (const std::string why = whyUnreadable(path); !why.empty())
    return "the " + entry + " file " + path + ": " + why + " (" + option +
           " FILE names another; the reader only checks that it exists)";
  return "";
}

}  // namespace qxsim::tool

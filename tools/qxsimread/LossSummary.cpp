/*
 * Collects access errors and shown messages during a run, turns them into closing lines, and
 * measures the log and redirects TEMP around it. LossSummary registers itself as the loss
 * observer; AccessError and Shown both feed add, which groups equal events, and lines then merges
 * and words the groups. LogGrowth has to be made before the run, since it compares later sizes
 * with the one it took at the start. TempFolderOverride changes the environment of the whole
 * process until it is destroyed.
 */
#include "qxsimread/LossSummary.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/AutomationError.h"
#include "platform/Environment.h"
#include "platform/Files.h"
#include "qxsimread/HostRun.h"
#include "qxsimread/InputCheck.h"
#include "reader/SimReader.h"

namespace qxsim::tool {

namespace {

// Objects named on one line; the rest are an ellipsis.
constexpr size_t kSitesShown = 3;
// Attributes named on one line.
constexpr size_t kAttributesShown = 4;

// The stage of a column, or the object asked for.
std::string siteText(const TransferSite& site) {
  // Tray 0 is a real tray; a negative number means that none applies.
  if (site.tray >= 0) return site.requestId + " tray " + std::to_string(site.tray);
  return site.requestId;
}

std::string joinedSites(const std::vector<std::string>& sites, bool more) {
  std::string out;
  for (const std::string& s : sites) {
    if (!out.empty()) out += ", ";
    out += s;
  }
  if (more) out += ", …";
  return out;
}

}  // namespace

// SetLossObserver hands back the observer it replaces, and the destructor reinstates it. Nested
// summaries must therefore end in the reverse order of their making. Events are not passed on to
// previous_ meanwhile.
LossSummary::LossSummary() : previous_(SetLossObserver(this)) {}

LossSummary::~LossSummary() { SetLossObserver(previous_); }

// Groups stay in the order first met, and the index holds positions rather than pointers, so it
// stays valid when the vector grows. Objects A, B, A, C, D under one key give a count of 5, the
// sites A, B, C and more set.
void LossSummary::add(std::vector<Group>& groups, std::unordered_map<std::string, size_t>& index,
                      const std::string& subject, const std::string& detail, std::string site) {
  std::string key = subject;
  // The zero byte keeps pairs apart that would otherwise join to the same text, such as "ab" with
  // "c" and "a" with "bc".
  key.append(1, '\0').append(detail);
  auto [it, fresh] = index.try_emplace(std::move(key), groups.size());
  if (fresh) groups.push_back({subject, detail, 0, {}, false});
  Group& g = groups[it->second];
  ++g.count;
  // An event without an object, or with one already listed, still counts but adds no site.
  if (site.empty() || std::find(g.sites.begin(), g.sites.end(), site) != g.sites.end()) return;
  if (g.sites.size() < kSitesShown) g.sites.push_back(std::move(site));
  else g.more = true;
}

void LossSummary::AccessError(const AccessErrorSite& e) {
  ++accessErrors_;
  // A stage's objects (the temporary stream) are named by their column and
  // tray; an object read for another (a curve of a stream) by both.
  std::string site;
  // With tray 2 of C1 the site is "C1 tray 2"; for object K read on behalf of S1 it is "K (for
  // S1)"; an object asked for directly stands alone.
  if (e.site.tray >= 0 || e.objectId == e.site.requestId || e.site.requestId.empty())
    site = e.site.tray >= 0 ? siteText(e.site) : e.objectId;
  else
    site = e.objectId + " (for " + e.site.requestId + ")";
  add(errors_, errorIndex_, e.className, e.attribute, std::move(site));
}

// The site is whatever transfer is current at the moment of the call, so this must run while the
// message is being shown, not afterwards.
void LossSummary::Shown(const Message& m, const std::string& text) {
  ++messages_;
  add(shown_, shownIndex_, m.icon == MessageIcon::Error ? "error" : "message", text,
      siteText(CurrentTransferSite()));
}

std::vector<std::string> LossSummary::lines(const std::string& logFile) const {
  std::vector<std::string> out;
  const std::string log = logFile.empty() ? std::string(kLogFileName) : logFile;
  // Attributes of one class that failed on the same objects share a line.
  struct Line {
    std::string where;
    uint64_t count = 0;
    std::vector<std::string> attributes;
  };
  std::vector<Line> merged;
  std::unordered_map<std::string, size_t> at;
  for (const Group& g : errors_) {
    std::string where = g.subject;
    // The merge key is the text as shown, so groups share a line when class, kept objects, their
    // order and the ellipsis all agree.
    if (!g.sites.empty()) where += (where.empty() ? "" : " ") + joinedSites(g.sites, g.more);
    auto [it, fresh] = at.try_emplace(where, merged.size());
    if (fresh) merged.push_back({where, 0, {}});
    // Adds up failures, not distinct attributes: TEMP failing twice and PRES once on S1 read "3
    // attributes could not be read", followed by the two names.
    merged[it->second].count += g.count;
    merged[it->second].attributes.push_back(g.detail);
  }
  for (const Line& m : merged) {
    std::string line = groupedNumber(m.count) + (m.count == 1 ? " attribute" : " attributes") +
                       " could not be read (" + m.where + (m.where.empty() ? "" : ": ");
    for (size_t i = 0; i < m.attributes.size() && i < kAttributesShown; ++i)
      line += (i ? ", " : "") + m.attributes[i];
    // With five attributes, four are named and the ellipsis is followed by "(5 attributes)".
    if (m.attributes.size() > kAttributesShown)
      line += ", … (" + std::to_string(m.attributes.size()) + " attributes)";
    line += "; see the log " + log + ")";
    out.push_back(std::move(line));
  }
  for (const Group& g : shown_) {
    std::string line = g.subject + ": " + g.detail;
    std::string where = joinedSites(g.sites, g.more);
    // A message shown once gives just its object; one shown three times gives "3 times: " and the
    // objects, or "3 times" alone when none is known.
    if (g.count > 1) where = groupedNumber(g.count) + " times" + (where.empty() ? "" : ": " + where);
    if (!where.empty()) line += " (" + where + ")";
    out.push_back(std::move(line));
  }
  return out;
}

// Zero stands for an empty path, a failed stat and anything but a regular file, as well as for an
// empty file.
uint64_t fileSize(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<uint64_t>(st.st_size);
}

std::string sizeText(uint64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  static constexpr const char* kUnits[] = {"kB", "MB", "GB", "TB"};
  double x = static_cast<double>(bytes);
  size_t unit = 0;
  // The unit is chosen by the number as shown: 999,999 bytes are "1.00 MB".
  for (x /= 1000; x >= 999.5 && unit + 1 < std::size(kUnits); x /= 1000) ++unit;
  char buf[32];
  // Keeps three significant digits, with limits set where rounding would add a fourth: 9,994 bytes
  // give "9.99 kB", 9,996 give "10.0 kB" and 99,960 give "100 kB".
  std::snprintf(buf, sizeof buf, x < 9.995 ? "%.2f %s" : x < 99.95 ? "%.1f %s" : "%.0f %s", x,
                kUnits[unit]);
  return buf;
}

LogGrowth::LogGrowth() {
  try {
    main_ = tempFolder() + kLogFileName;
  } catch (const AutomationError&) {
    // No temporary folder: the reader says why, and writes no log.
  }
  // When no folder was found, main_ is empty and this gives 0.
  before_ = fileSize(main_);
}

uint64_t LogGrowth::of(const std::string& logFile) const {
  const uint64_t size = fileSize(logFile);
  // The paths are compared as text, so the main log must be spelt as in main_ for its earlier size
  // to be taken off.
  if (logFile != main_) return size;
  // From 5,000 to 8,000 bytes is 3,000; a log that has shrunk gives 0, where the unsigned
  // subtraction would wrap round.
  return size > before_ ? size - before_ : 0;
}

std::string LogGrowth::line(const std::string& logFile) const {
  return "this run wrote " + sizeText(of(logFile)) + " to the log " + logFile + " (now " +
         sizeText(fileSize(logFile)) + ")";
}

TempFolderOverride::TempFolderOverride(const std::optional<std::string>& folder) : given_(folder) {
  if (!folder) return;
  // Absolute and without a trailing slash, so the log it names reads the
  // same from anywhere.
  std::error_code ec;
  // In /work, "./logs/" becomes "/work/logs/", and the loop below takes off the last slash but
  // leaves a bare "/" whole.
  std::string path = std::filesystem::absolute(*folder, ec).lexically_normal().string();
  if (ec) path = *folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Copied before TEMP is set, because the pointer from getenv may not outlast the change. old_
  // stays empty if TEMP was unset, and the destructor then unsets it again.
  if (const char* old = std::getenv("TEMP")) old_ = old;
  setEnvironmentVariable("TEMP", path);
  set_ = std::move(path);
}

TempFolderOverride::~TempFolderOverride() {
  if (!set_) return;
  if (old_) setEnvironmentVariable("TEMP", *old_);
  else unsetEnvironmentVariable("TEMP");
}

std::string TempFolderOverride::problem() const {
  std::string why = tempFolderProblem();
  const std::string shown = set_ ? "TEMP=" + *set_ : "";
  // Only a prefix is replaced: "TEMP=/work/logs: not a directory" becomes "--log-folder ./logs:
  // not a directory", the folder as it was given. Text that does not begin with the setting is
  // returned as it is.
  if (set_ && why.rfind(shown, 0) == 0) why.replace(0, shown.size(), "--log-folder " + *given_);
  return why;
}

}  // namespace qxsim::tool

#include "platform/LogFiles.h"

#include <map>
#include <string>
#include <utility>

#include "platform/LogAppend.h"
#include "platform/LogTable.h"
#include "platform/win32/WinFiles.h"

namespace qxsim {

using namespace win32;
using logfiles::flushPending;

namespace {

// Windows locks are mandatory: the claim locks one byte this far beyond the
// start, which the log never reaches, so it keeps every append (by any
// process) free while it still tells openings apart. The byte before it is
// held for the time of each write.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;
constexpr DWORD kClaimOffsetLow = 0xFFFFFFFE;
constexpr DWORD kAppendOffsetLow = 0xFFFFFFFD;

struct OpenLog {
  FileHandle file;
  FileIdentity id;
  bool claimed = false;  // held by an opening: locked, cut back after a torn write
  bool refused = false;  // claimed, but what is at the path is not ours to write
  bool created = false;  // claimed, and made by this claim
};

// Handles live on the thread that wrote through them: the system runs on
// its host's thread, one open results file per thread.
using LogHandles = logfiles::LogTable<OpenLog>;
thread_local LogHandles tlsLogs;

// Why the last failed append to each path on this thread failed.
thread_local std::map<std::string, DWORD> tlsAppendFailures;

// The entry of a path in this thread's tables: one file has many spellings
// on Windows (either separator, any case, "." and ".."), and an opening that
// claimed its log by one of them must still find its claim by another, or
// it would take its own lock for another opening's.
std::string logKey(const std::string& path) {
  const std::wstring wide = widen(path);
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(),
                                       nullptr);
    if (n == 0) return path;
    if (n < full.size()) {
      full.resize(n);
      break;
    }
    full.resize(n);
  }
  ::CharUpperBuffW(full.data(), static_cast<DWORD>(full.size()));
  return narrow(full);
}

// Whether the file at the path is still the one held: no watch is kept, so
// this is asked before every write.
bool stillSameFile(const std::string& path, const OpenLog& l) {
  FileHandle now = own(openItself(path, FILE_READ_ATTRIBUTES));
  FileIdentity id;
  return now.valid() && notRegularKind(handleOf(now)).empty() && identityOf(handleOf(now), id) &&
         id == l.id;
}

// Opens the log at the path for appending: FILE_APPEND_DATA, so every write
// lands at the end as one, whoever else appends; never through a link; only
// a regular file; shared with readers, writers and whoever renames or
// deletes it. Empty with the claim's answer when it cannot be used.
FileHandle openForAppend(const std::string& path, bool fresh, LogClaimResult& why,
                         bool* created = nullptr) {
  const std::wstring wide = widen(path);
  // Read access for the lock of the claim, which asks for it.
  const auto open = [&](DWORD disposition) {
    return own(::CreateFileW(wide.c_str(), GENERIC_READ | FILE_APPEND_DATA | SYNCHRONIZE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                             nullptr));
  };
  // Made here, or found: an opening that made its log and wrote nothing
  // takes it away again.
  FileHandle file = open(CREATE_NEW);
  DWORD e = file.valid() ? 0 : ::GetLastError();
  if (created) *created = file.valid();
  if (!file.valid() && (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS) && !fresh) {
    file = open(OPEN_EXISTING);
    e = file.valid() ? 0 : ::GetLastError();
  }
  if (!file.valid()) {
    if ((e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS) && fresh)
      why = {LogClaim::Exists, path + " exists"};
    else if (const std::string kind = notRegularAt(path); !kind.empty())
      why = {LogClaim::Refused, notRegularText(path, kind)};
    else
      why = {LogClaim::Missing, path + " cannot be created: " + systemReason(e)};
    ::SetLastError(e);
    return file;
  }
  if (const std::string kind = notRegularKind(handleOf(file)); !kind.empty()) {
    why = {LogClaim::Refused, notRegularText(path, kind)};
    return FileHandle();
  }
  why = {LogClaim::Held, ""};
  return file;
}

bool adopt(OpenLog& l, FileHandle file) {
  if (!identityOf(handleOf(file), l.id)) return false;
  l.file = std::move(file);
  return true;
}

// Takes the claim's lock without waiting; false when another holds it.
bool lockClaim(const FileHandle& file) {
  OVERLAPPED at{};
  at.Offset = kClaimOffsetLow;
  at.OffsetHigh = kLockOffsetHigh;
  return ::LockFileEx(handleOf(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                      &at) != 0;
}

// Holds the append byte for the time of one write. A write through
// FILE_APPEND_DATA lands whole at the end on a local volume, but not every
// file system keeps two writers apart (a share, Wine, where it is a seek and
// then a write): appends of this component wait for each other here. A file
// system without locks writes unguarded.
class AppendGuard {
 public:
  explicit AppendGuard(const FileHandle& file) : file_(handleOf(file)) {
    at_.Offset = kAppendOffsetLow;
    at_.OffsetHigh = kLockOffsetHigh;
    held_ = ::LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at_) != 0;
  }
  ~AppendGuard() {
    if (held_) ::UnlockFileEx(file_, 0, 1, 0, &at_);
  }
  AppendGuard(const AppendGuard&) = delete;
  AppendGuard& operator=(const AppendGuard&) = delete;

 private:
  HANDLE file_;
  OVERLAPPED at_{};
  bool held_ = false;
};

uint64_t sizeOf(const FileHandle& file) {
  LARGE_INTEGER size{};
  return ::GetFileSizeEx(handleOf(file), &size) ? static_cast<uint64_t>(size.QuadPart) : 0;
}

// Cuts the log back by `done` bytes at its end: a handle that appends only
// cannot move the end, so a second one that may is opened for it.
void cutBack(const std::string& path, const OpenLog& l, uint64_t done) {
  FileHandle writer = own(::CreateFileW(widen(path).c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                        nullptr));
  FileIdentity id;
  const uint64_t size = sizeOf(l.file);
  if (!writer.valid() || !identityOf(handleOf(writer), id) || !(id == l.id) || size < done) return;
  LARGE_INTEGER end{};
  end.QuadPart = static_cast<LONGLONG>(size - done);
  if (::SetFilePointerEx(handleOf(writer), end, nullptr, FILE_BEGIN))
    ::SetEndOfFile(handleOf(writer));
}

// Writes the bytes whole at the end of the log held in `l`.
bool writeWhole(const std::string& path, const std::string& key, OpenLog& l,
                const std::string& bytes) {
  const char* data = bytes.data();
  size_t left = bytes.size();
  uint64_t done = 0;
  const AppendGuard guard(l.file);
  while (left > 0) {
    const DWORD piece = left > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!::WriteFile(handleOf(l.file), data, piece, &written, nullptr) || written == 0) {
      tlsAppendFailures[key] = written == 0 && ::GetLastError() == 0 ? ERROR_DISK_FULL
                                                                     : ::GetLastError();
      // Only an opening's own log may be cut: no one else appends to it, so
      // the file ended where this write began.
      if (l.claimed && done > 0) cutBack(path, l, done);
      return false;
    }
    data += written;
    left -= written;
    done += written;
  }
  return true;
}

}  // namespace

namespace logfiles {

bool writeNow(const std::string& path, const std::string& bytes) {
  const std::string key = logKey(path);
  OpenLog& l = tlsLogs.at(key);
  if (l.refused) return false;
  if (l.file.valid() && !stillSameFile(path, l)) l.file.close();
  if (!l.file.valid()) {
    LogClaimResult why{};
    FileHandle file = openForAppend(path, false, why);
    if (!file.valid() && why.claim == LogClaim::Missing) tlsAppendFailures[key] = ::GetLastError();
    // A claimed log replaced under its opening is locked again, so it is
    // still this opening's alone; held by another, it takes nothing more.
    if (file.valid() && l.claimed && !lockClaim(file)) return false;
    if (!file.valid() || !adopt(l, std::move(file))) {
      if (!l.claimed) tlsLogs.erase(key);
      return false;
    }
  }
  const bool whole = writeWhole(path, key, l, bytes);
  // A log no opening claimed is not held between writes: a held handle keeps
  // a deleted log's name, and with it its folder, until it closes.
  if (!l.claimed) tlsLogs.erase(key);
  return whole;
}

}  // namespace logfiles

std::string appendFailureReason(const std::string& path) {
  const auto it = tlsAppendFailures.find(logKey(path));
  return it == tlsAppendFailures.end() ? "" : systemReason(it->second);
}

LogClaimResult claimAppendFile(const std::string& path, bool fresh) {
  const std::string key = logKey(path);
  auto it = tlsLogs.open.find(key);
  if (it != tlsLogs.open.end()) {
    // This thread's own claim: a second opening on one thread must not
    // share the log of the first, nor wait for it.
    if (it->second.claimed) return {LogClaim::Busy, path + " is held by another opening"};
    flushPending(&path);
    tlsLogs.erase(key);
  }
  tlsAppendFailures.erase(key);
  for (int attempt = 0;; ++attempt) {
    LogClaimResult why{};
    bool created = false;
    FileHandle file = openForAppend(path, fresh, why, &created);
    if (!file.valid()) {
      if (why.claim == LogClaim::Refused) {
        OpenLog& l = tlsLogs.at(key);
        l.claimed = true;
        l.refused = true;
      }
      return why;
    }
    if (!lockClaim(file)) return {LogClaim::Busy, path + " is held by another opening"};
    OpenLog& l = tlsLogs.at(key);
    adopt(l, std::move(file));
    // The holder before may have taken an empty log away after this open:
    // the lock is only worth something on the file at the path.
    if (!stillSameFile(path, l) && attempt < 3) {
      tlsLogs.erase(key);
      continue;
    }
    l.claimed = true;
    l.created = created;
    return {LogClaim::Held, ""};
  }
}

void closeAppendFile(const std::string& path) {
  flushPending(&path);
  const std::string key = logKey(path);
  auto it = tlsLogs.open.find(key);
  if (it == tlsLogs.open.end()) return;
  OpenLog& l = it->second;
  // Still under the lock, so no other opening can have written it since; the
  // log was opened sharing its deletion, so it goes while still held.
  if (l.created && l.file.valid() && sizeOf(l.file) == 0 && stillSameFile(path, l))
    ::DeleteFileW(widen(path).c_str());
  tlsLogs.erase(key);
}

}  // namespace qxsim

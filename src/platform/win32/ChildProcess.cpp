#include "platform/ChildProcess.h"

#include <thread>

#include "platform/win32/SeamSupport.h"

namespace qxsim {

using namespace win32;

namespace {

// One argument as the C runtime of the child splits its command line back:
// quoted when it holds a space, a tab or a quote, with the backslashes before
// a quote (and before the closing one) doubled.
std::wstring quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

struct Handle {
  HANDLE h = nullptr;
  ~Handle() { drop(); }
  void drop() {
    if (h) ::CloseHandle(h);
    h = nullptr;
  }
};

// A pipe whose child end (`child`) is inherited and whose own end is not.
bool makePipe(Handle& read, Handle& write, bool childReads) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  if (!::CreatePipe(&read.h, &write.h, &inherit, 0)) return false;
  return ::SetHandleInformation(childReads ? write.h : read.h, HANDLE_FLAG_INHERIT, 0);
}

void drain(HANDLE from, std::string& into) {
  char buf[1 << 15];
  DWORD got = 0;
  while (::ReadFile(from, buf, sizeof buf, &got, nullptr) && got > 0) into.append(buf, got);
}

}  // namespace

ProgramRun runProgram(const std::vector<std::string>& argv, const std::string& input,
                      std::chrono::milliseconds timeout) {
  ProgramRun run;
  if (argv.empty()) return run;
  Handle inRead, inWrite, outRead, outWrite, errRead, errWrite;
  if (!makePipe(inRead, inWrite, true) || !makePipe(outRead, outWrite, false) ||
      !makePipe(errRead, errWrite, false))
    return run;
  std::wstring commandLine;
  for (const std::string& arg : argv) commandLine += (commandLine.empty() ? L"" : L" ") + quoted(widen(arg));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inRead.h;
  startup.hStdOutput = outWrite.h;
  startup.hStdError = errWrite.h;
  PROCESS_INFORMATION process{};
  // Only the three pipes are inheritable: nothing else of ours leaks in.
  if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process))
    return run;
  run.started = true;
  Handle child{process.hProcess}, thread{process.hThread};
  inRead.drop();
  outWrite.drop();
  errWrite.drop();

  // Anonymous pipes cannot be waited on together: a thread for each.
  std::thread feeder([&] {
    writeAllTo(inWrite.h, input.data(), input.size());  // fails once the child closed it: fine
    inWrite.drop();
  });
  std::thread out([&] { drain(outRead.h, run.out); });
  std::thread err([&] { drain(errRead.h, run.err); });
  const DWORD waited = ::WaitForSingleObject(child.h, static_cast<DWORD>(timeout.count()));
  run.finished = waited == WAIT_OBJECT_0;
  if (!run.finished) {
    ::TerminateProcess(child.h, 1);
    ::WaitForSingleObject(child.h, INFINITE);
  }
  feeder.join();
  out.join();
  err.join();
  DWORD code = 0;
  if (run.finished && ::GetExitCodeProcess(child.h, &code)) run.exitCode = static_cast<int>(code);
  return run;
}

}  // namespace qxsim

/*
 * Runs programs as child processes for the tests and collects what they print through a pipe, next
 * to small helpers for scratch folders and whole files. Each start goes through one launch routine
 * that ties the child's output and error streams to the pipe. After that no thread reads in the
 * background: the waiting loops drain the pipe between short waits, so collected output grows only
 * while one of them runs. A launch must have succeeded before a wait or a stop, and destruction
 * ends a child that is still running before its handles are closed.
 */
#include "jedsim/com/tests/ServerProcess.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "text/Utf16.h"

namespace comtest {
namespace {

// Far above what a start or a stop takes under Wine (well under a second);
// only a hang gets near them.
constexpr DWORD kStartMs = 30000;
constexpr DWORD kStopMs = 30000;

// Quoting keeps a path with spaces as one argument. Text that cannot be converted becomes an empty
// pair of quotes, so the arguments after it keep their positions.
std::wstring quoted(const std::string& s) {
  return L"\"" + text::toWide(s, text::Mode::Lossless).value_or(std::wstring()) + L"\"";
}

}  // namespace

TempDir::TempDir() {
  wchar_t base[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, base);
  static int counter = 0;
  // The process id separates test programs running at the same time, and the counter separates
  // folders within one of them: the first ends in -1, the next in -2. GetTempPathW's result
  // already ends in a backslash.
  const std::wstring dir = std::wstring(base) + L"jedsim-com-" +
                           std::to_wstring(GetCurrentProcessId()) + L"-" +
                           std::to_wstring(++counter);
  CreateDirectoryW(dir.c_str(), nullptr);
  path_ = text::toUtf8(std::wstring_view(dir), text::Mode::Lossless).value();
}

TempDir::~TempDir() {
  const std::wstring dir = text::toWide(path_, text::Mode::WellFormed).value_or(std::wstring());
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &found);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") DeleteFileW((dir + L"\\" + name).c_str());
    } while (FindNextFileW(h, &found));
    // RemoveDirectoryW takes only an empty folder that nothing holds open, so the files go first
    // and the search handle is closed before it.
    FindClose(h);
  }
  RemoveDirectoryW(dir.c_str());
}

// Binary mode keeps "\r\n" as written, so tests compare exact bytes. A file that cannot be opened
// reads as an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::string& text) {
  // The temporary stream is closed at the end of this statement, so a process started next finds
  // the whole text on disk.
  std::ofstream(path, std::ios::binary) << text;
}

::testing::AssertionResult runProgram(const std::wstring& commandLine, std::string& output,
                                      DWORD& exitCode) {
  ServerProcess p;
  if (!p.launch(commandLine))
    return ::testing::AssertionFailure()
           << "cannot run "
           << text::toUtf8(std::wstring_view(commandLine), text::Mode::Lossless).value()
           << " (error " << p.launchError_ << ")";
  const auto ended = p.waitForExit(exitCode);
  // Copied even when the wait ran out, so the caller can still show the partial output.
  output = p.output();
  return ended;
}

std::string stacksOfEveryProcess() {
  ServerProcess debugger;
  // Without this, a debugger that itself hung would make waitForExit call this function again,
  // starting one debugger after another.
  debugger.stacksWhenHung_ = false;
  if (!debugger.launch(std::wstring(L"winedbg --command \"bt all\""))) return {};
  DWORD exitCode = 0;
  (void)debugger.waitForExit(exitCode);
  return debugger.output();
}

ServerProcess::~ServerProcess() {
  if (running()) {
    DWORD code = 0;
    // A child that cannot be told to stop, or does not end in time, is killed, so none outlives
    // its test.
    if (!stop(code)) kill();
  }
  if (out_) CloseHandle(out_);
  if (process_.hProcess) CloseHandle(process_.hProcess);
  if (process_.hThread) CloseHandle(process_.hThread);
}

bool ServerProcess::running() const {
  // A zero timeout only polls: the handle of an ended process is signalled, so a timeout means it
  // still runs.
  return process_.hProcess && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
}

// ReadFile would block on an empty pipe while the child lives, so each read asks for no more than
// the peek reported. With 10000 bytes waiting, it takes 4096, 4096 and then 1808.
void ServerProcess::readAvailable() {
  DWORD available = 0;
  while (out_ && PeekNamedPipe(out_, nullptr, 0, nullptr, &available, nullptr) && available) {
    char buf[4096];
    DWORD got = 0;
    if (!ReadFile(out_, buf, available < sizeof buf ? available : sizeof buf, &got, nullptr) ||
        got == 0)
      return;
    output_.append(buf, got);
  }
}

::testing::AssertionResult ServerProcess::run(const std::vector<std::string>& args,
                                              DWORD& exitCode) {
  if (!launch(args))
    return ::testing::AssertionFailure()
           << "cannot start " << JEDSIM_EXE << " (error " << launchError_ << ")";
  return waitForExit(exitCode);
}

bool ServerProcess::launch(const std::vector<std::string>& args) {
  std::wstring line = quoted(JEDSIM_EXE);
  for (const std::string& a : args) line += L" " + quoted(a);
  return launch(line);
}

bool ServerProcess::launch(std::wstring line) {
  // Under load Wine now and then refuses to start a process at the first
  // try; a few more tries tell that apart from a program that cannot start.
  for (int attempt = 0; attempt < kLaunchAttempts; ++attempt) {
    if (attempt > 0) Sleep(kLaunchRetryMs);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE write = nullptr;
    if (!CreatePipe(&out_, &write, &inherit, 0)) {
      launchError_ = GetLastError();
      out_ = nullptr;
      continue;
    }
    // Both ends are created inheritable, but the child needs only the write end.
    SetHandleInformation(out_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = write;
    si.hStdError = write;
    // CreateProcessW may modify its command line, hence the writable copy. Handle inheritance must
    // be on for the child to receive the pipe.
    const BOOL made = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                     nullptr, &si, &process_);
    // Read before the CloseHandle calls, which could replace the last error.
    launchError_ = made ? 0 : GetLastError();
    // The child has its own copy by now. Keeping this one would hold the pipe open after the child
    // ends and pass it on to children launched later.
    CloseHandle(write);
    if (made) return true;
    CloseHandle(out_);
    // Cleared so that neither the destructor nor readAvailable uses the closed handle.
    out_ = nullptr;
  }
  return false;
}

::testing::AssertionResult ServerProcess::start(const std::vector<std::string>& args) {
  if (!launch(args))
    return ::testing::AssertionFailure()
           << "cannot start " << JEDSIM_EXE << " (error " << launchError_ << ")";
  const DWORD began = GetTickCount();
  // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
  while (GetTickCount() - began < kStartMs) {
    readAvailable();
    if (output_.find("jedsim: serving JED.App") != std::string::npos)
      return ::testing::AssertionSuccess();
    if (!running()) {
      // The child may have written its last words between the read above and the check, often the
      // reason it ended.
      readAvailable();
      return ::testing::AssertionFailure() << "jedsim.exe ended at start: " << output_;
    }
    Sleep(5);
  }
  return ::testing::AssertionFailure() << "jedsim.exe never served: " << output_;
}

::testing::AssertionResult ServerProcess::startProgram(const std::string& program,
                                                       const std::string& ready) {
  const std::string& name = program;
  if (!launch(quoted(program)))
    return ::testing::AssertionFailure()
           << "cannot start " << name << " (error " << launchError_ << ")";
  const DWORD began = GetTickCount();
  while (GetTickCount() - began < kStartMs) {
    readAvailable();
    // Searches everything collected so far, so a ready text split over two reads is still found.
    if (output_.find(ready) != std::string::npos) return ::testing::AssertionSuccess();
    if (!running()) {
      readAvailable();
      return ::testing::AssertionFailure() << name << " ended at start: " << output_;
    }
    Sleep(5);
  }
  return ::testing::AssertionFailure() << name << " never said " << ready << ": " << output_;
}

::testing::AssertionResult ServerProcess::waitForExit(DWORD& exitCode) {
  const DWORD began = GetTickCount();
  // Keep its output pipe drained so it can never block on a full pipe.
  while (WaitForSingleObject(process_.hProcess, 10) == WAIT_TIMEOUT) {
    readAvailable();
    if (GetTickCount() - began > kStopMs) {
      readAvailable();
      auto failure = ::testing::AssertionFailure() << "jedsim.exe did not end: " << output_;
      if (stacksWhenHung_) failure << "\nthe stacks of every process:\n" << stacksOfEveryProcess();
      return failure;
    }
  }
  // Picks up what was written between the last drain and the exit; the pipe keeps it after the
  // child is gone.
  readAvailable();
  GetExitCodeProcess(process_.hProcess, &exitCode);
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult ServerProcess::stop(DWORD& exitCode, UINT message) {
  // The message goes to a thread, not a window, so posting fails if that thread has ended or has
  // no message queue.
  if (!PostThreadMessageW(process_.dwThreadId, message, 0, 0))
    return ::testing::AssertionFailure() << "cannot tell jedsim.exe to stop";
  return waitForExit(exitCode);
}

void ServerProcess::kill() {
  TerminateProcess(process_.hProcess, 9);
  // TerminateProcess returns before the process is gone, so wait until it is.
  WaitForSingleObject(process_.hProcess, kStopMs);
}

}  // namespace comtest

#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

// jedsim.exe as its own process for tests of the platform's cross-process
// automation, and a private folder for its level files.
namespace comtest {

// A fresh folder under the temporary folder, removed with its files.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) const { return path_ + "\\" + name; }

 private:
  std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);

// Runs a command line to its end: its exit code and what it wrote to its
// output and error streams.
::testing::AssertionResult runProgram(const std::wstring& commandLine, std::string& output,
                                      DWORD& exitCode);

// Under Wine, the stacks of every thread of every process in this prefix,
// for a failure that says a process hung: only they tell where it waits.
// Empty where there is no Wine debugger to ask.
std::string stacksOfEveryProcess();

class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Starts jedsim.exe with these arguments and waits until it has
  // registered its class object ("serving" on its output).
  ::testing::AssertionResult start(const std::vector<std::string>& args);
  // Starts another program (a client, by its path) in its place and waits
  // until its output shows `ready`.
  ::testing::AssertionResult startProgram(const std::string& program, const std::string& ready);
  // Runs it with these arguments until it ends by itself (a registration).
  ::testing::AssertionResult run(const std::vector<std::string>& args, DWORD& exitCode);
  // Tells it to stop (WM_QUIT, or `message`, to its main thread) and waits
  // for its end.
  ::testing::AssertionResult stop(DWORD& exitCode, UINT message = WM_QUIT);
  // Waits for it to end by itself.
  ::testing::AssertionResult waitForExit(DWORD& exitCode);
  // Ends it at once, as a crash would: it revokes nothing.
  void kill();
  bool running() const;
  // What it wrote to its output and error streams so far.
  std::string output() const { return output_; }

 private:
  bool launch(const std::vector<std::string>& args);
  bool launch(std::wstring commandLine);
  friend ::testing::AssertionResult runProgram(const std::wstring&, std::string&, DWORD&);
  friend std::string stacksOfEveryProcess();
  void readAvailable();

  static constexpr int kLaunchAttempts = 5;
  static constexpr DWORD kLaunchRetryMs = 200;

  PROCESS_INFORMATION process_{};
  HANDLE out_ = nullptr;
  DWORD launchError_ = 0;  // of the last failed start
  std::string output_;
  // Whether a wait that runs out asks for every process's stacks.
  bool stacksWhenHung_ = true;
};

}  // namespace comtest

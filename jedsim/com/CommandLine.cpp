#include "jedsim/com/CommandLine.h"

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "jedsim/com/WideText.h"

namespace jedsim::com {
namespace {

// Every argument after the first (the program).
std::vector<std::string> split(const wchar_t* line) {
  std::vector<std::string> out;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(line, &count);
  if (!argv) return out;
  for (int i = 1; i < count; ++i) out.push_back(toUtf8(argv[i]).value_or(std::string()));
  LocalFree(argv);
  return out;
}

}  // namespace

std::vector<std::string> processArguments() {
  return split(GetCommandLineW());
}

std::vector<std::string> splitArguments(const std::wstring& arguments) {
  return split((L"jedsim " + arguments).c_str());
}

}  // namespace jedsim::com

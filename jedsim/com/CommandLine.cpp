#include "jedsim/com/CommandLine.h"

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "text/Utf16.h"

namespace jedsim::com {
namespace {

// Every argument after the first (the program).
std::vector<std::string> split(const wchar_t* line) {
  std::vector<std::string> out;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(line, &count);
  if (!argv) return out;
  // Kept as given: a file name that is no Unicode is refused where the file
  // is opened, by name.
  for (int i = 1; i < count; ++i)
    out.push_back(text::toUtf8(std::wstring_view(argv[i]), text::Mode::Lossless).value());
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

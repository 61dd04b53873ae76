#pragma once

#include <string>
#include <vector>

// The process's command line as UTF-8 arguments, split by the platform's
// own rules; `commandLine` without the program name when given.
namespace jedsim::com {

std::vector<std::string> processArguments();
std::vector<std::string> splitArguments(const std::wstring& arguments);

}  // namespace jedsim::com

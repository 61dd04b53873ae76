#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The stand-in editor's command line, shared by the Linux program and the
// Windows COM server: a level file and the switches that save it, log every
// call and make a call fail or the process end.
namespace jedsim {

struct Options {
  std::string level;
  std::string save;
  std::string log;
  std::string registry;  // empty: the per-user default (Linux only)
  std::int64_t failAt = 0;
  std::int64_t exitAt = 0;
  bool view = false;  // show the level in a window of its own (Linux only)
  bool help = false;
};

// The usage lines of the switches above, for both programs.
extern const char* const kOptionsUsage;

// The parsed options, or nothing with `error` saying why the command line
// cannot run. `args` excludes the program name.
std::optional<Options> parseOptions(std::span<const std::string> args, std::string& error);

}  // namespace jedsim

/*
 * Walks the arguments once, left to right, filling an Options that starts from its defaults, and
 * stops at the first argument it cannot accept, leaving the reason in `error`. The level is
 * checked for only after the loop, so switches may stand before or after it.
 */
#include "jedsim/Options.h"

#include <charconv>
#include <cstdint>

namespace jedsim {
namespace {

// The whole text must be one decimal number from 1 up: from_chars stops at the first foreign
// character, so "12x" leaves r.ptr short of the end and is refused, as are "+3", "0" and a number
// past 64 bits.
std::optional<std::int64_t> parseCount(std::string_view s) {
  std::int64_t v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v < 1) return std::nullopt;
  return v;
}

}  // namespace

const char* const kOptionsUsage =
    "LEVEL.json [--view] [--save OUT.json] [--log CALLS.txt] [--fail-at N]\n"
    "              [--exit-at N] [--registry DIR]\n";

std::optional<Options> parseOptions(std::span<const std::string> args, std::string& error) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    auto value = [&]() -> const std::string* {
      if (i + 1 >= args.size()) {
        error = std::string(a) + " needs a value";
        return nullptr;
      }
      // Stepping i here keeps the loop from reading the value as an argument of its own.
      return &args[++i];
    };
    if (a == "--save" || a == "--log" || a == "--registry") {
      const std::string* v = value();
      if (!v) return std::nullopt;
      (a == "--save" ? o.save : a == "--log" ? o.log : o.registry) = *v;
    } else if (a == "--fail-at" || a == "--exit-at") {
      const std::string* v = value();
      if (!v) return std::nullopt;
      const auto n = parseCount(*v);
      if (!n) {
        error = std::string(a) + " wants a call number from 1 up, not \"" + *v + "\"";
        return std::nullopt;
      }
      (a == "--fail-at" ? o.failAt : o.exitAt) = *n;
    } else if (a == "--view") {
      o.view = true;
    } else if (a == "--help" || a == "-h") {
      // Returns before the level check, so help needs no level file.
      o.help = true;
      return o;
    } else if (!a.empty() && a.front() == '-') {
      error = "unknown option " + std::string(a);
      return std::nullopt;
    } else if (o.level.empty()) {
      o.level = a;
    } else {
      error = "one level file only";
      return std::nullopt;
    }
  }
  if (o.level.empty()) {
    error = "no level file";
    return std::nullopt;
  }
  return o;
}

}  // namespace jedsim

#pragma once

// Helpers the tests of the automation runtime and of the engine share.

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "host/Dispatch.h"
#include "host/HostError.h"

namespace host::testing {

// The description of the HostError that f throws, or "(no error)".
inline std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const HostError& e) {
    return e.what();
  }
  return "(no error)";
}

// The 80 bits of an extended value, so that a result one unit off in the
// last place, or of the other sign, shows as different.
inline std::string extendedBits(long double v) {
  unsigned char raw[10];
  std::memcpy(raw, &v, sizeof raw);
  char text[32];
  std::snprintf(text, sizeof text, "%02x%02x:%02x%02x%02x%02x%02x%02x%02x%02x", raw[9], raw[8],
                raw[7], raw[6], raw[5], raw[4], raw[3], raw[2], raw[1], raw[0]);
  return text;
}

// An object that answers every call with nothing, for tests that need an
// object handle and no calls on it.
class NothingObject final : public Dispatch {
 public:
  DispId lookup(std::string_view) override { return 0; }
  Variant invoke(DispId, std::string_view, CallKind, std::span<Variant>) override { return {}; }
};

}  // namespace host::testing

#pragma once

// The seed corpus: valid frames of every kind, made by the encoders, and the
// malformed cases every decoder must refuse with a particular fault. The
// generator writes them under corpus/<target>/<name>.bin; the replay test
// checks the committed files against this list and each verdict against the
// decoder.

#include <string>
#include <string_view>
#include <vector>

#include "ipc/fuzz/FuzzSupport.h"

namespace ipc::fuzz {

// The fuzz targets, each with a corpus folder of the same name.
inline constexpr std::string_view kTargets[] = {"header", "hello",   "welcome", "call",
                                                "reply",  "release", "utf8"};

struct Seed {
  std::string target;
  std::string name;  // the file name without ".bin"
  Bytes bytes;
  wire::Fault expected = wire::Fault::None;  // what the target's decoder answers
};

std::vector<Seed> seeds();

// What the decoder under `target` answers for these bytes ("utf8": None or
// InvalidUtf8).
wire::Fault verdict(std::string_view target, Frame bytes);

}  // namespace ipc::fuzz

// Runs every fuzz target's entry function over its committed corpus, so a
// decoder that starts crashing, allocating from a declared size, or decoding
// what it cannot encode again fails the ordinary test run, not only a fuzzing
// session.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "ipc/fuzz/Seeds.h"

// Each target's LLVMFuzzerTestOneInput, renamed by the build so that all of
// them fit in one program.
extern "C" {
int zimbrelFuzzEntry_header(const std::uint8_t* data, std::size_t size);
int zimbrelFuzzEntry_hello(const std::uint8_t* data, std::size_t size);
int zimbrelFuzzEntry_welcome(const std::uint8_t* data, std::size_t size);
int zimbrelFuzzEntry_call(const std::uint8_t* data, std::size_t size);
int zimbrelFuzzEntry_reply(const std::uint8_t* data, std::size_t size);
int zimbrelFuzzEntry_release(const std::uint8_t* data, std::size_t size);
int zimbrelFuzzEntry_utf8(const std::uint8_t* data, std::size_t size);
}

namespace ipc::fuzz {
namespace {

using Entry = int (*)(const std::uint8_t*, std::size_t);

const std::map<std::string, Entry>& entries() {
  // clang-format off
  static const std::map<std::string, Entry> kEntries = {
      {"header", zimbrelFuzzEntry_header}, {"hello", zimbrelFuzzEntry_hello},
      {"welcome", zimbrelFuzzEntry_welcome}, {"call", zimbrelFuzzEntry_call},
      {"reply", zimbrelFuzzEntry_reply},   {"release", zimbrelFuzzEntry_release},
      {"utf8", zimbrelFuzzEntry_utf8},
  };
  // clang-format on
  return kEntries;
}

const std::filesystem::path kCorpus(ZIMBREL_FUZZ_CORPUS_DIR);

Bytes readFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::vector<std::filesystem::path> corpusFiles(std::string_view target) {
  std::vector<std::filesystem::path> files;
  const std::filesystem::path dir = kCorpus / target;
  if (!std::filesystem::is_directory(dir)) return files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(FuzzReplay, EveryTargetHasAnEntryAndACorpus) {
  for (std::string_view target : kTargets) {
    SCOPED_TRACE(std::string(target));
    EXPECT_EQ(entries().count(std::string(target)), 1u);
    EXPECT_FALSE(corpusFiles(target).empty()) << "no corpus under " << (kCorpus / target);
  }
}

// The committed seeds are the encoders' output: when the frame layout changes
// on purpose, run zimbrel_fuzz_corpus over ipc/fuzz/corpus again.
TEST(FuzzReplay, CommittedSeedsAreTheGeneratedOnes) {
  for (const Seed& s : seeds()) {
    SCOPED_TRACE(s.target + "/" + s.name);
    const std::filesystem::path p = kCorpus / s.target / (s.name + ".bin");
    ASSERT_TRUE(std::filesystem::is_regular_file(p)) << p;
    EXPECT_EQ(readFile(p), s.bytes);
  }
}

TEST(FuzzReplay, EverySeedGetsItsVerdict) {
  std::set<std::string> names;
  for (const Seed& s : seeds()) {
    SCOPED_TRACE(s.target + "/" + s.name);
    EXPECT_TRUE(names.insert(s.target + "/" + s.name).second) << "two seeds share a file name";
    EXPECT_EQ(faultName(verdict(s.target, s.bytes)), faultName(s.expected));
  }
}

TEST(FuzzReplay, EveryCorpusFileKeepsTheInvariants) {
  std::size_t replayed = 0;
  for (std::string_view target : kTargets) {
    const auto entry = entries().find(std::string(target));
    ASSERT_NE(entry, entries().end());
    for (const std::filesystem::path& p : corpusFiles(target)) {
      SCOPED_TRACE(p.string());
      const Bytes b = readFile(p);
      try {
        EXPECT_EQ(entry->second(b.data(), b.size()), 0);
      } catch (const InvariantBroken& e) {
        ADD_FAILURE() << "invariant broken: " << e.what();
      }
      ++replayed;
    }
  }
  EXPECT_GE(replayed, seeds().size());
}

// Without this, a meter that never counts would make every allocation check
// in the targets pass.
// clang-format off
TEST(FuzzReplay, TheAllocationMeterSeesOperatorNew) {
  {
    AllocMeter meter;
    auto block = std::make_unique<std::uint8_t[]>(70000);
    block[0] = 1;
    const AllocStats s = meter.stats();
    EXPECT_EQ(s.count, 1u);
    EXPECT_EQ(s.largest, 70000u);
    {
      AllocMeter nested;
      EXPECT_EQ(nested.stats().count, 1u) << "a nested meter does not restart the count";
    }
  }
  {
    AllocMeter meter;
    EXPECT_EQ(meter.stats().count, 0u) << "a new meter starts from zero";
  }
}
// clang-format on

}  // namespace
}  // namespace ipc::fuzz

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the hostile editor does to its clients, chosen on its command line:
// which call hangs, which member answers a value of our choosing or fails
// with a description of our choosing, and when the process dies. Calls are
// counted from 1 over every member call of every client, and apart for each
// member; member names are matched without regard to case, as the
// platform's late binding does.
namespace hostile {

// Calls of one member: every one, or only its `nth` (from 1).
struct Calls {
  std::string member;
  std::uint64_t nth = 0;
};

struct MemberAnswer {
  Calls calls;
  std::int32_t value = 0;
};

struct MemberFailure {
  Calls calls;
  std::string description;
};

struct MemberDelay {
  Calls calls;
  std::uint32_t ms = 0;
};

struct Faults {
  std::uint64_t hangAt = 0;  // 0: no call by number
  std::vector<Calls> hangIn;
  std::vector<MemberAnswer> answers;
  std::vector<MemberFailure> failures;
  std::uint64_t dieAt = 0;
  std::string dieWhen;  // the process dies once this file exists
  std::string notes;    // a line is added here for each fault acted on
  std::vector<MemberDelay> delays;
  bool neverServe = false;  // started, but the class is never registered
};

enum class Act { Pass, Hang, Answer, Fail, Die };

struct Verdict {
  Act act = Act::Pass;
  std::int32_t value = 0;               // for Answer
  const std::string* description = {};  // for Fail, owned by the Faults
};

// What call number `call`, the `memberCall`-th of `member`, meets. Dying
// comes first, then a hang, then a failure, then an answer.
Verdict decide(const Faults& faults, std::string_view member, std::uint64_t call,
               std::uint64_t memberCall);

// How long call `memberCall` of `member` waits before it is served as
// decide() says: the first delay that names it, 0 for none.
std::uint32_t delayOf(const Faults& faults, std::string_view member, std::uint64_t memberCall);

// A description of exactly `bytes` bytes: numbered lines of `lineLength`
// characters each with its line break (the last one cut short), or, with
// `lineLength` 0, one line of words.
std::string longDescription(std::size_t bytes, std::size_t lineLength);

// Takes the fault switches out of `args`, leaving the stand-in editor's own;
// nothing, with `error` saying why, for a switch without a valid value.
// CALLS is a member's name for its every call, or NAME#K for its K-th only.
//   --hang-at N            call N never returns
//   --hang-in CALLS        those calls never return
//   --answer CALLS=INT     those calls answer INT, whatever they are asked
//   --fail CALLS=TEXT      those calls fail with TEXT as their description
//   --fail-long CALLS=BYTES       ... with numbered lines, BYTES in all
//   --fail-long-line CALLS=BYTES  ... with one line of words, BYTES long
//   --die-at N             the process ends on receiving call N
//   --die-when FILE        the process ends once FILE exists
//   --notes FILE           each fault acted on is noted in FILE
//   --slow CALLS=MS        those calls wait MS milliseconds first
//   --never-serve          the process starts but never registers its class
std::optional<Faults> takeFaults(std::vector<std::string>& args, std::string& error);

}  // namespace hostile

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "host/Variant.h"

// The automation members of the stand-in editor's objects, one row each in
// one table: the object kinds that have it, its name, how it is called,
// what a call may change and the function that serves it. Lookup, the
// argument checks, the COM server's argument forms and the call log all
// read the row. Names are matched without regard to case, as the
// platform's late binding does.
namespace jedsim {

enum class Kind : std::uint8_t { App, Level, Sector, Surface, Thing, Light };
inline constexpr std::size_t kKindCount = 6;

const char* kindName(Kind k);

// A member's number: its row in the table (the DispId handed out by lookup).
enum class Member : std::int16_t {};

// How a member takes its arguments, one letter per argument in call order:
//   'i' a 32-bit integer, by value or by reference (read only)
//   'r' a 64-bit real, by value or by reference (read only)
//   'I' a 32-bit integer written back through a reference
//   'R' a 64-bit real written back through a reference
//   'v' a value kept as it comes (a property written back unchanged)
inline constexpr char kInt = 'i', kReal = 'r', kOutInt = 'I', kOutReal = 'R', kValue = 'v';

// What a call that succeeded may have changed; for a property, what a write
// to it may (a read changes nothing).
enum class Changes : std::uint8_t {
  Nothing,
  // The editor's session, not what a save writes: the map mode, the
  // current thing and surface, the Update marks. Members that change the
  // level only sometimes (SendKey, ClearMultiselection) are counted here and
  // count their own changes to the level.
  Session,
  // What a save writes (the level's revision grows).
  Level,
};

class MemberCall;
using Serve = host::Variant (*)(MemberCall&);

struct MemberInfo {
  std::string_view name;
  std::uint8_t kinds;     // bit per Kind
  std::string_view call;  // the argument forms of a call (a read has none)
  const char* put;        // the one form of a property write; null for no property
  Changes changes;
  std::optional<Kind> answers;  // the kind of object it answers, for those that do
  Serve serve;
};

std::size_t memberCount();
const MemberInfo& memberInfo(Member m);

// The member of that kind with that name, or nothing when it has none.
// Case-insensitive, no allocation.
std::optional<Member> findMember(Kind kind, std::string_view name);

// Whether `m` is a member at all, and one of that kind.
bool hasMember(Kind kind, Member m);

}  // namespace jedsim

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "host/Dispatch.h"
#include "host/Variant.h"
#include "jedsim/EditorState.h"
#include "jedsim/Members.h"

namespace jedsim {

// Which item an automation object names: nothing more for the application
// and the level, the item's index for a sector, thing or light, and a
// sector's index with its surface's for a surface.
struct ObjectAddress {
  Kind kind;
  std::size_t index = 0;
  std::size_t surface = 0;
};

// One call of a member, as its serving function sees it: the editor, the
// object called (looked up again for every call, since the level may have
// been replaced behind a handle's back), and the arguments with the
// conversions every member shares. Inputs are taken by value or by
// reference alike; outputs must be a reference the answer can be written
// through. The argument count is checked against the member's forms before
// the serving function runs.
class MemberCall {
 public:
  MemberCall(std::shared_ptr<Editor::State> state, const ObjectAddress& at, Member member,
             host::CallKind how, std::span<host::Variant> args);

  Editor::State& st;
  const ObjectAddress& at;
  const MemberInfo& member;
  const host::CallKind how;
  const std::span<host::Variant> args;

  // The item called, which must still exist (else a host error). resolve()
  // looks it up once, before the arguments are looked at.
  void resolve();
  Sector& sector() { return *sector_; }
  Surface& surface() { return *surface_; }
  Thing& thing() { return *thing_; }
  Light& light() { return *light_; }

  // A new automation object over the same editor (defined with the objects).
  host::Variant object(const ObjectAddress& at) const;

  // ---- Arguments ------------------------------------------------------
  std::int32_t intArg(std::size_t i) const;
  double realArg(std::size_t i) const;  // finite: a level holds no other
  // 0 <= index < count, as a vector position.
  std::size_t indexArg(std::size_t i, const char* what, std::size_t count) const;
  int modeArg(std::size_t i) const;  // a multiselection's mode, 0..6
  // A `v` property: a read answers the stored value, := replaces it.
  host::Variant property(host::Variant& slot) const;

  // Outputs are checked before any is written, so a bad one leaves the
  // caller's variables as they were; inputs are all read before any is
  // stored, so a bad third argument leaves the first two alone.
  template <std::size_t N>
  void getReals(const std::array<double, N>& values, std::size_t first = 0) const {
    for (std::size_t k = 0; k < N; ++k) checkRealOut(first + k);
    for (std::size_t k = 0; k < N; ++k) outReal(first + k, values[k]);
  }
  template <std::size_t N>
  void setReals(std::array<double, N>& values, std::size_t first = 0) const {
    std::array<double, N> read{};
    for (std::size_t k = 0; k < N; ++k) read[k] = realArg(first + k);
    values = read;
  }
  void getInts(const std::array<std::int32_t, 3>& values) const;
  void setInts(std::array<std::int32_t, 3>& values) const;

  static host::Variant count(std::size_t n) { return host::Variant(static_cast<std::int32_t>(n)); }

  [[noreturn]] void typeMismatch(std::size_t i) const;
  [[noreturn]] void indexError(const char* what, long long index, std::size_t count) const;
  std::string name() const { return std::string(member.name); }

 private:
  void checkRealOut(std::size_t i) const;
  void outReal(std::size_t i, double value) const;
  [[noreturn]] void noSuch(const char* what, std::size_t index) const;

  std::shared_ptr<Editor::State> state_;
  Sector* sector_ = nullptr;
  Surface* surface_ = nullptr;
  Thing* thing_ = nullptr;
  Light* light_ = nullptr;
};

}  // namespace jedsim

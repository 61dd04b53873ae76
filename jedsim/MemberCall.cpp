/*
 * Turns the raw arguments of one automation call into values a serving function can use, and
 * writes answers back through references. The constructor binds to the editor state; resolve()
 * then turns the address into pointers to the items, which the serving function reaches through
 * the accessors. Input helpers accept a value or a reference and convert between integers and
 * reals where nothing is lost, while output helpers demand a matching reference. Whatever does not
 * fit ends in a HostError that names the member or the object's kind.
 */
#include "jedsim/MemberCall.h"

#include <cmath>
#include <utility>

#include "host/HostError.h"

namespace jedsim {
namespace {

using host::HostError;
using host::Variant;
using host::VarType;

// The range test makes the later cast to int32 defined. 3.0 and -2147483648.0 pass; 2.5,
// 2147483648.0 and NaN do not.
bool integral32(double d) {
  return std::isfinite(d) && d == std::trunc(d) && d >= -2147483648.0 && d <= 2147483647.0;
}

// Outputs are not converted as inputs are: a real needs a real or variant reference, so an integer
// reference is refused rather than given a rounded value.
bool realOut(const Variant& a) {
  return a.type() == VarType::RefReal64 || a.type() == VarType::RefVariant;
}
bool intOut(const Variant& a) {
  return a.type() == VarType::RefInt32 || a.type() == VarType::RefVariant;
}

}  // namespace

// Members are initialised in declaration order, so st binds to *state before state_ takes over the
// pointer. state_ then keeps the editor alive for the call. The address is held by reference and
// must outlive this object.
MemberCall::MemberCall(std::shared_ptr<Editor::State> state, const ObjectAddress& address, Member m,
                       host::CallKind kind, std::span<Variant> arguments)
    : st(*state),
      at(address),
      member(memberInfo(m)),
      how(kind),
      args(arguments),
      state_(std::move(state)) {}

void MemberCall::resolve() {
  auto item = [this]<typename Item>(std::vector<Item>& items, const char* word) -> Item* {
    if (at.index >= items.size()) noSuch(word, at.index);
    return &items[at.index];
  };
  switch (at.kind) {
    case Kind::App:
    case Kind::Level:
      return;
    case Kind::Sector:
      sector_ = item(st.sectors, "sector");
      return;
    case Kind::Surface:
      sector_ = item(st.sectors, "sector");
      // Checked only once the sector is known to exist, since the surface count is read from it.
      if (at.surface >= sector_->surfaces.size()) noSuch("surface", at.surface);
      surface_ = &sector_->surfaces[at.surface];
      return;
    case Kind::Thing:
      thing_ = item(st.things, "thing");
      return;
    case Kind::Light:
      light_ = item(st.lights, "light");
      return;
  }
}

void MemberCall::noSuch(const char* what, std::size_t index) const {
  throw HostError(std::string(kindName(at.kind)) + ": " + what + " " + std::to_string(index) +
                  " no longer exists");
}

// Arguments count from 0 in the code and from 1 in the message: i = 0 reads "argument 1".
void MemberCall::typeMismatch(std::size_t i) const {
  throw HostError("type mismatch in argument " + std::to_string(i + 1) + " of " + name());
}

void MemberCall::indexError(const char* what, long long index, std::size_t count) const {
  throw HostError(name() + ": " + what + " index " + std::to_string(index) +
                  " out of range (count " + std::to_string(count) + ")");
}

namespace {

std::optional<std::int32_t> intValue(const Variant& a, int depth = 0) {
  switch (a.type()) {
    case VarType::Int32:
      return a.asInt();
    case VarType::RefInt32:
      return a.refInt();
    case VarType::Real64:
      if (integral32(a.asReal())) return static_cast<std::int32_t>(a.asReal());
      break;
    case VarType::RefReal64:
      if (integral32(a.refReal())) return static_cast<std::int32_t>(a.refReal());
      break;
    case VarType::RefVariant:
      // One variant reference is followed; a second one nested inside it gives no value, which
      // also bounds the recursion.
      if (depth == 0) return intValue(a.refVariant(), 1);
      break;
    default:
      break;
  }
  return std::nullopt;
}

std::optional<double> realValue(const Variant& a, int depth = 0) {
  double d = 0.0;
  switch (a.type()) {
    case VarType::Real64:
      d = a.asReal();
      break;
    case VarType::RefReal64:
      d = a.refReal();
      break;
    case VarType::Int32:
      return a.asInt();
    case VarType::RefInt32:
      return a.refInt();
    case VarType::RefVariant:
      if (depth == 0) return realValue(a.refVariant(), 1);
      return std::nullopt;
    default:
      return std::nullopt;
  }
  // A level cannot hold a non-finite coordinate or colour (nor save one).
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

}  // namespace

std::int32_t MemberCall::intArg(std::size_t i) const {
  if (const auto v = intValue(args[i])) return *v;
  typeMismatch(i);
}

double MemberCall::realArg(std::size_t i) const {
  if (const auto v = realValue(args[i])) return *v;
  typeMismatch(i);
}

std::size_t MemberCall::indexArg(std::size_t i, const char* what, std::size_t count) const {
  const std::int32_t v = intArg(i);
  // The sign is tested before the cast, which would turn -1 into a huge position. With a count of
  // 0 every index is refused.
  if (v < 0 || static_cast<std::size_t>(v) >= count) indexError(what, v, count);
  return static_cast<std::size_t>(v);
}

int MemberCall::modeArg(std::size_t i) const {
  const std::int32_t v = intArg(i);
  if (v < 0 || v >= kSelectionModes)
    throw HostError(name() + ": mode " + std::to_string(v) + " out of range (0..6)");
  return v;
}

// A `v` value: any scalar the level file can hold, kept as written.
Variant MemberCall::property(Variant& slot) const {
  if (how != host::CallKind::Put) return slot;
  Variant v = args[0].deref();
  // The first deref may yield a variant that itself holds a reference, so a second step is taken.
  // A value that is still a reference after that falls to the type mismatch.
  if (v.isRef()) v = v.deref();
  switch (v.type()) {
    case VarType::Null:
    case VarType::Bool:
    case VarType::Int32:
    case VarType::Text:
      // The slot is assigned only after the type is accepted, so a refused write leaves the stored
      // value alone.
      slot = std::move(v);
      return {};
    case VarType::Real64:
      if (std::isfinite(v.asReal())) {
        slot = std::move(v);
        return {};
      }
      break;
    default:
      break;
  }
  typeMismatch(0);
}

void MemberCall::checkRealOut(std::size_t i) const {
  if (!realOut(args[i])) typeMismatch(i);
}

void MemberCall::outReal(std::size_t i, double value) const {
  if (args[i].type() == VarType::RefReal64) {
    args[i].refReal() = value;
  } else {
    args[i].refVariant() = Variant(value);
  }
}

void MemberCall::getInts(const std::array<std::int32_t, 3>& values) const {
  for (std::size_t k = 0; k < 3; ++k)
    if (!intOut(args[k])) typeMismatch(k);
  for (std::size_t k = 0; k < 3; ++k) {
    if (args[k].type() == VarType::RefInt32) {
      args[k].refInt() = values[k];
    } else {
      args[k].refVariant() = Variant(values[k]);
    }
  }
}

void MemberCall::setInts(std::array<std::int32_t, 3>& values) const {
  std::array<std::int32_t, 3> read{};
  for (std::size_t k = 0; k < 3; ++k) read[k] = intArg(k);
  values = read;
}

}  // namespace jedsim

// The automation objects of the stand-in editor: JED.App and the level,
// sector, surface, thing and light objects it hands out. Each refers to the
// editor's state by index and answers one member per call.

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/EditorCodes.h"
#include "host/HostError.h"
#include "jedsim/EditorState.h"
#include "jedsim/Members.h"

namespace jedsim {
namespace {

using host::CallKind;
using host::HostError;
using host::Variant;
using host::VarType;
using Args = std::span<Variant>;
using State = Editor::State;

std::string nameOf(Member m) {
  return std::string(memberInfo(m).name);
}

// Argument positions count from 0 in the code and from 1 in the message, so i = 0 is reported as
// argument 1.
[[noreturn]] void typeMismatch(std::size_t i, Member m) {
  throw HostError("type mismatch in argument " + std::to_string(i + 1) + " of " + nameOf(m));
}

// Must run before any args[i] is read, because the argument helpers below index the span without
// checking its length.
void expectArgs(Args args, std::size_t n, Member m) {
  if (args.size() != n) throw HostError("wrong number of arguments for " + nameOf(m));
}

[[noreturn]] void indexError(Member m, const char* what, long long index, std::size_t count) {
  throw HostError(nameOf(m) + ": " + what + " index " + std::to_string(index) +
                  " out of range (count " + std::to_string(count) + ")");
}

// ---- Arguments ---------------------------------------------------------
// Inputs are taken by value or by reference alike; outputs must be a
// reference the answer can be written through.

bool integral32(double d) {
  // Converting a double outside the int32 range is undefined behaviour, so the range is tested
  // before any cast. 7.0 passes; 7.5, NaN and 2147483648.0 do not.
  return std::isfinite(d) && d == std::trunc(d) && d >= -2147483648.0 && d <= 2147483647.0;
}

// Accepts an integer or a whole-valued real, directly or by reference. Text, booleans and
// fractions are type mismatches; nothing is rounded.
std::int32_t intValue(const Variant& a, std::size_t i, Member m, int depth = 0) {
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
      // Follows one variant reference. The inner call runs with depth 1, so a reference to yet
      // another variant reference is refused and the recursion cannot go on.
      if (depth == 0) return intValue(a.refVariant(), i, m, 1);
      break;
    default:
      break;
  }
  typeMismatch(i, m);
}

// Integers widen to double without loss and return at once. Reals leave the switch and go through
// the finite check below.
double realValue(const Variant& a, std::size_t i, Member m, int depth = 0) {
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
      if (depth == 0) return realValue(a.refVariant(), i, m, 1);
      typeMismatch(i, m);
    default:
      typeMismatch(i, m);
  }
  // A level cannot hold a non-finite coordinate or colour (nor save one).
  if (!std::isfinite(d)) typeMismatch(i, m);
  return d;
}

std::int32_t intArg(Args args, std::size_t i, Member m) {
  return intValue(args[i], i, m);
}
double realArg(Args args, std::size_t i, Member m) {
  return realValue(args[i], i, m);
}

// Takes a reference to a real or to a variant. A variant's old content and type are replaced,
// while a reference to an integer is refused, not converted.
void outReal(Args args, std::size_t i, Member m, double value) {
  switch (args[i].type()) {
    case VarType::RefReal64:
      args[i].refReal() = value;
      return;
    case VarType::RefVariant:
      args[i].refVariant() = Variant(value);
      return;
    default:
      typeMismatch(i, m);
  }
}

// The integer twin of outReal: a reference to a real is refused even though the value would fit.
void outInt(Args args, std::size_t i, Member m, std::int32_t value) {
  switch (args[i].type()) {
    case VarType::RefInt32:
      args[i].refInt() = value;
      return;
    case VarType::RefVariant:
      args[i].refVariant() = Variant(value);
      return;
    default:
      typeMismatch(i, m);
  }
}

// A `v` value: any scalar the level file can hold, kept as written.
Variant scalarArg(Args args, std::size_t i, Member m) {
  // Removes up to two levels of reference, so that the stored value does not point into the
  // caller's variables. Whatever is still a reference after that falls to the mismatch below.
  Variant v = args[i].deref();
  if (v.isRef()) v = v.deref();
  switch (v.type()) {
    case VarType::Null:
    case VarType::Bool:
    case VarType::Int32:
    case VarType::Text:
      return v;
    case VarType::Real64:
      // NaN and infinities are refused here too, as in realValue.
      if (std::isfinite(v.asReal())) return v;
      break;
    default:
      break;
  }
  typeMismatch(i, m);
}

// 0 <= index < count, as a vector position.
std::size_t indexArg(Args args, std::size_t i, Member m, const char* what, std::size_t count) {
  // With a count of 3 the values 0 to 2 pass; with a count of 0 every index is refused. The sign
  // is tested before the cast, which would turn -1 into a huge position.
  const std::int32_t v = intArg(args, i, m);
  if (v < 0 || static_cast<std::size_t>(v) >= count) indexError(m, what, v, count);
  return static_cast<std::size_t>(v);
}

// The result can index st.selections directly, so callers do no further check.
int modeArg(Args args, std::size_t i, Member m) {
  const std::int32_t v = intArg(args, i, m);
  if (v < 0 || v >= kSelectionModes)
    throw HostError(nameOf(m) + ": mode " + std::to_string(v) + " out of range (0..6)");
  return v;
}

// Counts and new item positions go back to the caller as 32-bit integers.
Variant countOf(std::size_t n) {
  return Variant(static_cast<std::int32_t>(n));
}

// A `v` property: read answers the stored value, := replaces it.
Variant property(Variant& slot, CallKind kind, Args args, Member m) {
  // dispatch has already made sure that a Put carries exactly one argument. If scalarArg throws,
  // the slot keeps its old value.
  if (kind == CallKind::Put) {
    slot = scalarArg(args, 0, m);
    return {};
  }
  expectArgs(args, 0, m);
  return slot;
}

// Must accept the same types as the switch in outReal. If the two drift apart, getReals could fail
// halfway through its writes.
bool realOut(const Variant& a) {
  return a.type() == VarType::RefReal64 || a.type() == VarType::RefVariant;
}
// Must accept the same types as outInt, for the same reason.
bool intOut(const Variant& a) {
  return a.type() == VarType::RefInt32 || a.type() == VarType::RefVariant;
}

// Outputs are checked before any is written, so a bad one leaves the
// caller's variables as they were.
template <std::size_t N>
void getReals(Args args, Member m, const std::array<double, N>& values, std::size_t first = 0) {
  // `first` skips leading index arguments: a vertex read with first = 1 and N = 3 expects 4
  // arguments and writes to positions 1 to 3.
  expectArgs(args, first + N, m);
  for (std::size_t k = 0; k < N; ++k)
    if (!realOut(args[first + k])) typeMismatch(first + k, m);
  for (std::size_t k = 0; k < N; ++k) outReal(args, first + k, m, values[k]);
}

template <std::size_t N>
void setReals(Args args, Member m, std::array<double, N>& values, std::size_t first = 0) {
  // The expected count follows from the size of the array passed in, so changing a field's array
  // size changes how many arguments its member takes.
  expectArgs(args, first + N, m);
  std::array<double, N> read{};
  for (std::size_t k = 0; k < N; ++k) read[k] = realArg(args, first + k, m);
  values = read;  // all or nothing: a bad third argument leaves the first two alone
}

// Like getReals, for members that answer exactly three integers.
void getInts(Args args, Member m, const std::array<std::int32_t, 3>& values) {
  expectArgs(args, 3, m);
  for (std::size_t k = 0; k < 3; ++k)
    if (!intOut(args[k])) typeMismatch(k, m);
  for (std::size_t k = 0; k < 3; ++k) outInt(args, k, m, values[k]);
}

void setInts(Args args, Member m, std::array<std::int32_t, 3>& values) {
  expectArgs(args, 3, m);
  // Read into a copy first, so a bad argument leaves the stored values as they were.
  std::array<std::int32_t, 3> read{};
  for (std::size_t k = 0; k < 3; ++k) read[k] = intArg(args, k, m);
  values = read;
}

// ---- Formatting for the call record ------------------------------------

void emit(State& st, CallRecord&& rec) {
  // The sink gets its text before the record is moved into the call list; after the move the
  // record can no longer be formatted.
  if (st.logSink) st.logSink(Editor::formatCall(rec));
  if (st.recording) st.calls.push_back(std::move(rec));
}

// Whether a call that succeeded may have changed what a save writes. The
// map mode, the current thing and surface and the Update marks are session
// state; SendKey and ClearMultiselection count only what they do change.
bool changesSavedLevel(Member m, CallKind kind) {
  // Any other property write counts as a change, even when it stores the value that was already
  // there.
  if (kind == CallKind::Put) return m != Member::MapMode && m != Member::CurTH;
  switch (m) {
    case Member::SetCurSF:
    case Member::Update:
    case Member::SendKey:
    case Member::ClearMultiselection:
      return false;
    default:
      // Falls back on the table: SetXYZ is marked as mutating and counts, GetXYZ is not and does
      // not.
      return memberInfo(m).mutates;
  }
}

// Runs after a call has succeeded; a call that throws in dispatch never gets here.
void afterCall(State& st, Member m, CallKind kind) {
  if (changesSavedLevel(m, kind)) ++st.revision;
  // Wider than the revision test above: Update or a CurTH write tells the listener although the
  // revision stays put. The revision is raised first, so the listener sees the new number.
  if ((kind == CallKind::Put || memberInfo(m).mutates) && st.changeListener) st.changeListener();
}

// ---- The objects --------------------------------------------------------

class Handle : public host::Dispatch {
 public:
  // The new handle shares ownership of the state, so the editor's state lives at least as long as
  // any handle to it. `st` must not be null.
  Handle(std::shared_ptr<State> st, Kind kind) : st_(std::move(st)), kind_(kind) {
    ++st_->liveHandles;
  }
  ~Handle() override { --st_->liveHandles; }
  // Not copyable, so each handle adds one to liveHandles and takes one away.
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  // Returns the Member value as the id that invoke() later turns back. The ids are the same for
  // all kinds: Layer has one number for sectors, things and lights.
  host::DispId lookup(std::string_view member) final {
    const Member m = findMember(kind_, member);
    if (m == Member::Count) {
      // Built before the record so that the log and the caller get the same text.
      HostError error("unknown member " + std::string(member) + " of " + kindName(kind_));
      // Not a call (it is not counted), but the log should show the name
      // the tool asked for.
      if (st_->recording || st_->logSink) {
        CallRecord rec;
        rec.object = kindName(kind_);
        rec.member = std::string(member);
        rec.failed = true;
        rec.error = error.what();
        emit(*st_, std::move(rec));
      }
      throw error;
    }
    return static_cast<host::DispId>(m);
  }

  Variant invoke(host::DispId id, std::string_view member, CallKind kind, Args args) final {
    // The id may have been looked up on an object of another kind, so membership is tested again
    // before the table or run() sees it.
    const auto m = static_cast<Member>(id);
    if (!hasMember(kind_, m))
      throw HostError("unknown member " + std::string(member) + " of " + kindName(kind_));
    State& st = *st_;
    // Counts calls that fail later as well, but not the unknown ids refused above. Both paths
    // below get the same n, so tracing does not shift the call that failAt or exitAt hits.
    const std::int64_t n = ++st.callCount;
    if (st.recording || st.logSink) [[unlikely]]
      return invokeTraced(m, kind, args, n);
    if (n == st.exitAt) [[unlikely]]
      std::_Exit(3);
    // The order matters: if dispatch throws, afterCall is skipped and neither the revision nor the
    // listener learns of the call.
    Variant result = dispatch(m, kind, args, n);
    afterCall(st, m, kind);
    return result;
  }

 private:
  Variant dispatch(Member m, CallKind kind, Args args, std::int64_t n) {
    // Comes before any work, so a call failed on request leaves the level untouched.
    if (n == st_->failAt) [[unlikely]]
      throw HostError("jedsim: call " + std::to_string(n) + " (" + nameOf(m) +
                      ") failed on request");
    if (kind == CallKind::Put) {
      if (!memberInfo(m).settable)
        throw HostError(nameOf(m) + " of " + kindName(kind_) + " cannot be set");
      // Lets the Put branches in run() and property() read args[0] without a check of their own.
      expectArgs(args, 1, m);
    }
    return run(m, kind, args);
  }

  // The same call, written to the record and the log sink. Kept apart so an
  // untraced call builds no strings.
  Variant invokeTraced(Member m, CallKind kind, Args args, std::int64_t n) {
    State& st = *st_;
    CallRecord rec;
    rec.object = kindName(kind_);
    rec.member = nameOf(m);
    rec.kind = kind;
    rec.args.reserve(args.size());
    rec.argTypes.reserve(args.size());
    // Values are taken before the call runs, so an output argument is recorded with what it held
    // going in. The types are stored separately because following the references loses them.
    for (const Variant& a : args) {
      rec.argTypes.push_back(a.type());
      Variant v = a.deref();
      rec.args.push_back(v.isRef() ? v.deref() : std::move(v));
    }
    // The record goes out before the process ends, since _Exit runs no destructors and nothing
    // could write it afterwards.
    if (n == st.exitAt) {
      rec.failed = true;
      rec.error = "jedsim: exiting on request at call " + std::to_string(n);
      emit(st, std::move(rec));
      std::_Exit(3);
    }
    try {
      Variant result = dispatch(m, kind, args, n);
      // The record keeps that an object was answered, not the object: a held
      // handle would keep the editor's state alive through its own record.
      rec.result = result.type() == VarType::Object ? Variant(host::ObjectRef()) : result;
      emit(st, std::move(rec));
      afterCall(st, m, kind);
      return result;
    } catch (const HostError& e) {
      // A failed call is recorded with its message and then passed on unchanged, so the caller
      // sees the same error as without tracing.
      rec.failed = true;
      rec.error = e.what();
      emit(st, std::move(rec));
      throw;
    }
  }

 protected:
  // Carries out one member call. The member belongs to kind_, and a Put is settable and has one
  // argument; for other calls each case must check its own argument count. An empty Variant means
  // no answer.
  virtual Variant run(Member m, CallKind kind, Args args) = 0;

  [[noreturn]] void noSuch(const char* what, std::size_t index) const {
    throw HostError(std::string(kindName(kind_)) + ": " + what + " " + std::to_string(index) +
                    " no longer exists");
  }

  std::shared_ptr<State> st_;
  Kind kind_;
};

// An object that names one item of the level by its index. Items are never
// removed through the automation members, but the level may be replaced
// behind a handle's back (tests, direct access), so every call looks again.
template <Kind K, typename Item, std::vector<Item> State::*Items>
class ItemObject : public Handle {
 public:
  ItemObject(std::shared_ptr<State> st, std::size_t index)
      : Handle(std::move(st), K), index_(index) {}

 protected:
  // The reference holds until the vector grows or is replaced, so it is fetched anew for each call
  // and never kept in the object.
  Item& item() {
    std::vector<Item>& items = (*st_).*Items;
    if (index_ >= items.size()) noSuch(itemWord(), index_);
    return items[index_];
  }
  // A position, not an identity: after the level is replaced, the handle refers to whatever item
  // now stands at that index.
  std::size_t index_;

 private:
  static const char* itemWord() {
    switch (K) {
      case Kind::Sector:
        return "sector";
      case Kind::Thing:
        return "thing";
      case Kind::Light:
        return "light";
      default:
        return "item";
    }
  }
};

class SectorObject final : public ItemObject<Kind::Sector, Sector, &State::sectors> {
 public:
  using ItemObject::ItemObject;

 private:
  Variant run(Member m, CallKind kind, Args args) override;
};

class SurfaceObject final : public Handle {
 public:
  // Keeps two positions, since surfaces live inside their sector. Both are checked again at each
  // use.
  SurfaceObject(std::shared_ptr<State> st, std::size_t sector, std::size_t surface)
      : Handle(std::move(st), Kind::Surface), sector_(sector), surface_(surface) {}

 private:
  Variant run(Member m, CallKind kind, Args args) override;
  Sector& sector() {
    if (sector_ >= st_->sectors.size()) noSuch("sector", sector_);
    return st_->sectors[sector_];
  }
  Surface& surface() {
    // The sector is checked first, so a missing sector is reported as such and its surfaces are
    // not touched.
    Sector& s = sector();
    if (surface_ >= s.surfaces.size()) noSuch("surface", surface_);
    return s.surfaces[surface_];
  }
  // Reads the corner index from argument 0, so the caller must have checked the argument count.
  // The reference is good until corners are inserted.
  Corner& corner(Args args, Member m) {
    Surface& sf = surface();
    return sf.corners[indexArg(args, 0, m, "corner", sf.corners.size())];
  }
  std::size_t sector_, surface_;
};

class ThingObject final : public ItemObject<Kind::Thing, Thing, &State::things> {
 public:
  using ItemObject::ItemObject;

 private:
  Variant run(Member m, CallKind kind, Args args) override;
};

class LightObject final : public ItemObject<Kind::Light, Light, &State::lights> {
 public:
  using ItemObject::ItemObject;

 private:
  Variant run(Member m, CallKind kind, Args args) override;
};

class LevelObject final : public Handle {
 public:
  explicit LevelObject(std::shared_ptr<State> st) : Handle(std::move(st), Kind::Level) {}

 private:
  Variant run(Member m, CallKind kind, Args args) override;
};

class AppObject final : public Handle {
 public:
  explicit AppObject(std::shared_ptr<State> st) : Handle(std::move(st), Kind::App) {}

 private:
  Variant run(Member m, CallKind kind, Args args) override;
  void adjoinCurrentSurface();
};

// hasMember has already turned away members that the table denies to a kind. This is reached when
// the table grants a member that the kind's run() has no case for.
[[noreturn]] void notHere(Member m, Kind k) {
  throw HostError("unknown member " + nameOf(m) + " of " + kindName(k));
}

// ---- JED.App ------------------------------------------------------------

Variant AppObject::run(Member m, CallKind kind, Args args) {
  State& st = *st_;
  switch (m) {
    case Member::Version:
      expectArgs(args, 0, m);
      return st.version;
    case Member::IsMots:
      expectArgs(args, 0, m);
      return st.mots;
    case Member::MapMode:
      if (kind == CallKind::Put) {
        st.mapMode = modeArg(args, 0, m);
        return {};
      }
      expectArgs(args, 0, m);
      return Variant(static_cast<std::int32_t>(st.mapMode));
    case Member::NMultiSelected:
      expectArgs(args, 1, m);
      // modeArg throws on a bad mode before the selections are indexed.
      return countOf(st.selections[static_cast<std::size_t>(modeArg(args, 0, m))].size());
    case Member::GetSelectedSC:
    case Member::GetSelectedTH:
    case Member::GetSelectedLT: {
      expectArgs(args, 1, m);
      // One body serves three members; the member called picks which selection list is read.
      const int mode = m == Member::GetSelectedSC   ? host::kSectorMode
                       : m == Member::GetSelectedTH ? host::kThingMode
                                                    : host::kLightMode;
      // The argument is a place in the selection's order, not an item index; the answer is the
      // value stored at that place.
      const auto& order = st.selections[static_cast<std::size_t>(mode)].order();
      return Variant(order[indexArg(args, 0, m, "selection position", order.size())]);
    }
    case Member::FindSelectedSC:
      expectArgs(args, 1, m);
      // The number looked for is not checked against the sector count, so one that names no sector
      // raises no index error here.
      return Variant(st.selections[host::kSectorMode].find(intArg(args, 0, m)));
    case Member::ClearMultiselection: {
      expectArgs(args, 1, m);
      Selection& s = st.selections[static_cast<std::size_t>(modeArg(args, 0, m))];
      // Tested before the clear, while the size still tells whether there was anything to remove.
      // Clearing an empty selection leaves the revision alone.
      if (s.size() > 0) ++st.revision;
      s.clear();
      return {};
    }
    case Member::Level:
      expectArgs(args, 0, m);
      // Each read makes a new object over the same state, so two level objects see each other's
      // changes.
      return Variant(host::ObjectRef(std::make_shared<LevelObject>(st_)));
    case Member::CurTH:
      if (kind == CallKind::Put) {
        const std::int32_t t = intArg(args, 0, m);
        // -1 is accepted even when there are no things. With 3 things, -1 to 2 pass, while -2 and
        // 3 are index errors.
        if (t != -1 && (t < 0 || static_cast<std::size_t>(t) >= st.things.size()))
          indexError(m, "thing", t, st.things.size());
        st.currentThing = t;
        return {};
      }
      expectArgs(args, 0, m);
      return Variant(st.currentThing);
    case Member::SetCurSF: {
      expectArgs(args, 2, m);
      // The surface is checked against the sector just validated, and both are known to be good
      // before either is stored. A bad surface index leaves the old pair in place.
      const std::size_t sc = indexArg(args, 0, m, "sector", st.sectors.size());
      const std::size_t sf = indexArg(args, 1, m, "surface", st.sectors[sc].surfaces.size());
      st.currentSector = static_cast<std::int32_t>(sc);
      st.currentSurface = static_cast<std::int32_t>(sf);
      return {};
    }
    case Member::SendKey: {
      expectArgs(args, 2, m);
      const std::int32_t shift = intArg(args, 0, m);
      const std::int32_t key = intArg(args, 1, m);
      // Other keys succeed and do nothing. The listener still hears of them, because SendKey is
      // marked as mutating in the table.
      if (key != host::kKeyA) return {};
      if (shift == host::kNoShift && st.mapMode == host::kSurfaceMode) {
        adjoinCurrentSurface();
      } else if (shift == host::kShift && st.mapMode == host::kThingMode && st.currentThing >= 0 &&
                 static_cast<std::size_t>(st.currentThing) < st.things.size()) {
        Thing& t = st.things[static_cast<std::size_t>(st.currentThing)];
        // changesSavedLevel leaves SendKey out, so the revision is raised here, and just the first
        // time a thing is snapped.
        if (!t.snapped) ++st.revision;
        t.snapped = true;
      }
      return {};
    }
    default:
      notHere(m, kind_);
  }
}

// Surface mode, key A: adjoin the current surface to the surface of another
// sector that lies on the same corner positions, on both sides. Old adjoins
// of either surface that pointed back at it are undone, so no surface is left
// half-joined. Nothing coincides: nothing happens.
void AppObject::adjoinCurrentSurface() {
  State& st = *st_;
  // A negative index becomes a huge number in this cast. The test below checks the sign and range
  // of the sector before it looks into that sector's surfaces.
  const auto sc = static_cast<std::size_t>(st.currentSector);
  const auto sf = static_cast<std::size_t>(st.currentSurface);
  if (st.currentSector < 0 || sc >= st.sectors.size() || st.currentSurface < 0 ||
      sf >= st.sectors[sc].surfaces.size())
    return;
  const AdjoinIndex::SurfaceRef a{st.currentSector, st.currentSurface};
  const auto b = st.adjoinIndex.findCoincident(st.sectors, a);
  if (!b) return;

  // Does no bounds check: a reference taken from stored adjoin fields must be tested first, as
  // detach does.
  auto surfaceAt = [&st](AdjoinIndex::SurfaceRef r) -> Surface& {
    return st.sectors[static_cast<std::size_t>(r.sector)]
        .surfaces[static_cast<std::size_t>(r.surface)];
  };
  // Clears the link that r's old partner holds back to r. If A (0,1) was joined to C (2,0) and now
  // joins B (3,4), C is set to -1, -1. The fields of r itself are left for the caller to
  // overwrite.
  auto detach = [&](AdjoinIndex::SurfaceRef r, AdjoinIndex::SurfaceRef keep) {
    Surface& s = surfaceAt(r);
    const AdjoinIndex::SurfaceRef old{s.adjoin, s.adjoinSurface};
    if (old.sector < 0 || old == keep) return;
    // The stored link may name a sector or surface that the level does not have, so it is tested
    // before surfaceAt uses it.
    if (static_cast<std::size_t>(old.sector) < st.sectors.size() && old.surface >= 0 &&
        static_cast<std::size_t>(old.surface) <
            st.sectors[static_cast<std::size_t>(old.sector)].surfaces.size()) {
      Surface& o = surfaceAt(old);
      // A partner that is joined to some other surface by now keeps that link.
      if (o.adjoin == r.sector && o.adjoinSurface == r.surface) {
        o.adjoin = o.adjoinSurface = -1;
        st.adjoinIndex.markDirty(old.sector, old.surface);
      }
    }
  };
  Surface& sa = surfaceAt(a);
  Surface& sb = surfaceAt(*b);
  // All four fields must agree. A link stored on one side alone does not count as joined and gets
  // completed below.
  const bool joined = sa.adjoin == b->sector && sa.adjoinSurface == b->surface &&
                      sb.adjoin == a.sector && sb.adjoinSurface == a.surface;
  if (joined) return;  // a repeated key changes nothing
  // SendKey is not counted by changesSavedLevel, so the new adjoin has to raise the revision here.
  ++st.revision;
  // Both calls read the old adjoin fields, so they must come before the assignments that replace
  // them.
  detach(a, *b);
  detach(*b, a);
  sa.adjoin = b->sector;
  sa.adjoinSurface = b->surface;
  sb.adjoin = a.sector;
  sb.adjoinSurface = a.surface;
  // Both surfaces have new adjoin values, so the index is told about each, as detach does for a
  // partner it releases.
  st.adjoinIndex.markDirty(a.sector, a.surface);
  st.adjoinIndex.markDirty(b->sector, b->surface);
}

// ---- Level --------------------------------------------------------------

Variant LevelObject::run(Member m, CallKind, Args args) {
  // The call kind goes unnamed because no level member is settable, so dispatch has refused every
  // Put by now.
  State& st = *st_;
  switch (m) {
    case Member::NSectors:
      expectArgs(args, 0, m);
      return countOf(st.sectors.size());
    case Member::NThings:
      expectArgs(args, 0, m);
      return countOf(st.things.size());
    case Member::NLights:
      expectArgs(args, 0, m);
      return countOf(st.lights.size());
    case Member::GetSector:
      expectArgs(args, 1, m);
      // The index is checked when the object is made, and item() checks it again at each later
      // call.
      return Variant(host::ObjectRef(
          std::make_shared<SectorObject>(st_, indexArg(args, 0, m, "sector", st.sectors.size()))));
    case Member::GetThing:
      expectArgs(args, 1, m);
      return Variant(host::ObjectRef(
          std::make_shared<ThingObject>(st_, indexArg(args, 0, m, "thing", st.things.size()))));
    case Member::GetLight:
      expectArgs(args, 1, m);
      return Variant(host::ObjectRef(
          std::make_shared<LightObject>(st_, indexArg(args, 0, m, "light", st.lights.size()))));
    case Member::AddSector:
      expectArgs(args, 0, m);
      // Growing the vector may move all sectors in memory. Handles already given out still work
      // because they hold positions, not pointers.
      st.sectors.emplace_back();
      // Answers the position of the new sector, not the count: the first one added to an empty
      // level gives 0.
      return countOf(st.sectors.size() - 1);
    case Member::AddThing:
      expectArgs(args, 0, m);
      st.things.emplace_back();
      return countOf(st.things.size() - 1);
    case Member::AddLight:
      expectArgs(args, 0, m);
      st.lights.emplace_back();
      return countOf(st.lights.size() - 1);
    default:
      notHere(m, kind_);
  }
}

// ---- Sector -------------------------------------------------------------

Variant SectorObject::run(Member m, CallKind kind, Args args) {
  // Runs before the switch, so a handle whose sector is gone fails with that error whatever the
  // member or arguments.
  Sector& s = item();
  switch (m) {
    case Member::Flags:
      return property(s.flags, kind, args, m);
    case Member::Ambient:
      return property(s.ambient, kind, args, m);
    case Member::ExtraLight:
      return property(s.extraLight, kind, args, m);
    case Member::ColorMap:
      return property(s.colorMap, kind, args, m);
    case Member::Sound:
      return property(s.sound, kind, args, m);
    case Member::Volume:
      return property(s.volume, kind, args, m);
    case Member::Layer:
      return property(s.layer, kind, args, m);
    case Member::GetTint:
      getReals(args, m, s.tint);
      return {};
    case Member::SetTint:
      setReals(args, m, s.tint);
      return {};
    case Member::NVertices:
      expectArgs(args, 0, m);
      return countOf(s.vertices.size());
    case Member::NSurfaces:
      expectArgs(args, 0, m);
      return countOf(s.surfaces.size());
    case Member::GetVertex: {
      // Needed although getReals checks the count too: indexArg reads args[0] before getReals is
      // entered.
      expectArgs(args, 4, m);
      getReals(args, m, s.vertices[indexArg(args, 0, m, "vertex", s.vertices.size())], 1);
      return {};
    }
    case Member::AddVertex: {
      // The point is read in full before it is added, so a bad coordinate adds no vertex.
      std::array<double, 3> p{};
      setReals(args, m, p);
      s.vertices.push_back(p);
      return {};
    }
    case Member::GetSurface:
      expectArgs(args, 1, m);
      // The surface object gets the sector's position along with its own, as it has no link back
      // to this object.
      return Variant(host::ObjectRef(std::make_shared<SurfaceObject>(
          st_, index_, indexArg(args, 0, m, "surface", s.surfaces.size()))));
    case Member::AddSurface:
      expectArgs(args, 0, m);
      s.surfaces.emplace_back();
      // The new surface's position within this sector, which GetSurface accepts as its argument.
      return countOf(s.surfaces.size() - 1);
    case Member::Update:
      expectArgs(args, 0, m);
      // Sets a mark and leaves the revision as it is.
      s.updated = true;
      return {};
    default:
      notHere(m, kind_);
  }
}

// ---- Surface ------------------------------------------------------------

Variant SurfaceObject::run(Member m, CallKind kind, Args args) {
  Surface& f = surface();
  switch (m) {
    case Member::GetAdjoinSC:
      expectArgs(args, 0, m);
      // Any negative stored value is answered as -1, so callers see a single value for no adjoin.
      return Variant(f.adjoin < 0 ? -1 : f.adjoin);
    case Member::GetFlags:
      getInts(args, m, f.flags);
      return {};
    case Member::SetFlags:
      setInts(args, m, f.flags);
      return {};
    case Member::GetGeoLightTex:
      getInts(args, m, f.geoLightTex);
      return {};
    case Member::SetGeoLightTex:
      setInts(args, m, f.geoLightTex);
      return {};
    case Member::Material:
      return property(f.material, kind, args, m);
    case Member::ExtraLight:
      return property(f.extraLight, kind, args, m);
    case Member::TXScale:
      return property(f.txScale, kind, args, m);
    case Member::NVertices:
      expectArgs(args, 0, m);
      return countOf(f.corners.size());
    case Member::GetVertex:
      expectArgs(args, 1, m);
      return Variant(corner(args, m).vertex);
    case Member::InsertVertex: {
      // The corner limit below is the size plus one: with 4 corners, 0 to 4 pass and 4 appends,
      // while an empty surface takes just 0.
      expectArgs(args, 2, m);
      // Any position from the first corner to just after the last.
      const std::size_t at = indexArg(args, 0, m, "corner", f.corners.size() + 1);
      // A corner stores a position in its sector's vertex list, so the number is checked against
      // that list. Both arguments are checked before the surface is changed.
      const std::size_t w = indexArg(args, 1, m, "vertex", sector().vertices.size());
      Corner c;
      c.vertex = static_cast<std::int32_t>(w);
      // Later corners move up by one, so corner numbers a caller noted earlier may now mean other
      // corners.
      f.corners.insert(f.corners.begin() + static_cast<std::ptrdiff_t>(at), c);
      // The corner positions of this surface have changed, and the index compares surfaces by them
      // when it looks for a match.
      st_->adjoinIndex.markDirty(static_cast<std::int32_t>(sector_),
                                 static_cast<std::int32_t>(surface_));
      return {};
    }
    case Member::GetVertexUV: {
      expectArgs(args, 3, m);
      const Corner& c = corner(args, m);
      // The size is spelled out because it cannot be deduced from a braced list.
      getReals<2>(args, m, {c.u, c.v}, 1);
      return {};
    }
    case Member::SetVertexUV: {
      expectArgs(args, 3, m);
      Corner& c = corner(args, m);
      // The pair is read here first, so a bad v does not leave a new u behind.
      std::array<double, 2> uv{};
      setReals(args, m, uv, 1);
      c.u = uv[0];
      c.v = uv[1];
      return {};
    }
    case Member::GetVertexLight:
      expectArgs(args, 1, m);
      return Variant(corner(args, m).light);
    case Member::SetVertexLight: {
      expectArgs(args, 2, m);
      Corner& c = corner(args, m);
      // realArg throws before the assignment, so a bad value keeps the old light.
      c.light = realArg(args, 1, m);
      return {};
    }
    case Member::GetVertexRGB: {
      expectArgs(args, 4, m);
      getReals(args, m, corner(args, m).rgb, 1);
      return {};
    }
    case Member::SetVertexRGB: {
      expectArgs(args, 4, m);
      // Argument 0 is the corner and 1 to 3 are the colour, which is stored once all three have
      // been read.
      setReals(args, m, corner(args, m).rgb, 1);
      return {};
    }
    case Member::Update:
      expectArgs(args, 0, m);
      f.updated = true;
      return {};
    default:
      notHere(m, kind_);
  }
}

// ---- Thing --------------------------------------------------------------

Variant ThingObject::run(Member m, CallKind kind, Args args) {
  // Looked up again for each call, so a thing that no longer exists is reported before any
  // argument is examined.
  Thing& t = item();
  switch (m) {
    case Member::Template:
      // The value is stored with the scalar type it came in, so a number is not turned into text.
      return property(t.templ, kind, args, m);
    case Member::Layer:
      return property(t.layer, kind, args, m);
    case Member::GetXYZ:
      getReals(args, m, t.position);
      return {};
    case Member::SetXYZ:
      // Either all coordinates change or none do; a successful call raises the revision even if
      // the position is the same.
      setReals(args, m, t.position);
      return {};
    case Member::GetOrient:
      getReals(args, m, t.orient);
      return {};
    case Member::SetOrient:
      setReals(args, m, t.orient);
      return {};
    case Member::Update:
      expectArgs(args, 0, m);
      t.updated = true;
      return {};
    default:
      notHere(m, kind_);
  }
}

// ---- Light --------------------------------------------------------------

Variant LightObject::run(Member m, CallKind kind, Args args) {
  // Like things and sectors, the light is found by its position at each call, and a missing one
  // throws here.
  Light& l = item();
  switch (m) {
    case Member::GetXYZ:
      getReals(args, m, l.position);
      return {};
    case Member::SetXYZ:
      setReals(args, m, l.position);
      return {};
    case Member::GetRGB:
      getReals(args, m, l.rgb);
      return {};
    case Member::SetRGB:
      setReals(args, m, l.rgb);
      return {};
    case Member::GetIntensity:
      // The number of arguments follows from the size of the intensity array, here and in
      // SetIntensity.
      getReals(args, m, l.intensity);
      return {};
    case Member::SetIntensity:
      setReals(args, m, l.intensity);
      return {};
    case Member::Range:
      return property(l.range, kind, args, m);
    case Member::Flags:
      // Shares its Member number with the sector's Flags; the object's own run() decides which
      // field is meant.
      return property(l.flags, kind, args, m);
    case Member::Layer:
      return property(l.layer, kind, args, m);
    case Member::Update:
      expectArgs(args, 0, m);
      l.updated = true;
      return {};
    default:
      notHere(m, kind_);
  }
}

}  // namespace

// The entry point to the other objects: JED.App gives the level, which gives sectors, things and
// lights. Each call makes a new object over the same state, counted in liveHandles, and `state`
// must not be null.
host::ObjectRef makeApplication(const std::shared_ptr<Editor::State>& state) {
  return std::make_shared<AppObject>(state);
}

}  // namespace jedsim

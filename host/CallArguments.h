#pragma once

// A late-bound call's arguments at either end of a backend, and the one rule
// for what comes back through its references: a value written back is
// stored only once the call has succeeded, and only when every value written
// back can be taken; otherwise every by-reference argument keeps what it
// held before the call. Each backend only encodes and decodes values; the
// slots, the order and the rule are here.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "host/Variant.h"

namespace host {

// How an argument is passed: by value, or by reference to a caller's 32-bit
// integer, 64-bit real or variant.
enum class Pass : std::uint8_t { Value, RefInt32, RefReal64, RefVariant };

inline Pass passOf(const Variant& a) {
  switch (a.type()) {
    case VarType::RefInt32:
      return Pass::RefInt32;
    case VarType::RefReal64:
      return Pass::RefReal64;
    case VarType::RefVariant:
      return Pass::RefVariant;
    default:
      return Pass::Value;
  }
}

// Whether `written` may be stored in a by-reference argument passed as
// `pass`: an integer in an integer, a real in a real, any value that is not
// itself a reference in a variant.
inline bool fits(Pass pass, const Variant& written) {
  switch (pass) {
    case Pass::RefInt32:
      return written.type() == VarType::Int32;
    case Pass::RefReal64:
      return written.type() == VarType::Real64;
    case Pass::RefVariant:
      return !written.isRef();
    case Pass::Value:
      break;
  }
  return false;
}

// Storage of one call's values that needs no allocation for the usual
// handful of them. Only the `n` asked for are made (each made and dropped
// costs on every call).
template <class T, std::size_t Inline = 8>
class CallStorage {
 public:
  explicit CallStorage(std::size_t n) : n_(n) {
    if (n > Inline) {
      heap_ = std::make_unique<T[]>(n);
      data_ = heap_.get();
    } else {
      std::uninitialized_default_construct_n(reinterpret_cast<T*>(inline_), n);
      data_ = std::launder(reinterpret_cast<T*>(inline_));
    }
  }
  ~CallStorage() {
    if (!heap_) std::destroy_n(data_, n_);
  }
  CallStorage(const CallStorage&) = delete;
  CallStorage& operator=(const CallStorage&) = delete;
  T* data() { return data_; }
  T& operator[](std::size_t i) { return data_[i]; }

 private:
  alignas(T) unsigned char inline_[Inline * sizeof(T)];  // the n made, set by the user before use
  std::size_t n_;
  std::unique_ptr<T[]> heap_;
  T* data_ = nullptr;
};

// The rule itself, for `n` written values: `stage(k, staged[k])` takes the
// k-th (it may throw, or answer false to refuse it); only when all n are
// staged does `store(k, staged[k])` put each in place, first to last.
// Answers whether they were stored.
template <class Staged, class Stage, class Store>
bool storeAllOrNone(std::size_t n, Stage&& stage, Store&& store) {
  CallStorage<Staged> staged(n);
  for (std::size_t k = 0; k < n; ++k)
    if (!stage(k, staged[k])) return false;
  for (std::size_t k = 0; k < n; ++k) store(k, staged[k]);
  return true;
}

// The caller's end: the arguments as the caller passed them, by-reference
// ones pointing at the caller's variables.
class CallerArguments {
 public:
  explicit CallerArguments(std::span<Variant> args) noexcept : args_(args) {}

  std::size_t size() const { return args_.size(); }
  Pass pass(std::size_t i) const { return passOf(args_[i]); }
  // The value an argument carries out: itself, or for a by-reference one
  // what the caller's variable holds now.
  const Variant& value(std::size_t i) const { return args_[i]; }
  std::int32_t refInt(std::size_t i) const { return args_[i].refInt(); }
  double refReal(std::size_t i) const { return args_[i].refReal(); }
  const Variant& refVariant(std::size_t i) const { return args_[i].refVariant(); }

  // Hands each argument to the backend's encoder, first to last:
  // value(i, v), refInt(i, int), refReal(i, real) or refVariant(i, v).
  // Answers how many are passed by reference.
  template <class Encoder>
  std::size_t encode(Encoder&& e) const {
    std::size_t refs = 0;
    for (std::size_t i = 0; i < args_.size(); ++i) {
      const Variant& a = args_[i];
      switch (a.type()) {
        case VarType::RefInt32:
          ++refs;
          e.refInt(i, a.refInt());
          break;
        case VarType::RefReal64:
          ++refs;
          e.refReal(i, a.refReal());
          break;
        case VarType::RefVariant:
          ++refs;
          e.refVariant(i, a.refVariant());
          break;
        default:
          e.value(i, a);
          break;
      }
    }
    return refs;
  }

  // What a written-back value could not be stored for.
  struct Refused {
    enum class Why : std::uint8_t { None, Count, Kind } why = Why::None;
    std::size_t refs = 0;     // by-reference arguments of the call
    std::size_t written = 0;  // values written back
    std::size_t arg = 0;      // Kind: the argument's place in the call
    std::size_t k = 0;        // Kind: its place among the written values
    explicit operator bool() const { return why != Why::None; }
  };

  // After a success: `written` values came back, one for each by-reference
  // argument in call order; `take(i, k, out)` decodes the k-th, for argument
  // i, into `out` (it may throw). Every one is taken and checked to fit
  // before any is stored. A wrong count is refused before a wrong kind.
  template <class Take>
  Refused writeBack(std::size_t written, Take&& take) const {
    Refused refused;
    refused.written = written;
    CallStorage<std::size_t> place(args_.size());
    for (std::size_t i = 0; i < args_.size(); ++i)
      if (args_[i].isRef()) place[refused.refs++] = i;
    if (refused.refs != written) {
      refused.why = Refused::Why::Count;
      return refused;
    }
    if (written == 0) return refused;  // the usual call: nothing to stage
    const auto stage = [&](std::size_t k, Variant& out) {
      const std::size_t i = place[k];
      take(i, k, out);
      if (fits(pass(i), out)) return true;
      refused.why = Refused::Why::Kind;
      refused.arg = i;
      refused.k = k;
      return false;
    };
    const auto store = [&](std::size_t k, Variant& v) {
      const Variant& a = args_[place[k]];
      switch (a.type()) {
        case VarType::RefInt32:
          a.refInt() = v.asInt();
          break;
        case VarType::RefReal64:
          a.refReal() = v.asReal();
          break;
        default:
          a.refVariant() = std::move(v);
          break;
      }
    };
    storeAllOrNone<Variant>(written, stage, store);
    return refused;
  }

 private:
  std::span<Variant> args_;
};

// The served end: the arguments a call is made with on the callee's side,
// each by-reference one pointing at a slot of its own here, which the
// callee writes into and which goes back to the caller after a success.
// Kept between calls: a call of the same shape as the last makes no new
// variant (each made and dropped costs more than the rest of serving a
// quick call).
class ServedArguments {
 public:
  // Makes room for `n` arguments; those of the last call stay as they were
  // until set.
  void resize(std::size_t n) {
    args_.resize(n);
    ints_.resize(n);
    reals_.resize(n);
    variants_.resize(n);
    passes_.resize(n);
  }
  std::size_t size() const { return args_.size(); }
  std::span<Variant> values() { return args_; }
  Pass pass(std::size_t i) const { return passes_[i]; }

  // Argument i by value: the variant to set.
  Variant& value(std::size_t i) {
    passes_[i] = Pass::Value;
    return args_[i];
  }
  // Argument i by reference to a slot holding `v`.
  void refInt(std::size_t i, std::int32_t v) {
    passes_[i] = Pass::RefInt32;
    ints_[i] = v;
    if (args_[i].type() != VarType::RefInt32 || &args_[i].refInt() != &ints_[i])
      args_[i] = Variant::ref(ints_[i]);
  }
  void refReal(std::size_t i, double v) {
    passes_[i] = Pass::RefReal64;
    reals_[i] = v;
    if (args_[i].type() != VarType::RefReal64 || &args_[i].refReal() != &reals_[i])
      args_[i] = Variant::ref(reals_[i]);
  }
  // The variant slot to set; its argument points at it.
  Variant& refVariant(std::size_t i) {
    passes_[i] = Pass::RefVariant;
    variantsUsed_ = true;
    if (args_[i].type() != VarType::RefVariant || &args_[i].refVariant() != &variants_[i])
      args_[i] = Variant::ref(variants_[i]);
    return variants_[i];
  }

  // What the callee left in by-reference argument i's slot.
  Variant written(std::size_t i) const {
    switch (passes_[i]) {
      case Pass::RefInt32:
        return Variant(ints_[i]);
      case Pass::RefReal64:
        return Variant(reals_[i]);
      case Pass::RefVariant:
        return variants_[i];
      case Pass::Value:
        break;
    }
    return {};
  }

  // After a success, for an end whose answer goes out in one piece: hands
  // what each by-reference argument's slot holds, in call order, to the
  // end's encoder: refInt(k, int), refReal(k, real) or refVariant(k, v),
  // k the place among the written values. Answers how many there are.
  template <class Encoder>
  std::size_t encodeWritten(Encoder&& e) const {
    std::size_t k = 0;
    for (std::size_t i = 0; i < passes_.size(); ++i) {
      switch (passes_[i]) {
        case Pass::Value:
          break;
        case Pass::RefInt32:
          e.refInt(k++, ints_[i]);
          break;
        case Pass::RefReal64:
          e.refReal(k++, reals_[i]);
          break;
        case Pass::RefVariant:
          e.refVariant(k++, variants_[i]);
          break;
      }
    }
    return k;
  }

  // After a success: each slot's value, by-reference arguments in call
  // order, is encoded by `stage(i, k, written, out)` (argument i, the k-th
  // written value) into a `Staged`, which may throw or answer false to
  // refuse; only when every one is encoded does `store(i, out)` hand each
  // on. Answers whether they were.
  template <class Staged, class Stage, class Store>
  bool writeBack(Stage&& stage, Store&& store) const {
    CallStorage<std::size_t> place(args_.size());
    std::size_t refs = 0;
    for (std::size_t i = 0; i < args_.size(); ++i)
      if (passes_[i] != Pass::Value) place[refs++] = i;
    if (refs == 0) return true;  // the usual call: nothing to stage
    return storeAllOrNone<Staged>(
        refs,
        [&](std::size_t k, Staged& out) {
          const std::size_t i = place[k];
          // A variant slot as it is, not a copy of its text.
          if (passes_[i] == Pass::RefVariant) return stage(i, k, std::as_const(variants_[i]), out);
          return stage(i, k, written(i), out);
        },
        [&](std::size_t k, Staged& out) { store(place[k], out); });
  }

  // Drops what the arguments and slots hold beyond the call: texts' memory
  // and objects' references (whose handles may be released next).
  void release();

 private:
  std::vector<Variant> args_;
  std::vector<std::int32_t> ints_;
  std::vector<double> reals_;
  std::vector<Variant> variants_;
  std::vector<Pass> passes_;
  bool variantsUsed_ = false;  // whether variants_ may hold what must go
};

}  // namespace host

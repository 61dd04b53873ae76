#include "host/com/ComDispatch.h"

// The platform headers, windows.h first.
#include <windows.h>
// clang-format off
#include <ole2.h>
#include <oleauto.h>
// clang-format on

#include <emmintrin.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>

#include "host/CallArguments.h"
#include "host/HostError.h"
#include "host/com/ComErrors.h"
#include "host/com/ComVariant.h"

namespace host::com {
namespace {

// The argument VARIANTs of one call, cleared whatever way the call ends.
// Invoke wants them last argument first. A by-reference argument points
// into its own VARIANT of `referred`: at its 32-bit integer, its real, or
// at the whole VARIANT for a by-reference variant.
struct CallArguments {
  std::span<const Variant> args;
  std::size_t made = 0;    // the arguments made so far, first to last
  bool owning = false;     // whether one of them may hold something to release
  bool referring = false;  // whether one of them is by reference
  CallStorage<VARIANT> reversed;
  CallStorage<VARIANT> referred;

  explicit CallArguments(std::span<const Variant> a)
      : args(a), reversed(a.size()), referred(a.size()) {}
  CallArguments(const CallArguments&) = delete;
  CallArguments& operator=(const CallArguments&) = delete;
  // Only the arguments made hold anything (one that could not be made
  // holds nothing); a by-reference variant's value is in `referred`, and
  // a reference itself owns nothing.
  ~CallArguments() {
    if (!owning) return;  // plain numbers and references to them only
    for (std::size_t i = 0; i < made; ++i) {
      VARIANT& v =
          args[i].type() == VarType::RefVariant ? referred[i] : reversed[args.size() - 1 - i];
      if (ownsSomething(v)) VariantClear(&v);
    }
  }
};

// Looks up a name that is long or not plain ASCII: through a heap copy.
DISPID lookupWide(IDispatch* dispatch, std::string_view member) {
  std::u16string wide = editorText(member);
  LPOLESTR name = reinterpret_cast<LPOLESTR>(wide.data());
  DISPID id = DISPID_UNKNOWN;
  const HRESULT hr = dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) throwCallError(hr, member, nullptr, 0, 0);
  return id;
}

// The helpers below take the member's name by reference and the arguments as
// pointer and count, the call's kind among the first four: on Windows x64 a
// 16-byte view and every argument after the fourth pass through memory, and
// reading back wider than the caller wrote (a view written as two halves, a
// one-byte kind read as four) stalls for longer than the rest of a call to a
// quick server takes.

// Widens a plain name of at most 16 characters with one load and two
// stores, or says it cannot. The load may read past the name's end, but
// never past the end of the page the name starts in, which is mapped; what
// it reads there is not used.
inline bool widenShort(const std::string_view& member, OLECHAR* out) {
  const std::size_t n = member.size();
  constexpr std::uintptr_t kPage = 4096;
  if (n > 16 || (reinterpret_cast<std::uintptr_t>(member.data()) & (kPage - 1)) > kPage - 16)
    return false;
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(member.data()));
  const __m128i zero = _mm_setzero_si128();
  const unsigned inName = (1u << n) - 1;
  const unsigned notPlain = static_cast<unsigned>(_mm_movemask_epi8(bytes)) |  // 0x80 and up
                            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)));
  if ((notPlain & inName) != 0) return false;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes, zero));
  out[n] = 0;
  return true;
}

// GetIDsOfNames of one name.
inline DISPID lookupName(IDispatch* dispatch, const std::string_view& member) {
  // Member names are short and plain: those widen into a buffer on the
  // stack, each character as it is.
  OLECHAR buffer[64];
  if (!widenShort(member, buffer)) {
    if (member.size() >= std::size(buffer)) return lookupWide(dispatch, member);
    for (std::size_t i = 0; i < member.size(); ++i) {
      const auto c = static_cast<unsigned char>(member[i]);
      if (c == 0 || c >= 0x80) return lookupWide(dispatch, member);
      buffer[i] = c;
    }
    buffer[member.size()] = 0;
  }
  LPOLESTR name = buffer;
  DISPID id = DISPID_UNKNOWN;
  const HRESULT hr = dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) throwCallError(hr, member, nullptr, 0, 0);
  return id;
}

// The Invoke itself, its arguments (`n` of them, last first) made.
inline Variant send(IDispatch* dispatch, DISPID id, const std::string_view& member, CallKind kind,
                    VARIANT* reversed, std::size_t n) {
  DISPID putName = DISPID_PROPERTYPUT;
  DISPPARAMS params{};
  params.rgvarg = reversed;
  params.cArgs = static_cast<UINT>(n);
  WORD flags = DISPATCH_METHOD;
  if (kind == CallKind::Put) {
    flags = DISPATCH_PROPERTYPUT;
    params.rgdispidNamedArgs = &putName;
    params.cNamedArgs = 1;
  } else if (kind == CallKind::Get) {
    flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
  }

  VARIANT result;
  V_VT(&result) = VT_EMPTY;  // all VariantInit does
  EXCEPINFO info{};
  UINT argError = 0;
  const HRESULT hr = dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                                      kind == CallKind::Put ? nullptr : &result, &info, &argError);
  if (FAILED(hr)) {
    VariantClear(&result);
    throwCallError(hr, member, &info, argError, static_cast<unsigned>(n));
  }
  return takeAnswer(result, member);
}

// Most calls pass a few integers and reals by value: those are made on the
// stack with nothing to release and nothing to write back.
constexpr std::size_t kNumbersInline = 8;

inline bool onlyNumbers(const Variant* args, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (args[i].type() != VarType::Real64 && args[i].type() != VarType::Int32) return false;
  return true;
}

// Inline in both callers: out of line, the call costs a twentieth of a quick
// server's round trip.
[[gnu::always_inline]] inline Variant sendNumbers(IDispatch* dispatch, DISPID id, CallKind kind,
                                                  const std::string_view& member,
                                                  const Variant* args, std::size_t n) {
  VARIANT reversed[kNumbersInline];
  for (std::size_t i = 0; i < n; ++i) {
    VARIANT& out = reversed[n - 1 - i];
    if (args[i].type() == VarType::Real64) {
      V_VT(&out) = VT_R8;
      V_R8(&out) = args[i].asReal();
    } else {
      V_VT(&out) = VT_I4;
      V_I4(&out) = args[i].asInt();
    }
  }
  return send(dispatch, id, member, kind, reversed, n);
}

// Makes each argument's VARIANT, last first as Invoke wants them.
struct Encoder {
  CallArguments& call;
  const std::string_view& member;
  std::size_t n;

  VARIANT& out(std::size_t i) { return call.reversed[n - 1 - i]; }
  void done() { ++call.made; }
  void value(std::size_t i, const Variant& a) {
    VARIANT& v = out(i);
    if (a.type() == VarType::Real64) {  // the usual arguments, without a call
      V_VT(&v) = VT_R8;
      V_R8(&v) = a.asReal();
    } else if (a.type() == VarType::Int32) {
      V_VT(&v) = VT_I4;
      V_I4(&v) = a.asInt();
    } else {
      call.owning = true;
      toVariant(a, member, v);
    }
    done();
  }
  void refInt(std::size_t i, std::int32_t current) {
    VARIANT& target = call.referred[i];
    V_VT(&target) = VT_I4;
    V_I4(&target) = current;
    V_VT(&out(i)) = VT_I4 | VT_BYREF;
    V_I4REF(&out(i)) = &V_I4(&target);
    done();
  }
  void refReal(std::size_t i, double current) {
    VARIANT& target = call.referred[i];
    V_VT(&target) = VT_R8;
    V_R8(&target) = current;
    V_VT(&out(i)) = VT_R8 | VT_BYREF;
    V_R8REF(&out(i)) = &V_R8(&target);
    done();
  }
  void refVariant(std::size_t i, const Variant& current) {
    call.owning = true;
    toVariant(current, member, call.referred[i]);
    V_VT(&out(i)) = VT_VARIANT | VT_BYREF;
    V_VARIANTREF(&out(i)) = &call.referred[i];
    done();
  }
};

// A call with arguments: they are made, sent, and what the editor wrote
// through the references goes back.
[[gnu::noinline]] Variant sendArguments(IDispatch* dispatch, DISPID id, CallKind kind,
                                        const std::string_view& member, Variant* argv,
                                        std::size_t n) {
  const CallerArguments caller(std::span<Variant>(argv, n));
  CallArguments call(std::span<const Variant>(argv, n));
  const std::size_t refs = caller.encode(Encoder{call, member, n});

  Variant answer = send(dispatch, id, member, kind, call.reversed.data(), n);
  if (refs == 0) return answer;

  // What the editor wrote through the references goes back to the caller
  // once the call has succeeded (as on the cross-process transport), all of
  // it or none. The references were made of the caller's own kinds, so only
  // a variant that cannot be taken can be refused; that throws.
  caller.writeBack(refs, [&](std::size_t i, std::size_t, Variant& out) {
    VARIANT& v = call.referred[i];
    switch (caller.pass(i)) {
      case Pass::RefInt32:
        out = Variant(static_cast<std::int32_t>(V_I4(&v)));
        break;
      case Pass::RefReal64:
        out = Variant(V_R8(&v));
        break;
      default:
        out = takeVariant(v, member);
        break;
    }
  });
  return answer;
}

// A call's Invoke the shortest way its arguments allow.
inline Variant sendCall(IDispatch* dispatch, DISPID id, CallKind kind,
                        const std::string_view& member, Variant* args, std::size_t n) {
  // Without arguments there is nothing to set up, and nothing to write back.
  if (n == 0) return send(dispatch, id, member, kind, nullptr, 0);
  if (n <= kNumbersInline && onlyNumbers(args, n))
    return sendNumbers(dispatch, id, kind, member, args, n);
  return sendArguments(dispatch, id, kind, member, args, n);
}

}  // namespace

ComDispatch::ComDispatch(IDispatch* adopted) : dispatch_(adopted) {}

ComDispatch::~ComDispatch() {
  if (dispatch_ != nullptr && objectsAreReleased()) dispatch_->Release();
}

DispId ComDispatch::lookup(std::string_view member) {
  return lookupName(dispatch_, member);
}

Variant ComDispatch::invoke(DispId id, std::string_view member, CallKind kind,
                            std::span<Variant> args) {
  return sendCall(dispatch_, id, kind, member, args.data(), args.size());
}

// The usual path: the name's lookup and the Invoke in one call.
Variant ComDispatch::call(std::string_view member, CallKind kind, std::span<Variant> args) {
  const DISPID id = lookupName(dispatch_, member);
  return sendCall(dispatch_, id, kind, member, args.data(), args.size());
}

}  // namespace host::com

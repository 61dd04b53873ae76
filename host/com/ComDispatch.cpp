#include "host/com/ComDispatch.h"

// The platform headers, windows.h first.
#include <windows.h>
// clang-format off
#include <ole2.h>
#include <oleauto.h>
// clang-format on

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "host/HostError.h"
#include "host/com/ComErrors.h"
#include "host/com/ComVariant.h"
#include "host/com/Utf16.h"

namespace host::com {
namespace {

// Storage of one call's arguments that needs no allocation for the usual
// handful of them.
template <class T, std::size_t Inline = 8>
class CallStorage {
 public:
  explicit CallStorage(std::size_t n) {
    if (n > Inline) {
      heap_.resize(n);
      data_ = heap_.data();
    }
  }
  CallStorage(const CallStorage&) = delete;
  CallStorage& operator=(const CallStorage&) = delete;
  T* data() { return data_; }
  T& operator[](std::size_t i) { return data_[i]; }

 private:
  std::array<T, Inline> inline_;  // set by the caller before use
  std::vector<T> heap_;
  T* data_ = inline_.data();
};

// The argument VARIANTs of one call, cleared whatever way the call ends.
// Invoke wants them last argument first.
struct CallArguments {
  std::size_t count;
  CallStorage<VARIANT> reversed;
  CallStorage<VARIANT> referredVariants;  // what a by-reference variant points at
  CallStorage<LONG> referredIntegers;
  CallStorage<double> referredReals;

  explicit CallArguments(std::size_t n)
      : count(n), reversed(n), referredVariants(n), referredIntegers(n), referredReals(n) {
    for (std::size_t i = 0; i < n; ++i) V_VT(&reversed[i]) = VT_EMPTY;
  }
  CallArguments(const CallArguments&) = delete;
  CallArguments& operator=(const CallArguments&) = delete;
  // A slot not reached when an argument could not be passed is still
  // empty; a referred variant is set only where its slot refers to it.
  ~CallArguments() {
    for (std::size_t i = 0; i < count; ++i) {
      VARIANT& v = reversed[count - 1 - i];
      if (V_VT(&v) == (VT_VARIANT | VT_BYREF)) {
        if (ownsSomething(referredVariants[i])) VariantClear(&referredVariants[i]);
      } else if (ownsSomething(v)) {
        VariantClear(&v);
      }
    }
  }
};

// A member name as the platform wants it. Names are short and plain: those
// go through a buffer on the stack.
class WideName {
 public:
  explicit WideName(std::string_view name) {
    const bool plain =
        name.size() < buffer_.size() && std::all_of(name.begin(), name.end(), [](char c) {
          return c > 0 && static_cast<unsigned char>(c) < 0x80;
        });
    if (plain) {
      std::copy(name.begin(), name.end(), buffer_.begin());
      buffer_[name.size()] = u'\0';
      text_ = buffer_.data();
    } else {
      long_ = toUtf16(name);
      text_ = long_.data();
    }
  }
  LPOLESTR get() { return reinterpret_cast<LPOLESTR>(text_); }

 private:
  std::array<char16_t, 64> buffer_;
  std::u16string long_;
  char16_t* text_;
};

}  // namespace

ComDispatch::ComDispatch(IDispatch* adopted) : dispatch_(adopted) {}

ComDispatch::~ComDispatch() {
  if (dispatch_ != nullptr) dispatch_->Release();
}

DispId ComDispatch::lookup(std::string_view member) {
  WideName wide(member);
  LPOLESTR name = wide.get();
  DISPID id = DISPID_UNKNOWN;
  const HRESULT hr = dispatch_->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) throwCallError(hr, member, nullptr, 0, 0);
  return id;
}

Variant ComDispatch::invoke(DispId id, std::string_view member, CallKind kind,
                            std::span<Variant> args) {
  const std::size_t n = args.size();
  CallArguments call(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Variant& a = args[i];
    VARIANT& out = call.reversed[n - 1 - i];
    switch (a.type()) {
      case VarType::RefInt32:
        call.referredIntegers[i] = a.refInt();
        V_VT(&out) = VT_I4 | VT_BYREF;
        V_I4REF(&out) = &call.referredIntegers[i];
        break;
      case VarType::RefReal64:
        call.referredReals[i] = a.refReal();
        V_VT(&out) = VT_R8 | VT_BYREF;
        V_R8REF(&out) = &call.referredReals[i];
        break;
      case VarType::RefVariant:
        toVariant(a.refVariant(), member, call.referredVariants[i]);
        V_VT(&out) = VT_VARIANT | VT_BYREF;
        V_VARIANTREF(&out) = &call.referredVariants[i];
        break;
      default:
        toVariant(a, member, out);
        break;
    }
  }

  DISPID putName = DISPID_PROPERTYPUT;
  DISPPARAMS params{};
  params.rgvarg = n == 0 ? nullptr : call.reversed.data();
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
  VariantInit(&result);
  EXCEPINFO info{};
  UINT argError = 0;
  const HRESULT hr = dispatch_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                                       kind == CallKind::Put ? nullptr : &result, &info, &argError);
  if (FAILED(hr)) {
    VariantClear(&result);
    throwCallError(hr, member, &info, argError, static_cast<unsigned>(n));
  }
  Variant answer = takeVariant(result, member);

  // What the editor wrote through the references goes back to the caller,
  // once the call has succeeded (as on the cross-process transport).
  for (std::size_t i = 0; i < n; ++i) {
    const Variant& a = args[i];
    if (a.type() == VarType::RefInt32)
      a.refInt() = static_cast<std::int32_t>(call.referredIntegers[i]);
    else if (a.type() == VarType::RefReal64)
      a.refReal() = call.referredReals[i];
    else if (a.type() == VarType::RefVariant)
      a.refVariant() = takeVariant(call.referredVariants[i], member);
  }
  return answer;
}

}  // namespace host::com

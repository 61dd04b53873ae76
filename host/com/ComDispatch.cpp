#include "host/com/ComDispatch.h"

// The platform headers, windows.h first.
#include <windows.h>
// clang-format off
#include <ole2.h>
#include <oleauto.h>
// clang-format on

#include <string>
#include <vector>

#include "host/HostError.h"
#include "host/com/ComErrors.h"
#include "host/com/ComVariant.h"
#include "host/com/Utf16.h"

namespace host::com {
namespace {

// The argument VARIANTs of one call, cleared whatever way the call ends.
// Invoke wants them last argument first.
struct CallArguments {
  std::vector<VARIANT> reversed;
  std::vector<VARIANT> referredVariants;  // what a by-reference variant points at
  std::vector<LONG> referredIntegers;
  std::vector<double> referredReals;

  explicit CallArguments(std::size_t n)
      : reversed(n), referredVariants(n), referredIntegers(n), referredReals(n) {
    for (std::size_t i = 0; i < n; ++i) {
      VariantInit(&reversed[i]);
      VariantInit(&referredVariants[i]);
    }
  }
  CallArguments(const CallArguments&) = delete;
  CallArguments& operator=(const CallArguments&) = delete;
  ~CallArguments() {
    for (VARIANT& v : reversed) VariantClear(&v);
    for (VARIANT& v : referredVariants) VariantClear(&v);
  }
};

}  // namespace

ComDispatch::ComDispatch(IDispatch* adopted) : dispatch_(adopted) {}

ComDispatch::~ComDispatch() {
  if (dispatch_ != nullptr) dispatch_->Release();
}

DispId ComDispatch::lookup(std::string_view member) {
  std::u16string wide = toUtf16(member);
  LPOLESTR name = reinterpret_cast<LPOLESTR>(wide.data());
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

#include "jedsim/com/AutomationObject.h"

#include <oleauto.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <exception>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/CallArguments.h"
#include "host/Dispatch.h"
#include "host/HostError.h"
#include "host/com/ComVariant.h"
#include "jedsim/com/ArgForms.h"
#include "jedsim/com/Unknown.h"
#include "text/Utf16.h"

namespace jedsim::com {
namespace {

using host::Variant;
using host::VarType;

std::atomic<long> gLiveObjects{0};

// The platform's numbers for members: the model's, from 1 up. DISPID 0 is
// an object's default value, which the platform's conversions read; these
// objects have none, so an object passed for a number is a type mismatch.
constexpr DISPID kFirstDispId = 1;
std::atomic<long> gLocks{0};

// A VARIANT that clears itself.
struct OwnedVariant {
  OwnedVariant() { VariantInit(&v); }
  ~OwnedVariant() { VariantClear(&v); }
  OwnedVariant(const OwnedVariant&) = delete;
  OwnedVariant& operator=(const OwnedVariant&) = delete;
  VARIANT v;
};

// A new BSTR of the text, or nullptr when it is no text (or memory runs
// out). What a client gave comes back to it unchanged.
BSTR newBstr(std::string_view utf8) {
  const std::optional<std::wstring> wide = text::toWide(utf8, text::Mode::Lossless);
  if (!wide || wide->size() > UINT_MAX) return nullptr;
  return SysAllocStringLen(wide->data(), static_cast<UINT>(wide->size()));
}

// The failure of a call, as automation clients take it: DISP_E_EXCEPTION
// with the editor's description in EXCEPINFO, filled in at once.
HRESULT raise(EXCEPINFO* info, std::string_view description) {
  if (info) {
    *info = EXCEPINFO{};
    info->bstrSource = SysAllocString(L"JED.App");
    info->bstrDescription = newBstr(description);
    if (!info->bstrDescription) info->bstrDescription = SysAllocString(L"jedsim: call failed");
    info->scode = E_FAIL;
  }
  return DISP_E_EXCEPTION;
}

// A `v` value as the model keeps it: integers that fit 32 bits stay
// integers, every other number becomes a real, text stays text.
HRESULT valueOf(const VARIANT& src, LCID locale, Variant& out) {
  OwnedVariant plain;
  if (FAILED(VariantCopyInd(&plain.v, const_cast<VARIANT*>(&src)))) return DISP_E_TYPEMISMATCH;
  switch (V_VT(&plain.v)) {
    case VT_NULL:
      out = Variant::null();
      return S_OK;
    case VT_BOOL:
      out = Variant(V_BOOL(&plain.v) != VARIANT_FALSE);
      return S_OK;
    case VT_BSTR: {
      // The level keeps only well-formed text, as its file must, and as
      // the transport's codec lets through.
      std::optional<std::string> utf8 =
          text::toUtf8(std::wstring_view(V_BSTR(&plain.v), SysStringLen(V_BSTR(&plain.v))),
                       text::Mode::WellFormed);
      if (!utf8) return DISP_E_TYPEMISMATCH;
      out = Variant(std::move(*utf8));
      return S_OK;
    }
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_INT:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UINT:
    case VT_I8:
    case VT_UI8: {
      OwnedVariant i4;
      if (SUCCEEDED(VariantChangeTypeEx(&i4.v, &plain.v, locale, 0, VT_I4))) {
        out = Variant(static_cast<std::int32_t>(V_I4(&i4.v)));
        return S_OK;
      }
      [[fallthrough]];
    }
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_DECIMAL: {
      OwnedVariant r8;
      if (FAILED(VariantChangeTypeEx(&r8.v, &plain.v, locale, 0, VT_R8)))
        return DISP_E_TYPEMISMATCH;
      out = Variant(V_R8(&r8.v));
      return S_OK;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

bool writtenBack(char form) {
  return form == kOutInt || form == kOutReal;
}

// The arguments of one call, converted for the model. By-reference
// arguments get slots of their own; what the model writes into them goes
// back to the caller only when the call succeeds, and all of it or none.
class Arguments {
 public:
  Arguments(std::string_view forms, const DISPPARAMS& params, LCID locale)
      : forms_(forms), locale_(locale), params_(params) {
    slots_.resize(forms.size());
  }

  // S_OK, or the failure with *argErr naming the argument's place in rgvarg.
  HRESULT read(UINT* argErr) {
    for (std::size_t k = 0; k < forms_.size(); ++k) {
      const HRESULT hr = readOne(k);
      if (FAILED(hr)) {
        if (argErr) *argErr = static_cast<UINT>(place(k));
        return hr;
      }
    }
    return S_OK;
  }

  std::span<Variant> values() { return slots_.values(); }

  // Whether every output could be written back; when one cannot, none is.
  bool writeBack(std::string_view member) {
    return slots_.writeBack<OwnedVariant>(
        [&](std::size_t k, std::size_t, const Variant& written, OwnedVariant& staged) {
          if (!writtenBack(forms_[k])) return true;  // read only: nothing goes back
          // Only the model's own kinds; an object has no kind to serve it as.
          if (written.type() == VarType::Object) return false;
          host::com::toVariant(written, member, staged.v);
          return true;
        },
        [&](std::size_t k, OwnedVariant& staged) {
          if (!writtenBack(forms_[k])) return;
          VARIANT& dst = arg(k);
          switch (V_VT(&dst)) {
            case VT_BYREF | VT_I4:
              *V_I4REF(&dst) = V_I4(&staged.v);
              break;
            case VT_BYREF | VT_R8:
              *V_R8REF(&dst) = V_R8(&staged.v);
              break;
            case VT_BYREF | VT_VARIANT:
              VariantClear(V_VARIANTREF(&dst));
              *V_VARIANTREF(&dst) = staged.v;  // the caller's from here
              V_VT(&staged.v) = VT_EMPTY;
              break;
            default:
              break;
          }
        });
  }

 private:
  // Arguments arrive last first.
  std::size_t place(std::size_t k) const { return forms_.size() - 1 - k; }
  VARIANT& arg(std::size_t k) const { return params_.rgvarg[place(k)]; }

  // The platform's coercion turns a NaN or an infinity into some integer
  // without an error, and that integer would then name an item.
  static bool nonFiniteReal(const VARIANT& v) {
    const VARIANT* p = V_VT(&v) == (VT_BYREF | VT_VARIANT) ? V_VARIANTREF(&v) : &v;
    switch (V_VT(p)) {
      case VT_R8:
        return !std::isfinite(V_R8(p));
      case VT_R4:
        return !std::isfinite(V_R4(p));
      case VT_BYREF | VT_R8:
        return !std::isfinite(*V_R8REF(p));
      case VT_BYREF | VT_R4:
        return !std::isfinite(*V_R4REF(p));
      default:
        return false;
    }
  }

  HRESULT readOne(std::size_t k) {
    VARIANT& src = arg(k);
    const bool byRef = (V_VT(&src) & VT_BYREF) != 0;
    const bool variantRef = V_VT(&src) == (VT_BYREF | VT_VARIANT);
    if (byRef && !V_BYREF(&src)) return DISP_E_TYPEMISMATCH;  // a reference to nothing
    switch (forms_[k]) {
      case kInt:
      case kReal: {
        // Coerced as the platform's own servers coerce: any number, text in
        // the caller's locale, a boolean, empty as zero.
        const bool isInt = forms_[k] == kInt;
        if (isInt && nonFiniteReal(src)) return DISP_E_TYPEMISMATCH;
        OwnedVariant c;
        const HRESULT hr = VariantChangeTypeEx(&c.v, &src, locale_, 0, isInt ? VT_I4 : VT_R8);
        if (FAILED(hr)) return hr == DISP_E_OVERFLOW ? hr : DISP_E_TYPEMISMATCH;
        const Variant value = isInt ? Variant(static_cast<std::int32_t>(V_I4(&c.v)))
                                    : Variant(static_cast<double>(V_R8(&c.v)));
        if (variantRef)
          slots_.refVariant(k) = value;
        else if (!byRef)
          slots_.value(k) = value;
        else if (isInt)
          slots_.refInt(k, value.asInt());
        else
          slots_.refReal(k, value.asReal());
        return S_OK;
      }
      case kOutInt:
      case kOutReal: {
        const bool isInt = forms_[k] == kOutInt;
        if (variantRef)
          slots_.refVariant(k) = Variant();
        else if (isInt && V_VT(&src) == (VT_BYREF | VT_I4))
          slots_.refInt(k, 0);
        else if (!isInt && V_VT(&src) == (VT_BYREF | VT_R8))
          slots_.refReal(k, 0.0);
        else
          return DISP_E_TYPEMISMATCH;
        return S_OK;
      }
      default:
        return valueOf(src, locale_, slots_.value(k));
    }
  }

  std::string_view forms_;
  LCID locale_;
  const DISPPARAMS& params_;
  host::ServedArguments slots_;
};

class AutomationObject final : public Unknown<IDispatch, IID_IDispatch> {
 public:
  AutomationObject(host::ObjectRef target, Kind kind, std::shared_ptr<Session> session)
      : target_(std::move(target)), kind_(kind), session_(std::move(session)) {
    ++gLiveObjects;
  }
  ~AutomationObject() override { --gLiveObjects; }

  // IDispatch: no type information; names are looked up by the model.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (!names || !ids || count == 0) return E_INVALIDARG;
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    if (!names[0]) return DISP_E_UNKNOWNNAME;
    try {
      const auto name = text::toUtf8(std::wstring_view(names[0]), text::Mode::Lossless);
      ids[0] = target_->lookup(name.value()) + kFirstDispId;
    } catch (...) {
      return DISP_E_UNKNOWNNAME;
    }
    // The members take no named arguments.
    return count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* info,
                                   UINT* argErr) override {
    // Nothing may leave through the platform's call but an HRESULT.
    try {
      return invoke(id, iid, locale, flags, params, result, info, argErr);
    } catch (const std::exception& e) {
      return raise(info, e.what());
    } catch (...) {
      return raise(info, "jedsim: the call failed");
    }
  }

 private:
  HRESULT invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* info, UINT* argErr);

  host::ObjectRef target_;
  Kind kind_;
  std::shared_ptr<Session> session_;
};

HRESULT AutomationObject::invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                                 VARIANT* result, EXCEPINFO* info, UINT* argErr) {
  if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (!params || (params->cArgs && !params->rgvarg) ||
      (params->cNamedArgs && !params->rgdispidNamedArgs))
    return E_INVALIDARG;
  id -= kFirstDispId;
  if (id < 0 || id >= static_cast<DISPID>(memberCount())) return DISP_E_MEMBERNOTFOUND;
  const auto member = static_cast<Member>(id);
  if (!hasMember(kind_, member)) return DISP_E_MEMBERNOTFOUND;

  const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  if (put) {
    if (params->cNamedArgs > 1 ||
        (params->cNamedArgs == 1 && params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT))
      return DISP_E_NONAMEDARGS;
  } else if (params->cNamedArgs != 0) {
    return DISP_E_NONAMEDARGS;
  }
  const host::CallKind kind = put ? host::CallKind::Put
                              : (params->cArgs == 0 && (flags & DISPATCH_PROPERTYGET))
                                  ? host::CallKind::Get
                                  : host::CallKind::Method;
  // A write to a member that is not a property: the platform's answer for
  // a member without that call.
  const auto forms = argForms(member, put);
  if (!forms) return DISP_E_MEMBERNOTFOUND;
  if (params->cArgs != forms->size()) return DISP_E_BADPARAMCOUNT;

  Arguments args(*forms, *params, locale);
  if (const HRESULT hr = args.read(argErr); FAILED(hr)) return hr;

  Variant answer;
  try {
    answer = target_->invoke(id, memberInfo(member).name, kind, args.values());
  } catch (const std::exception& e) {
    return raise(info, e.what());
  }
  // The answer is made before anything is written back, so that a call
  // whose answer cannot be sent leaves the caller's variables alone too.
  const std::string_view name = memberInfo(member).name;
  OwnedVariant made;
  if (answer.type() == VarType::Object) {
    const auto of = resultKind(member);
    if (!of || !answer.asObject()) return raise(info, "jedsim: no object answered");
    V_VT(&made.v) = VT_DISPATCH;
    V_DISPATCH(&made.v) = newAutomationObject(answer.asObject(), *of, session_);
  } else {
    host::com::toVariant(answer, name, made.v);
  }
  if (!args.writeBack(name))
    return raise(info, "jedsim: " + std::string(name) + " wrote back a value that cannot be sent");
  if (!result) return S_OK;
  *result = made.v;  // the caller's from here
  V_VT(&made.v) = VT_EMPTY;
  return S_OK;
}

}  // namespace

Session::~Session() {
  if (!onEnd_) return;
  try {
    onEnd_();
  } catch (const std::exception& e) {
    std::cerr << "jedsim: " << e.what() << std::endl;
  } catch (...) {
    std::cerr << "jedsim: a client's end failed" << std::endl;
  }
}

IDispatch* newAutomationObject(host::ObjectRef target, Kind kind,
                               std::shared_ptr<Session> session) {
  return new AutomationObject(std::move(target), kind, std::move(session));
}

long liveComObjects() {
  return gLiveObjects;
}

void lockModule(bool lock) {
  lock ? ++gLocks : --gLocks;
}

long moduleLocks() {
  return gLocks;
}

}  // namespace jedsim::com

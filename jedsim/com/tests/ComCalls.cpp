/*
 * Builds late-bound IDispatch calls and carries their results back. Args collects owned VARIANTs
 * in call order, and call() resolves the member name, passes a reversed view of them to Invoke and
 * returns an Answer that owns the result. method, get and put differ only in the flags they hand
 * to call(). objectOf and intOf then read an Answer, which keeps its own reference or string until
 * it is destroyed.
 */
#include "jedsim/com/tests/ComCalls.h"

#include <cstdio>

namespace comtest {

Args::~Args() {
  for (VARIANT& v : values_) VariantClear(&v);
}

static VARIANT blank(VARTYPE vt) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = vt;
  return v;
}

Args& Args::i2(short v) {
  values_.push_back(blank(VT_I2));
  V_I2(&values_.back()) = v;
  return *this;
}
Args& Args::i4(long v) {
  values_.push_back(blank(VT_I4));
  V_I4(&values_.back()) = v;
  return *this;
}
Args& Args::r4(float v) {
  values_.push_back(blank(VT_R4));
  V_R4(&values_.back()) = v;
  return *this;
}
Args& Args::r8(double v) {
  values_.push_back(blank(VT_R8));
  V_R8(&values_.back()) = v;
  return *this;
}
Args& Args::text(const std::wstring& v) {
  values_.push_back(blank(VT_BSTR));
  // The slot is already in the vector, so ~Args frees this string; passing the length keeps
  // embedded null characters.
  V_BSTR(&values_.back()) = SysAllocStringLen(v.data(), static_cast<UINT>(v.size()));
  return *this;
}
Args& Args::null() {
  values_.push_back(blank(VT_NULL));
  return *this;
}
Args& Args::refI4(long& v) {
  values_.push_back(blank(VT_BYREF | VT_I4));
  V_I4REF(&values_.back()) = &v;
  return *this;
}
Args& Args::refR8(double& v) {
  values_.push_back(blank(VT_BYREF | VT_R8));
  V_R8REF(&values_.back()) = &v;
  return *this;
}
Args& Args::refVariant(VARIANT& v) {
  values_.push_back(blank(VT_BYREF | VT_VARIANT));
  V_VARIANTREF(&values_.back()) = &v;
  return *this;
}
Args& Args::object(IDispatch* v) {
  values_.push_back(blank(VT_DISPATCH));
  // Balances the Release that VariantClear does in ~Args; v must not be null.
  v->AddRef();
  V_DISPATCH(&values_.back()) = v;
  return *this;
}

// The copies are shallow: i2(1).i4(2) gives {2, 1}, still owned by this Args, so they must not be
// cleared or used after it is gone.
std::vector<VARIANT> Args::reversed() const {
  return {values_.rbegin(), values_.rend()};
}

Answer::Answer() {
  VariantInit(&result);
}
Answer::~Answer() {
  VariantClear(&result);
}
Answer::Answer(Answer&& other) noexcept
    : hr(other.hr),
      result(other.result),
      description(std::move(other.description)),
      argErr(other.argErr) {
  // Both now hold the same string or object pointer; emptying the source keeps its destructor from
  // freeing it a second time.
  VariantInit(&other.result);
}

IDispatch* Answer::object() const {
  if (V_VT(&result) != VT_DISPATCH || !V_DISPATCH(&result)) return nullptr;
  V_DISPATCH(&result)->AddRef();
  return V_DISPATCH(&result);
}

Answer call(IDispatch* target, const wchar_t* member, WORD flags, const Args& args, LCID locale) {
  Answer a;
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR name = const_cast<LPOLESTR>(member);
  a.hr = target->GetIDsOfNames(IID_NULL, &name, 1, locale, &id);
  // An unknown name leaves the result VT_EMPTY and argErr at ~0u.
  if (FAILED(a.hr)) return a;
  std::vector<VARIANT> rgvarg = args.reversed();
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS params{rgvarg.data(), nullptr, static_cast<UINT>(rgvarg.size()), 0};
  // The named argument pairs with rgvarg[0], so the last value added to args is the one being put.
  if (flags & DISPATCH_PROPERTYPUT) {
    params.rgdispidNamedArgs = &putId;
    params.cNamedArgs = 1;
  }
  EXCEPINFO info{};
  a.hr = target->Invoke(id, IID_NULL, locale, flags, &params, &a.result, &info, &a.argErr);
  if (a.hr == DISP_E_EXCEPTION) {
    // A server may postpone filling in the strings, so this must run before the description is
    // read.
    if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
    if (info.bstrDescription)
      a.description.assign(info.bstrDescription, SysStringLen(info.bstrDescription));
  }
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);
  return a;
}

Answer method(IDispatch* target, const wchar_t* member, const Args& args) {
  return call(target, member, DISPATCH_METHOD, args);
}
Answer get(IDispatch* target, const wchar_t* member) {
  // Both flags let one call reach a property or a method without arguments, such as AddSector.
  return call(target, member, DISPATCH_METHOD | DISPATCH_PROPERTYGET, Args());
}
Answer put(IDispatch* target, const wchar_t* member, const Args& value) {
  return call(target, member, DISPATCH_PROPERTYPUT, value);
}

Ref& Ref::operator=(Ref&& o) noexcept {
  if (this != &o) {
    reset();
    p_ = o.p_;
    o.p_ = nullptr;
  }
  return *this;
}
void Ref::reset() {
  if (p_) p_->Release();
  p_ = nullptr;
}

Ref objectOf(const Answer& a) {
  // Ref adopts the reference that object() added without adding another.
  return Ref(a.object());
}

long intOf(const Answer& a) {
  // The type must match exactly: a VT_I2 or the empty result of a failed call gives -999.
  return V_VT(&a.result) == VT_I4 ? V_I4(&a.result) : -999;
}

std::string hex(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08lx", static_cast<unsigned long>(hr));
  return buf;
}

}  // namespace comtest

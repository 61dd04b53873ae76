/*
 * Answers late-bound COM calls from a table of scripted behaviours. A test registers members with
 * on(); GetIDsOfNames turns a name into an id, and Invoke logs the call and runs the behaviour
 * stored under that id. The static counters outlive the objects, so a test can check lifetimes
 * after the last Release.
 */
#include "host/com/tests/FakeDispatch.h"

int FakeDispatch::alive = 0;
bool FakeDispatch::overReleased = false;

FakeDispatch::FakeDispatch() {
  ++alive;
}

FakeDispatch::~FakeDispatch() {
  --alive;
}

void FakeDispatch::on(const std::u16string& member, Behaviour b) {
  members_.push_back(member);
  // The id is the one-based position: the first member gets 1, matching the i + 1 in
  // GetIDsOfNames. A name registered twice resolves to its first entry.
  behaviours_[static_cast<DISPID>(members_.size())] = std::move(b);
}

HRESULT FakeDispatch::QueryInterface(REFIID riid, void** out) {
  if (riid == IID_IUnknown || riid == IID_IDispatch) {
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG FakeDispatch::AddRef() {
  return static_cast<ULONG>(++refs_);
}

ULONG FakeDispatch::Release() {
  if (refs_ <= 0) {
    overReleased = true;
    return 0;
  }
  // Kept in a local because refs_ is gone once the object deletes itself.
  const LONG left = --refs_;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT FakeDispatch::GetTypeInfoCount(UINT* n) {
  *n = 0;
  return S_OK;
}

HRESULT FakeDispatch::GetTypeInfo(UINT, LCID, ITypeInfo**) {
  return E_NOTIMPL;
}

HRESULT FakeDispatch::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) {
  ++lookups_;
  lastLookupLcid_ = lcid;
  if (count != 1) return E_INVALIDARG;
  const std::u16string name(reinterpret_cast<const char16_t*>(names[0]));
  for (std::size_t i = 0; i < members_.size(); ++i) {
    if (members_[i] == name) {
      ids[0] = static_cast<DISPID>(i + 1);
      return S_OK;
    }
  }
  ids[0] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

HRESULT FakeDispatch::Invoke(DISPID id, REFIID, LCID lcid, WORD flags, DISPPARAMS* params,
                             VARIANT* result, EXCEPINFO* info, UINT* argError) {
  Call call;
  // An id outside 1..size leaves the member name empty.
  if (id >= 1 && static_cast<std::size_t>(id) <= members_.size())
    call.member = members_[static_cast<std::size_t>(id - 1)];
  call.lcid = lcid;
  call.flags = flags;
  for (UINT i = 0; i < params->cArgs; ++i) call.types.push_back(V_VT(&params->rgvarg[i]));
  for (UINT i = 0; i < params->cNamedArgs; ++i) call.named.push_back(params->rgdispidNamedArgs[i]);
  call.resultWanted = result != nullptr;
  // Logged before the lookup, so calls that fail with DISP_E_MEMBERNOTFOUND are recorded too.
  calls_.push_back(call);
  const auto it = behaviours_.find(id);
  if (it == behaviours_.end()) return DISP_E_MEMBERNOTFOUND;
  return it->second(params, result, info, argError);
}

// The benchmark's do-nothing servers, in a file of their own so that the
// bare client cannot see their code: a client of a real server makes the
// interface's indirect calls, and so must the bare round trip it is held to.

// clang-format off
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
// clang-format on

#include "bench/ComNopServer.h"

#include <functional>
#include <utility>

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
// The least a server can do: two members, Nop and Nop3, that do nothing,
// looked up ignoring case, answering an integer when a result is wanted.
class NopDispatch final : public IDispatch {
 public:
  explicit NopDispatch(std::function<void()> onLastRelease = {})
      : onLastRelease_(std::move(onLastRelease)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    return static_cast<ULONG>(InterlockedIncrement(&refs_));
  }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) {
      if (onLastRelease_) onLastRelease_();
      delete this;
    }
    return static_cast<ULONG>(left);
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    if (count == 1 && CompareStringOrdinal(names[0], -1, L"Nop", -1, TRUE) == CSTR_EQUAL) {
      ids[0] = 1;
      return S_OK;
    }
    if (count == 1 && CompareStringOrdinal(names[0], -1, L"Nop3", -1, TRUE) == CSTR_EQUAL) {
      ids[0] = 2;
      return S_OK;
    }
    ids[0] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result,
                                   EXCEPINFO*, UINT*) override {
    if (id != 1 && id != 2) return DISP_E_MEMBERNOTFOUND;
    if (result != nullptr) {
      V_VT(result) = VT_I4;
      V_I4(result) = 0;
    }
    return S_OK;
  }

 private:
  LONG refs_ = 1;
  std::function<void()> onLastRelease_;
};

class NopFactory final : public IClassFactory {
 public:
  explicit NopFactory(DWORD mainThread) : mainThread_(mainThread) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    const DWORD thread = mainThread_;
    // The server ends when its one object goes.
    auto* made = new NopDispatch([thread] { PostThreadMessageW(thread, WM_QUIT, 0, 0); });
    const HRESULT hr = made->QueryInterface(riid, out);
    made->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  DWORD mainThread_;
};
#pragma GCC diagnostic pop

}  // namespace

IDispatch* makeLeastNop() {
  return new NopDispatch;
}

int runNopServer(const CLSID& clsid) {
  if (FAILED(CoInitialize(nullptr))) return 1;
  NopFactory factory(GetCurrentThreadId());
  DWORD cookie = 0;
  if (FAILED(
          CoRegisterClassObject(clsid, &factory, CLSCTX_LOCAL_SERVER, REGCLS_SINGLEUSE, &cookie))) {
    CoUninitialize();
    return 1;
  }
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  CoRevokeClassObject(cookie);
  CoUninitialize();
  return 0;
}

#include "jedsim/com/ClassFactory.h"

#include <atomic>
#include <exception>

// The platform's interfaces have no virtual destructors: their objects
// delete themselves in Release.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace jedsim::com {
namespace {

class ClassFactory final : public IClassFactory {
 public:
  explicit ClassFactory(OpenConnection open) : open_(std::move(open)) { lockModule(true); }
  ~ClassFactory() { lockModule(false); }
  ClassFactory(const ClassFactory&) = delete;
  ClassFactory& operator=(const ClassFactory&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    IDispatch* app = nullptr;
    try {
      Connection c = open_();
      app = newAutomationObject(std::move(c.application), Kind::App, std::move(c.session));
    } catch (const std::exception&) {
      return E_FAIL;
    }
    const HRESULT hr = app->QueryInterface(iid, out);
    app->Release();
    return hr;
  }

  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    lockModule(lock != FALSE);
    return S_OK;
  }

 private:
  std::atomic<ULONG> refs_{1};
  OpenConnection open_;
};

}  // namespace

IClassFactory* newClassFactory(OpenConnection open) {
  return new ClassFactory(std::move(open));
}

}  // namespace jedsim::com

/*
 * Turns each valid CreateInstance into a call of `open_` and gives the client the resulting
 * application object through the interface it asked for. A standard exception while opening
 * becomes E_FAIL.
 */
#include "jedsim/com/ClassFactory.h"

#include <exception>
#include <iostream>

#include "jedsim/com/Unknown.h"

namespace jedsim::com {
namespace {

class ClassFactory final : public Unknown<IClassFactory, IID_IClassFactory> {
 public:
  // A factory counts as one module lock for as long as it lives, beside those clients take through
  // LockServer.
  explicit ClassFactory(OpenConnection open) : open_(std::move(open)) { lockModule(true); }
  ~ClassFactory() override { lockModule(false); }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    IDispatch* app = nullptr;
    try {
      Connection c = open_();
      app = newAutomationObject(std::move(c.application), Kind::App, std::move(c.session));
    } catch (const std::exception& e) {
      // The client learns only that creation failed; the why goes here.
      std::cerr << "jedsim: " << e.what() << std::endl;
      return E_FAIL;
    }
    // On success the client keeps the reference QueryInterface added, and Release drops the one
    // from creation; on failure that Release gives up the only reference.
    const HRESULT hr = app->QueryInterface(iid, out);
    app->Release();
    return hr;
  }

  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    lockModule(lock != FALSE);
    return S_OK;
  }

 private:
  OpenConnection open_;
};

}  // namespace

IClassFactory* newClassFactory(OpenConnection open) {
  return new ClassFactory(std::move(open));
}

}  // namespace jedsim::com

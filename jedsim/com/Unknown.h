#pragma once

#include <windows.h>

#include <atomic>

namespace jedsim::com {

// The platform's interfaces have no virtual destructors: their objects
// delete themselves in Release, as this one does.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// The IUnknown part of an object that implements the one interface `I`
// (with IID `Iid`): created with one reference, it deletes itself at its
// last Release.
template <class I, const IID& Iid>
class Unknown : public I {
 public:
  Unknown() = default;
  Unknown(const Unknown&) = delete;
  Unknown& operator=(const Unknown&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == Iid) {
      *out = static_cast<I*>(this);
      this->AddRef();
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

 protected:
  // After the interface's own entries in the table: its layout is kept.
  virtual ~Unknown() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

#pragma GCC diagnostic pop

}  // namespace jedsim::com

#pragma once

// The platform headers, windows.h first.
#include <windows.h>
// clang-format off
#include <ole2.h>
#include <oleauto.h>
// clang-format on

#include <functional>
#include <map>
#include <string>
#include <vector>

// An IDispatch of the tests' own that records every call and answers as it
// is told, and counts its references.
#pragma GCC diagnostic push
// COM objects are deleted by their own Release, never through IDispatch.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class FakeDispatch final : public IDispatch {
 public:
  struct Call {
    std::u16string member;
    LCID lcid = 0;
    WORD flags = 0;
    std::vector<VARTYPE> types;  // as Invoke got them, last argument first
    std::vector<DISPID> named;
    bool resultWanted = false;
  };
  // Answers one Invoke: may write through by-reference arguments, fill the
  // result or the exception information, and returns the HRESULT.
  using Behaviour = std::function<HRESULT(DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)>;

  // Made with one reference, the caller's.
  FakeDispatch();
  ~FakeDispatch();

  void on(const std::u16string& member, Behaviour b);

  const std::vector<Call>& calls() const { return calls_; }
  int lookups() const { return lookups_; }
  LONG references() const { return refs_; }

  // How many FakeDispatch objects exist, and whether any was released more
  // often than referenced.
  static int alive;
  static bool overReleased;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID lcid,
                                          DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID lcid, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* info, UINT* argError) override;

 private:
  LONG refs_ = 1;
  std::vector<std::u16string> members_;
  std::map<DISPID, Behaviour> behaviours_;
  std::vector<Call> calls_;
  int lookups_ = 0;
  LCID lastLookupLcid_ = 0;
};
#pragma GCC diagnostic pop

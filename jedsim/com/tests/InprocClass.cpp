/*
 * Makes the server's class available to CoCreateInstance inside the test process. The constructor
 * cannot answer an error, so it stops at the first step that fails, and ok() tells the test
 * whether to go on. COM has to be initialised before construction and stay so until the destructor
 * has run.
 */
#include "jedsim/com/tests/InprocClass.h"

#include "jedsim/com/ClassId.h"
#include "jedsim/com/tests/ComCalls.h"
#include "text/Utf16.h"

namespace comtest {

InprocClass::InprocClass() {
  dll_ = LoadLibraryW(text::toWide(JEDSIM_COM_DLL, text::Mode::WellFormed).value_or(L"").c_str());
  if (!dll_) return;
  const auto getClassObject = reinterpret_cast<GetClassObject>(
      reinterpret_cast<void*>(GetProcAddress(dll_, "DllGetClassObject")));
  canUnloadNow_ = reinterpret_cast<CanUnloadNow>(
      reinterpret_cast<void*>(GetProcAddress(dll_, "DllCanUnloadNow")));
  // Leaving here keeps the registration result at E_FAIL, so ok() reports a missing entry point as
  // a failure too.
  if (!getClassObject || !canUnloadNow_) return;
  getClassObject_ = getClassObject;
  IUnknown* factory = nullptr;
  registered_ =
      getClassObject(jedsim::com::kClassId, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(registered_)) return;
  registered_ = CoRegisterClassObject(jedsim::com::kClassId, factory, CLSCTX_INPROC_SERVER,
                                      REGCLS_MULTIPLEUSE, &cookie_);
  // The registration holds its own reference, so this one is no longer needed and would keep the
  // DLL in use.
  factory->Release();
}

InprocClass::~InprocClass() {
  // The registered class object runs code in the DLL, so it has to be revoked before the library
  // is freed.
  revoke();
  if (dll_) FreeLibrary(dll_);
  SetEnvironmentVariableW(L"JEDSIM_ARGS", nullptr);
}

::testing::AssertionResult InprocClass::ok() const {
  if (!dll_) return ::testing::AssertionFailure() << "cannot load " << JEDSIM_COM_DLL;
  if (FAILED(registered_))
    return ::testing::AssertionFailure() << "class object not registered: " << hex(registered_);
  return ::testing::AssertionSuccess();
}

void InprocClass::revoke() {
  if (cookie_) CoRevokeClassObject(cookie_);
  cookie_ = 0;
}

HRESULT InprocClass::canUnloadNow() const {
  return canUnloadNow_ ? canUnloadNow_() : E_FAIL;
}

HRESULT InprocClass::classObject(void** factory) const {
  return getClassObject_ ? getClassObject_(jedsim::com::kClassId, IID_IClassFactory, factory)
                         : E_FAIL;
}

void InprocClass::setArguments(const std::string& line) {
  SetEnvironmentVariableW(L"JEDSIM_ARGS",
                          text::toWide(line, text::Mode::Lossless).value_or(L"").c_str());
}

}  // namespace comtest

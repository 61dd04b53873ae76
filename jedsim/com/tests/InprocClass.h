#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace comtest {

// jedsim_com.dll loaded into this process, its class object made through
// the DLL's own entry and registered for this process only: the platform
// then creates "JED.App" in process, and the registry stays as it is.
class InprocClass {
 public:
  InprocClass();
  ~InprocClass();
  InprocClass(const InprocClass&) = delete;
  InprocClass& operator=(const InprocClass&) = delete;

  ::testing::AssertionResult ok() const;
  // Takes the class object back, as before the DLL is unloaded.
  void revoke();
  HRESULT canUnloadNow() const;
  // A new class object through the DLL's own entry (an IClassFactory, one
  // reference for the caller).
  HRESULT classObject(void** factory) const;

  // The DLL's command line (level and switches) for its next level.
  static void setArguments(const std::string& line);

 private:
  using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
  using CanUnloadNow = HRESULT(WINAPI*)();
  HMODULE dll_ = nullptr;
  CanUnloadNow canUnloadNow_ = nullptr;
  GetClassObject getClassObject_ = nullptr;
  DWORD cookie_ = 0;
  HRESULT registered_ = E_FAIL;
};

}  // namespace comtest

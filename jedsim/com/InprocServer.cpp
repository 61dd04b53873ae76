// jedsim_com.dll: the stand-in editor as an in-process COM server, for runs
// through the platform's automation without a process boundary. The level
// and switches are those of jedsim.exe, taken from the environment variable
// JEDSIM_ARGS when the first client arrives; the level lives while any
// client holds one of its objects, is saved when each client has gone, and
// the next client after the last one gets the level file loaded afresh.
// Registered as apartment-threaded: each object is called only in the
// apartment that made it. The level is one per process and not guarded, so
// clients in several apartments of one process must not use it at once
// (the tool has one thread).

#include <windows.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "jedsim/Options.h"
#include "jedsim/com/AutomationObject.h"
#include "jedsim/com/ClassFactory.h"
#include "jedsim/com/ClassId.h"
#include "jedsim/com/CommandLine.h"
#include "jedsim/com/Registration.h"
#include "jedsim/com/ServedLevel.h"

namespace {

using namespace jedsim::com;

HMODULE gModule = nullptr;

// The DLL's one level, while a client uses it.
std::mutex gLevelLock;
std::weak_ptr<ServedLevel> gLevel;

std::shared_ptr<ServedLevel> currentLevel() {
  std::lock_guard lock(gLevelLock);
  if (auto level = gLevel.lock()) return level;
  std::wstring arguments(32767, L'\0');
  const DWORD n = GetEnvironmentVariableW(L"JEDSIM_ARGS", arguments.data(),
                                          static_cast<DWORD>(arguments.size()));
  if (n == 0 || n >= arguments.size())
    throw std::runtime_error("JEDSIM_ARGS names no level for the in-process editor");
  arguments.resize(n);
  std::string error;
  const auto options = jedsim::parseOptions(splitArguments(arguments), error);
  if (!options) throw std::runtime_error("JEDSIM_ARGS: " + error);
  auto level = ServedLevel::open(*options);
  gLevel = level;
  return level;
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    gModule = instance;
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (clsid != kClassId) return CLASS_E_CLASSNOTAVAILABLE;
  IClassFactory* factory = newClassFactory([] { return currentLevel()->connect(); });
  const HRESULT hr = factory->QueryInterface(iid, out);
  factory->Release();
  return hr;
}

HRESULT WINAPI DllCanUnloadNow() {
  return liveComObjects() == 0 && moduleLocks() == 0 ? S_OK : S_FALSE;
}

HRESULT WINAPI DllRegisterServer() {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(gModule, path.data(), static_cast<DWORD>(path.size())));
  return registerServer(ServerKind::InProcess, path);
}

HRESULT WINAPI DllUnregisterServer() {
  return unregisterServer(ServerKind::InProcess);
}

}  // extern "C"

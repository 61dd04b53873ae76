#include "host/com/ComSession.h"

// The platform headers, windows.h first.
#include <windows.h>
// clang-format off
#include <ole2.h>
#include <oleauto.h>
// clang-format on

#include <memory>
#include <string>

#include "host/HostError.h"
#include "host/com/ComDispatch.h"
#include "host/com/ComErrors.h"
#include "host/com/LocalActivation.h"

namespace host::com {

// SUCCEEDED also takes S_FALSE, the answer for a thread already initialized, which needs its own
// CoUninitialize too. entered_ reads result_, so result_ must stay declared first.
Apartment::Apartment() : result_(CoInitialize(nullptr)), entered_(SUCCEEDED(result_)) {}

Apartment::~Apartment() {
  // Leaving the apartment releases what is left of a vanished editor's
  // objects, one failure report each.
  if (entered_ && objectsAreReleased()) CoUninitialize();
}

namespace {

// Whether the class names a server in process. Asked of the registry, as
// the platform itself does: a creation tried in process first would have
// the platform report the missing server on the console.
bool hasInprocServer(const CLSID& clsid) {
  wchar_t id[40] = {};
  if (StringFromGUID2(clsid, id, 40) == 0) return false;
  const std::wstring key = std::wstring(L"CLSID\\") + id + L"\\InprocServer32";
  HKEY found = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &found) != ERROR_SUCCESS)
    return false;
  RegCloseKey(found);
  return true;
}

}  // namespace

LocalServerLocator classLocator(host::Waiting* waiting) {
  return [waiting](std::string_view progId) -> ObjectRef {
    const std::u16string wide = editorText(progId);
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(reinterpret_cast<LPCOLESTR>(wide.c_str()), &clsid);
    if (hr == CO_E_CLASSSTRING || hr == REGDB_E_CLASSNOTREG || hr == REGDB_E_READREGDB)
      return nullptr;
    if (FAILED(hr))
      throw HostError("could not look the class " + std::string(progId) + " up (HRESULT " +
                      describeHresult(hr) + ")");
    // In process where the class has such a server, as the platform
    // prefers; only a local server's activation can hang, and it is made so
    // that the window still takes its messages meanwhile.
    IDispatch* made = nullptr;
    if (hasInprocServer(clsid)) {
      hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                            IID_IDispatch, reinterpret_cast<void**>(&made));
    } else {
      hr = createLocalServerObject(clsid, waiting, &made);
    }
    if (FAILED(hr) || made == nullptr)
      throw HostError("could not create an object of the class " + std::string(progId) +
                      " (HRESULT " + describeHresult(hr) + ")");
    return std::make_shared<ComDispatch>(made);
  };
}

}  // namespace host::com

// A client of "JED.App" that adds a sector to the level, says so on its
// output ("changed") and then holds every reference until it is killed: a
// tool that died in the middle of a run, as the server sees it.

#include <windows.h>

#include <cstdio>

#include "jedsim/com/ClassId.h"
#include "jedsim/com/tests/ComCalls.h"

int main() {
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 3;
  IDispatch* p = nullptr;
  const HRESULT hr = CoCreateInstance(jedsim::com::kClassId, nullptr, CLSCTX_LOCAL_SERVER,
                                      IID_IDispatch, reinterpret_cast<void**>(&p));
  if (FAILED(hr)) {
    std::printf("cannot create JED.App: %s\n", comtest::hex(hr).c_str());
    return 4;
  }
  comtest::Ref app(p);
  comtest::Ref level = comtest::objectOf(comtest::get(app.get(), L"Level"));
  if (!level || FAILED(comtest::get(level.get(), L"AddSector").hr)) {
    std::printf("cannot add a sector\n");
    return 5;
  }
  std::printf("changed\n");
  std::fflush(stdout);
  // Held until killed; the apartment's messages still flow.
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}

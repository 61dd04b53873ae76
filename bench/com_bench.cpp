// The COM backend's late-bound call against the platform's bare round trip
// (GetIDsOfNames, then Invoke) of a member that does nothing, in process
// and across processes, in the same run. Runs under Wine or on Windows:
//
//   scripts/wine-tests.sh scripts/wine-run.sh build/windows/bench/com_bench.exe
//
// For the cross-process path the program is its own local server: it
// registers a class for itself while it runs and is started again by COM
// with /server. Each figure is the median of many blocks of calls, the two
// ways of calling alternating block by block.
//
// Both ways make the same calls: the same member names, the same arguments
// (three reals, 1.0, 2.0, 3.0), a result asked for, and GetIDsOfNames before
// every Invoke. The bare client has its names as constant wide strings, as
// one written against the platform would; ours widens the UTF-8 name on
// each call, and converts the arguments and the answer, as the tool does.
// Neither sees the do-nothing server's code (it is compiled apart), so
// both make the interface's indirect calls as a client of a real server.

// clang-format off
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
// clang-format on

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/ComNopServer.h"
#include "host/Object.h"
#include "host/Runtime.h"
#include "host/com/ComDispatch.h"
#include "host/com/ComSession.h"

namespace {

// {6F1D6E22-3C35-4B0E-9E53-2A7B1D0C5E11}
constexpr CLSID kBenchClass = {
    0x6f1d6e22, 0x3c35, 0x4b0e, {0x9e, 0x53, 0x2a, 0x7b, 0x1d, 0x0c, 0x5e, 0x11}};
constexpr const wchar_t* kBenchClassText = L"{6F1D6E22-3C35-4B0E-9E53-2A7B1D0C5E11}";
constexpr const char* kBenchProgId = "Zimbrel.BenchNop";

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
// The platform's own standard IDispatch over a type description, as servers
// written the usual way have it: Nop() and Nop3(a, b, c) do nothing.
class NopMembers {
 public:
  virtual LONG STDMETHODCALLTYPE Nop() { return 0; }
  virtual void STDMETHODCALLTYPE Nop3(double, double, double) {}
};
#pragma GCC diagnostic pop

IDispatch* makeStandardNop(NopMembers& members) {
  static PARAMDATA three[] = {{const_cast<OLECHAR*>(L"a"), VT_R8},
                              {const_cast<OLECHAR*>(L"b"), VT_R8},
                              {const_cast<OLECHAR*>(L"c"), VT_R8}};
  static METHODDATA methods[] = {
      {const_cast<OLECHAR*>(L"Nop"), nullptr, 1, 0, CC_STDCALL, 0, DISPATCH_METHOD, VT_I4},
      {const_cast<OLECHAR*>(L"Nop3"), three, 2, 1, CC_STDCALL, 3, DISPATCH_METHOD, VT_EMPTY}};
  static INTERFACEDATA description = {methods, 2};
  ITypeInfo* coclass = nullptr;
  if (FAILED(CreateDispTypeInfo(&description, LOCALE_SYSTEM_DEFAULT, &coclass))) return nullptr;
  // The description comes as a class; the dispatch wants its interface.
  HREFTYPE ref = 0;
  ITypeInfo* type = nullptr;
  if (FAILED(coclass->GetRefTypeOfImplType(0, &ref)) ||
      FAILED(coclass->GetRefTypeInfo(ref, &type))) {
    coclass->Release();
    return nullptr;
  }
  coclass->Release();
  IUnknown* unknown = nullptr;
  const HRESULT hr = CreateStdDispatch(nullptr, &members, type, &unknown);
  type->Release();
  if (FAILED(hr)) return nullptr;
  IDispatch* d = nullptr;
  unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d));
  unknown->Release();
  return d;
}

bool setKey(const std::wstring& path, const std::wstring& value) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return false;
  const LONG r =
      RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return r == ERROR_SUCCESS;
}

// The class of this program, registered while the benchmark runs. (Wine
// reads classes from HKEY_CLASSES_ROOT only, not the user's own.)
struct Registration {
  bool ok = false;
  Registration() {
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    const std::wstring clsid = std::wstring(L"CLSID\\") + kBenchClassText;
    ok = setKey(clsid, L"Zimbrel benchmark do-nothing object") &&
         setKey(clsid + L"\\LocalServer32", std::wstring(L"\"") + exe + L"\" /server") &&
         setKey(L"Zimbrel.BenchNop\\CLSID", kBenchClassText);
  }
  ~Registration() {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (std::wstring(L"CLSID\\") + kBenchClassText).c_str());
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L"Zimbrel.BenchNop");
  }
};

double now() {
  static const double perSecond = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / perSecond;
}

[[noreturn]] void failed(const char* what, HRESULT hr) {
  std::fprintf(stderr, "%s failed: 0x%08lX\n", what, static_cast<unsigned long>(hr));
  std::exit(1);
}

// The bare platform round trip, as a client that writes it all out by hand.
struct Bare {
  IDispatch* d;
  void get() const {
    LPOLESTR name = const_cast<LPOLESTR>(L"Nop");
    DISPID id = 0;
    if (const HRESULT hr = d->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
        FAILED(hr))
      failed("GetIDsOfNames", hr);
    DISPPARAMS none{};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO info{};
    UINT argError = 0;
    if (const HRESULT hr =
            d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                      &none, &result, &info, &argError);
        FAILED(hr))
      failed("Invoke of Nop", hr);
    VariantClear(&result);
  }
  void callThreeReals() const {
    LPOLESTR name = const_cast<LPOLESTR>(L"Nop3");
    DISPID id = 0;
    if (const HRESULT hr = d->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
        FAILED(hr))
      failed("GetIDsOfNames", hr);
    VARIANT args[3];
    const double values[3] = {3.0, 2.0, 1.0};  // last argument first
    for (int i = 0; i < 3; ++i) {
      VariantInit(&args[i]);
      V_VT(&args[i]) = VT_R8;
      V_R8(&args[i]) = values[i];
    }
    DISPPARAMS params{args, nullptr, 3, 0};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO info{};
    UINT argError = 0;
    if (const HRESULT hr = d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                                     &result, &info, &argError);
        FAILED(hr))
      failed("Invoke of Nop3", hr);
    VariantClear(&result);
  }
};

struct Figures {
  double bare = 0, ours = 0;  // seconds a call, medians
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Blocks of `calls` calls, the two ways alternating block by block so that
// both see the same machine; the median block of each.
Figures measure(int calls, int blocks, const std::function<void()>& bare,
                const std::function<void()>& ours) {
  std::vector<double> b, o;
  for (int i = 0; i < 2; ++i) {  // warm both up
    bare();
    ours();
  }
  for (int r = 0; r < blocks; ++r) {
    double t = now();
    for (int i = 0; i < calls; ++i) bare();
    b.push_back((now() - t) / calls);
    t = now();
    for (int i = 0; i < calls; ++i) ours();
    o.push_back((now() - t) / calls);
  }
  return Figures{median(b), median(o)};
}

void report(const char* path, const char* form, const Figures& f) {
  std::printf("%-14s %-28s bare %10.3f us   ours %10.3f us   ours/bare %.3f\n", path, form,
              f.bare * 1e6, f.ours * 1e6, f.ours / f.bare);
}

void benchPaths(const char* path, IDispatch* raw, const host::Object& object, int calls,
                int blocks) {
  const Bare bare{raw};
  report(path, "Nop (read, no arguments)",
         measure(
             calls, blocks, [&] { bare.get(); }, [&] { object.get("Nop"); }));
  report(path, "Nop3(1.0, 2.0, 3.0)",
         measure(
             calls, blocks, [&] { bare.callThreeReals(); },
             [&] { object.call("Nop3", 1.0, 2.0, 3.0); }));
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "/server") == 0 || std::strcmp(argv[i], "-Embedding") == 0 ||
        std::strcmp(argv[i], "/Embedding") == 0)
      return runNopServer(kBenchClass);
  // Calls a block and blocks a figure, in process and across processes.
  int inProcessCalls = 2000, inProcessBlocks = 301, crossCalls = 10, crossBlocks = 31;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--blocks") == 0) inProcessBlocks = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--cross-blocks") == 0) crossBlocks = std::atoi(argv[i + 1]);
  }

  host::com::Apartment apartment;
  if (!apartment.entered()) return 1;
  {
    NopMembers members;
    IDispatch* standard = makeStandardNop(members);
    if (standard == nullptr) {
      std::fprintf(stderr, "the platform made no standard IDispatch\n");
      return 1;
    }
    const host::Object object(std::make_shared<host::com::ComDispatch>(standard));
    benchPaths("in process", standard, object, inProcessCalls, inProcessBlocks);
  }
  {
    IDispatch* nop = makeLeastNop();
    const host::Object object(std::make_shared<host::com::ComDispatch>(nop));
    benchPaths("least server", nop, object, inProcessCalls, inProcessBlocks);
  }
  Registration registration;
  if (!registration.ok) {
    std::fprintf(stderr, "could not register the benchmark's class\n");
    return 1;
  }
  host::Runtime runtime;
  runtime.initialize();
  runtime.addLocalServerLocator(host::com::classLocator());
  {
    const host::Object remote(runtime.create(kBenchProgId));
    auto* raw = static_cast<host::com::ComDispatch*>(remote.ref().get())->get();
    benchPaths("cross-process", raw, remote, crossCalls, crossBlocks);
  }
  runtime.shutdown();
  return 0;
}

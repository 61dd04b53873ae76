// hostile_editor.exe: a local COM server for "JED.App" that serves the
// stand-in editor's level model to the tool as jedsim.exe does, until the
// fault its command line chooses (Faults.h): a call that never returns, a
// member that answers a bad value or fails with a huge description, a
// process that dies. The tests put its command line into the class's
// registration, so that the platform starts it for the tool.
//
//   hostile_editor.exe LEVEL.json [--save OUT.json] [--log CALLS.txt] FAULTS...
//
// Its start-up faults: --never-serve, a server that starts but never
// registers its class; --slow Version=MS, an editor slow to answer.
//
// An argument @FILE stands for the lines of FILE, one argument each: the
// platform reads no more than MAX_PATH characters of a server's command
// line, too few for four long paths and the faults.

// clang-format off
#include <windows.h>
#include <objbase.h>
// clang-format on

#include <oleauto.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Faults.h"
#include "jedsim/Options.h"
#include "jedsim/com/AutomationObject.h"
#include "jedsim/com/ClassId.h"
#include "jedsim/com/CommandLine.h"
#include "jedsim/com/ServedLevel.h"
#include "jedsim/com/Unknown.h"
#include "text/Utf16.h"

namespace {

// A description for the platform, lossless as every text that goes back.
BSTR newBstr(const std::string& utf8) {
  const auto wide = text::toWide(utf8, text::Mode::Lossless).value_or(std::wstring());
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

using jedsim::com::Unknown;

// The faults and the count of calls, shared by every object of every client.
struct Hostility {
  hostile::Faults faults;
  std::uint64_t calls = 0;
  std::map<DISPID, std::string> names;  // as the clients looked them up
  std::map<DISPID, std::uint64_t> memberCalls;

  void note(const std::string& line) const {
    std::cerr << "hostile_editor: " << line << std::endl;
    if (faults.notes.empty()) return;
    const auto path = text::toWide(faults.notes, text::Mode::WellFormed).value_or(std::wstring());
    HANDLE f = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(f);
  }
};

[[noreturn]] void die(const Hostility& h, const std::string& why) {
  h.note("die " + why);
  // As a crash ends it: nothing revoked, nothing saved.
  std::_Exit(3);
}

[[noreturn]] void hang(const Hostility& h, const std::string& why) {
  h.note("hang " + why);
  // The apartment's thread never comes back: no call, no message, runs here.
  for (;;) Sleep(INFINITE);
}

// The stand-in's object with the faults laid over its calls; the objects it
// answers come back wrapped alike.
class HostileObject final : public Unknown<IDispatch, IID_IDispatch> {
 public:
  HostileObject(IDispatch* adopted, std::shared_ptr<Hostility> h)
      : inner_(adopted), h_(std::move(h)) {}
  ~HostileObject() override { inner_->Release(); }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    return inner_->GetTypeInfoCount(count);
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT i, LCID locale, ITypeInfo** info) override {
    return inner_->GetTypeInfo(i, locale, info);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                          DISPID* ids) override {
    const HRESULT hr = inner_->GetIDsOfNames(iid, names, count, locale, ids);
    if (SUCCEEDED(hr) && count > 0 && names && names[0])
      h_->names[ids[0]] =
          text::toUtf8(std::wstring_view(names[0]), text::Mode::Lossless).value_or("");
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* info,
                                   UINT* argErr) override {
    const std::uint64_t call = ++h_->calls;
    const auto found = h_->names.find(id);
    const std::string member = found == h_->names.end() ? std::string() : found->second;
    const std::uint64_t memberCall = ++h_->memberCalls[id];
    const std::string what =
        member + "#" + std::to_string(memberCall) + " (call " + std::to_string(call) + ")";
    if (const std::uint32_t ms = hostile::delayOf(h_->faults, member, memberCall); ms > 0) {
      h_->note("slow " + what + " " + std::to_string(ms) + " ms");
      Sleep(ms);
    }
    const hostile::Verdict v = hostile::decide(h_->faults, member, call, memberCall);
    switch (v.act) {
      case hostile::Act::Die:
        die(*h_, what);
      case hostile::Act::Hang:
        hang(*h_, what);
      case hostile::Act::Answer:
        h_->note("answer " + what + " " + std::to_string(v.value));
        if (result) {
          VariantInit(result);
          V_VT(result) = VT_I4;
          V_I4(result) = v.value;
        }
        return S_OK;
      case hostile::Act::Fail:
        h_->note("fail " + what + " with " + std::to_string(v.description->size()) + " bytes");
        if (info) {
          *info = EXCEPINFO{};
          info->bstrSource = SysAllocString(L"JED.App");
          info->bstrDescription = newBstr(*v.description);
          info->scode = E_FAIL;
        }
        return DISP_E_EXCEPTION;
      case hostile::Act::Pass:
        break;
    }
    const HRESULT hr = inner_->Invoke(id, iid, locale, flags, params, result, info, argErr);
    if (SUCCEEDED(hr) && result && V_VT(result) == VT_DISPATCH && V_DISPATCH(result))
      V_DISPATCH(result) = new HostileObject(V_DISPATCH(result), h_);
    return hr;
  }

 private:
  IDispatch* inner_;
  std::shared_ptr<Hostility> h_;
};

class Factory final : public Unknown<IClassFactory, IID_IClassFactory> {
 public:
  Factory(std::shared_ptr<jedsim::com::ServedLevel> level, std::shared_ptr<Hostility> h)
      : level_(std::move(level)), h_(std::move(h)) {}

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    IDispatch* app = nullptr;
    try {
      jedsim::com::Connection c = level_->connect();
      app =
          new HostileObject(jedsim::com::newAutomationObject(
                                std::move(c.application), jedsim::Kind::App, std::move(c.session)),
                            h_);
    } catch (const std::exception& e) {
      std::cerr << "hostile_editor: " << e.what() << std::endl;
      return E_FAIL;
    }
    const HRESULT hr = app->QueryInterface(iid, out);
    app->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  std::shared_ptr<jedsim::com::ServedLevel> level_;
  std::shared_ptr<Hostility> h_;
};

// Looks for the marker file from a thread of its own, so that a server
// hung on its apartment's thread still dies when told.
DWORD WINAPI dieWhenMarked(void* hostility) {
  const auto* h = static_cast<const Hostility*>(hostility);
  const auto path =
      text::toWide(h->faults.dieWhen, text::Mode::WellFormed).value_or(std::wstring());
  while (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) Sleep(20);
  die(*h, "on " + h->faults.dieWhen);
}

std::vector<std::string> expandArgumentFiles(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (const std::string& a : args) {
    if (a.size() < 2 || a[0] != '@') {
      out.push_back(a);
      continue;
    }
    std::ifstream in(std::filesystem::path(std::u8string(a.begin() + 1, a.end())));
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) out.push_back(line);
    }
  }
  return out;
}

}  // namespace

int main() {
  std::vector<std::string> args = expandArgumentFiles(jedsim::com::processArguments());
  // Started by the platform for a client.
  std::erase_if(args, [](const std::string& a) { return a == "-Embedding" || a == "/Embedding"; });
  auto h = std::make_shared<Hostility>();
  std::string error;
  const auto faults = hostile::takeFaults(args, error);
  const auto options = faults ? jedsim::parseOptions(args, error) : std::nullopt;
  if (!options) {
    std::cerr << "hostile_editor: " << error << std::endl;
    return 2;
  }
  h->faults = *faults;
  if (!h->faults.dieWhen.empty()) {
    if (HANDLE t = CreateThread(nullptr, 0, dieWhenMarked, h.get(), 0, nullptr)) CloseHandle(t);
  }
  std::shared_ptr<jedsim::com::ServedLevel> level;
  try {
    level = jedsim::com::ServedLevel::open(*options);
  } catch (const std::exception& e) {
    std::cerr << "hostile_editor: " << e.what() << std::endl;
    return 2;
  }
  // Ends with its last client, as a platform-started server does.
  level->setClientHooks([] { CoAddRefServerProcess(); },
                        [] {
                          if (CoReleaseServerProcess() == 0) PostQuitMessage(0);
                        });
  if (h->faults.neverServe) {
    // As a server that hangs before it registers: the platform's activation
    // waits for a class that never comes.
    h->note("never serving");
    for (;;) Sleep(INFINITE);
  }
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  int code = 0;
  {
    auto* factory = new Factory(level, h);
    DWORD cookie = 0;
    const HRESULT hr = CoRegisterClassObject(jedsim::com::kClassId, factory, CLSCTX_LOCAL_SERVER,
                                             REGCLS_MULTIPLEUSE, &cookie);
    factory->Release();
    if (FAILED(hr)) {
      code = 1;
    } else {
      h->note("serving");
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
      CoRevokeClassObject(cookie);
    }
  }
  CoUninitialize();
  if (!level->level().saveFinal()) code = 1;
  return code;
}

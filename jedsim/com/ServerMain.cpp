// jedsim.exe: the stand-in editor as the platform's local COM server. Loads
// a level and serves "JED.App" to every client of this user until it is
// told to stop (Ctrl+C or Ctrl+Break in its console, WM_QUIT or WM_CLOSE
// posted to its main thread, WM_CLOSE sent to its hidden window, the
// console closing or the session ending), saving the level whenever a
// client has released everything it had, once the level has stood still for
// a moment after a change, and at the end. Started by the platform for a
// client (-Embedding) it has no console: it ends when its last client has
// gone, or on the platform's close and end-of-session messages to its
// window. /RegServer and /UnregServer register and remove the class for the
// current user. With --view it shows the level's map, whose closing ends
// the server.

// clang-format off
#include <windows.h>
#include <objbase.h>
// clang-format on

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <exception>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "jedsim/Options.h"
#include "jedsim/com/ClassFactory.h"
#include "jedsim/com/ClassId.h"
#include "jedsim/com/CommandLine.h"
#include "jedsim/com/Registration.h"
#include "jedsim/com/ServedLevel.h"
#include "jedsim/view/win32/MapWindow.h"
#include "text/Utf16.h"

namespace {

using namespace jedsim::com;

constexpr const char* kUsage =
    "usage: jedsim LEVEL.json [--view] [--save OUT.json] [--log CALLS.txt] [--fail-at N]\n"
    "              [--exit-at N]\n"
    "       jedsim LEVEL.json [those switches] /RegServer\n"
    "       jedsim /UnregServer\n";

// The platform's server switches: "/RegServer", "-regserver" and the like.
struct ServerSwitches {
  bool regServer = false;
  bool unregServer = false;
  bool embedding = false;  // started by the platform for a client
};

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Takes the server switches out of `args`, leaving the editor's own.
ServerSwitches takeServerSwitches(std::vector<std::string>& args) {
  ServerSwitches found;
  std::vector<std::string> rest;
  for (const std::string& a : args) {
    const std::string name = a.size() > 1 && (a[0] == '/' || a[0] == '-') ? lower(a.substr(1)) : "";
    if (name == "regserver") {
      found.regServer = true;
    } else if (name == "unregserver") {
      found.unregServer = true;
    } else if (name == "embedding") {
      found.embedding = true;
    } else {
      rest.push_back(a);
    }
  }
  args = rest;
  return found;
}

std::wstring fullPath(const std::string& path) {
  // Only made absolute: the server started from this command line refuses a
  // name that is no Unicode when it opens the file.
  const std::wstring wide = text::toWide(path, text::Mode::Lossless).value_or(std::wstring());
  std::wstring out(MAX_PATH, L'\0');
  const DWORD n =
      GetFullPathNameW(wide.c_str(), static_cast<DWORD>(out.size()), out.data(), nullptr);
  if (n == 0 || n >= out.size()) return wide;
  out.resize(n);
  return out;
}

std::wstring quoted(const std::wstring& s) {
  return L"\"" + s + L"\"";
}

// The command line the platform starts the server with: this program and
// the same level and switches, with every path made absolute.
std::wstring serverCommand(const jedsim::Options& o) {
  std::wstring exe(MAX_PATH, L'\0');
  exe.resize(GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size())));
  std::wstring line = quoted(exe) + L" " + quoted(fullPath(o.level));
  if (!o.save.empty()) line += L" --save " + quoted(fullPath(o.save));
  if (!o.log.empty()) line += L" --log " + quoted(fullPath(o.log));
  if (o.failAt) line += L" --fail-at " + std::to_wstring(o.failAt);
  if (o.exitAt) line += L" --exit-at " + std::to_wstring(o.exitAt);
  if (o.view) line += L" --view";
  return line;
}

DWORD gMainThread = 0;
jedsim::ServedLevel* gLevel = nullptr;  // while the server's window exists
HANDLE gSaved = nullptr;                // set once the final save is made

// Runs on a thread of its own. When the console closes or the session ends
// the process is ended as soon as this returns: it waits for the final
// save (the platform allows some seconds).
BOOL WINAPI onConsoleControl(DWORD event) {
  PostThreadMessageW(gMainThread, WM_QUIT, 0, 0);
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
    WaitForSingleObject(gSaved, 4000);
  return TRUE;
}

// The server's hidden top-level window: what the platform sends a program
// that has no console to end it (WM_CLOSE from a task list or a script,
// WM_QUERYENDSESSION and WM_ENDSESSION when the session ends) comes to a
// top-level window, and its timer gives the idle saves their ticks between
// calls, on the apartment's one thread.
constexpr wchar_t kWindowClass[] = L"JedsimServerWindow";
constexpr UINT_PTR kIdleTimer = 1;

LRESULT CALLBACK serverWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      if (wParam == kIdleTimer && gLevel) gLevel->saveWhenIdle();
      return 0;
    case WM_CLOSE:
      PostQuitMessage(0);
      return 0;
    case WM_QUERYENDSESSION:
      // The session may end without another word: what is unsaved goes now.
      if (gLevel) gLevel->saveChanges();
      return TRUE;
    case WM_ENDSESSION:
      // Once this returns the process may be ended at any moment.
      if (wParam && gLevel) gLevel->saveNow();
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

HWND createServerWindow() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = serverWindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kWindowClass;
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, kWindowClass, L"jedsim", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                nullptr, wc.hInstance, nullptr);
  if (window)
    SetTimer(window, kIdleTimer, static_cast<UINT>(jedsim::IdleSave::kTick.count()), nullptr);
  return window;
}

// Runs the apartment's message loop, which also delivers the clients' calls,
// until told to stop.
void serveUntilStopped() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.hwnd == nullptr && msg.message == WM_CLOSE) break;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Started by the platform for a client, a server that cannot serve still
// registers its class, so that the client's creation fails at once instead
// of waiting for a class that never comes. It ends after refusing a client,
// or after a while if none asks; whatever happens in between, the process
// is gone by the deadline.
DWORD WINAPI endAtTheDeadline(void* ms) {
  Sleep(static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(ms)));
  ExitProcess(2);
}

int refuseClients(const std::string& why) {
  constexpr std::uintptr_t kWaitForTheClientMs = 15000;
  if (HANDLE watchdog = CreateThread(nullptr, 0, endAtTheDeadline,
                                     reinterpret_cast<void*>(kWaitForTheClientMs), 0, nullptr))
    CloseHandle(watchdog);
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
  IClassFactory* factory = newClassFactory([why]() -> Connection {
    PostQuitMessage(0);
    throw std::runtime_error(why);
  });
  DWORD cookie = 0;
  const HRESULT hr =
      CoRegisterClassObject(kClassId, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
  factory->Release();
  if (SUCCEEDED(hr)) {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    CoRevokeClassObject(cookie);
  }
  CoUninitialize();
  return 2;
}

int serve(const jedsim::Options& options, bool embedding) {
  std::shared_ptr<ServedLevel> level;
  try {
    level = ServedLevel::open(options);
  } catch (const std::exception& e) {
    std::cerr << "jedsim: " << e.what() << std::endl;
    return embedding ? refuseClients(e.what()) : 2;
  }
  if (embedding) {
    // Counted as the platform counts a server's users: at the last one's
    // end it takes new clients no longer, and the server ends.
    level->setClientHooks([] { CoAddRefServerProcess(); },
                          [] {
                            if (CoReleaseServerProcess() == 0) PostQuitMessage(0);
                          });
  }
  // The thread's message queue must exist before anyone can post to it.
  MSG peek;
  PeekMessageW(&peek, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  gMainThread = GetCurrentThreadId();
  gSaved = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(onConsoleControl, TRUE);

  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    std::cerr << "jedsim: cannot start COM" << std::endl;
    return 1;
  }
  int code = 0;
  {
    IClassFactory* factory = newClassFactory([level] { return level->connect(); });
    DWORD cookie = 0;
    const HRESULT hr =
        CoRegisterClassObject(kClassId, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    factory->Release();
    if (FAILED(hr)) {
      std::cerr << "jedsim: cannot register JED.App (0x" << std::hex << hr << ")" << std::endl;
      code = 1;
    } else {
      // The map lives on this thread, whose loop also delivers the clients'
      // calls and runs the idle saves: the level is never read and changed at
      // once.
      std::unique_ptr<jedsim::view::win32::MapWindow> map;
      try {
        if (options.view) {
          map = std::make_unique<jedsim::view::win32::MapWindow>(level->level().shared(),
                                                                 options.level, true);
          map->show();
        }
      } catch (const std::exception& e) {
        std::cerr << "jedsim: " << e.what() << std::endl;
        code = 1;
      }
      if (code == 0) {
        gLevel = &level->level();
        HWND window = createServerWindow();
        // Scripts and tests wait for this line before they start a client.
        std::cout << "jedsim: serving JED.App" << std::endl;
        serveUntilStopped();
        if (window) {
          KillTimer(window, kIdleTimer);
          DestroyWindow(window);
        }
        gLevel = nullptr;
      }
      CoRevokeClassObject(cookie);
      map.reset();
    }
  }
  // Objects that clients still hold are disconnected here; their sessions
  // end and save.
  CoUninitialize();
  if (!level->level().saveFinal()) code = 1;
  SetEvent(gSaved);
  return code;
}

}  // namespace

int main() {
  std::vector<std::string> args = processArguments();
  const ServerSwitches switches = takeServerSwitches(args);
  if (switches.unregServer) {
    unregisterServer(ServerKind::Local);
    std::cout << "jedsim: JED.App unregistered" << std::endl;
    return 0;
  }
  std::string error;
  const auto options = jedsim::parseOptions(args, error);
  if (options && options->help) {
    std::cout << kUsage;
    return 0;
  }
  if (options && !options->registry.empty()) error = "--registry is for the Linux build only";
  if (!options || !error.empty()) {
    std::cerr << "jedsim: " << error << "\n" << kUsage;
    return 2;
  }
  if (switches.regServer) {
    const HRESULT hr = registerServer(ServerKind::Local, serverCommand(*options));
    if (FAILED(hr)) {
      std::cerr << "jedsim: cannot register JED.App (0x" << std::hex << hr << ")" << std::endl;
      return 1;
    }
    std::cout << "jedsim: JED.App registered" << std::endl;
    return 0;
  }
  return serve(*options, switches.embedding);
}

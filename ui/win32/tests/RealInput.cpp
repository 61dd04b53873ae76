#include "RealInput.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "ui/win32/DisplayScale.h"

namespace wintest {

namespace {

bool quitTaken = false;

// A folder of /tmp that this call alone has, on the Unix side's path; empty
// when none could be made. Wine numbers the processes of each prefix on its
// own, so the test programs of two prefixes (another worktree's run, or the
// same run's other suite) have the same process ids and would count their
// calls alike: a name is only ours once the folder is made, which fails for
// everyone else.
std::string claimMarkFolder() {
  static std::atomic<unsigned> serial{0};
  for (;;) {
    const std::string folder = "/tmp/zimbrel-input-" + std::to_string(GetCurrentProcessId()) + "-" +
                               std::to_string(++serial);
    if (CreateDirectoryA(("Z:" + folder).c_str(), nullptr)) return folder;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
  }
}

}  // namespace

namespace {

bool runXdotool(const std::string& arguments, bool pump);

}  // namespace

bool xdotool(const std::string& arguments) {
  return runXdotool(arguments, true);
}

bool xdotoolWhileBusy(const std::string& arguments) {
  return runXdotool(arguments, false);
}

namespace {

bool runXdotool(const std::string& arguments, bool pump) {
  // Wine starts a Unix program given its path on the Unix side's drive, but
  // hands back no handle to wait on: the shell leaves a mark when xdotool
  // has sent everything to the X server. The mark appears by a rename, so it
  // is never seen before its status is written into it.
  const std::string folder = claimMarkFolder();
  if (folder.empty()) return false;
  const std::string mark = folder + "/status";
  const std::string markOnWindows = "Z:" + mark;
  std::string line = "Z:\\bin\\sh -c \"/usr/bin/xdotool " + arguments + "; echo $? >" + mark +
                     ".part && mv " + mark + ".part " + mark + "\"";
  std::vector<char> command(line.begin(), line.end());
  command.push_back('\0');
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    RemoveDirectoryA(("Z:" + folder).c_str());
    return false;
  }
  // Nothing in `process` is closed: for a Unix program Wine fills it with
  // whatever its stack held (seen: a handle value this process was using
  // for a thread, so that closing it made a later join of that thread fail
  // with "No such process").
  const auto marked = [&] {
    return GetFileAttributesA(markOnWindows.c_str()) != INVALID_FILE_ATTRIBUTES;
  };
  bool ended = false;
  if (pump) {
    ended = pumpUntil(marked);
  } else {
    for (DWORD waited = 0; !(ended = marked()) && waited < kPatience; waited += 10) Sleep(10);
  }
  // A shell that has not ended may still write into its folder: the folder
  // is left to it, so that no later call can be given the same name.
  if (!ended) return false;
  char status[8] = {};
  if (HANDLE f = CreateFileA(markOnWindows.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, 0, nullptr);
      f != INVALID_HANDLE_VALUE) {
    DWORD got = 0;
    ReadFile(f, status, sizeof status - 1, &got, nullptr);
    CloseHandle(f);
  }
  DeleteFileA(markOnWindows.c_str());
  RemoveDirectoryA(("Z:" + folder).c_str());
  return status[0] == '0';
}

}  // namespace

bool quitPosted() {
  return std::exchange(quitTaken, false);
}

void letGoOfHeldInput() {
  for (int vk : {VK_LBUTTON, VK_MBUTTON, VK_RBUTTON}) {
    if (GetKeyState(vk) < 0) {
      const char* number = vk == VK_LBUTTON ? "1" : vk == VK_MBUTTON ? "2" : "3";
      xdotool(std::string("mouseup ") + number);
    }
  }
  if (GetKeyState(VK_SPACE) < 0) xdotool("keyup space");
}

namespace {

thread_local int doublesTakenHere = 0;

LRESULT CALLBACK noteDoubleClicks(int code, WPARAM removed, LPARAM message) {
  const auto* m = reinterpret_cast<const MSG*>(message);
  if (code == HC_ACTION && removed == PM_REMOVE && m->message == WM_LBUTTONDBLCLK)
    ++doublesTakenHere;
  return CallNextHookEx(nullptr, code, removed, message);
}

}  // namespace

PatientDoubleClicks::PatientDoubleClicks()
    : usual_(GetDoubleClickTime()),
      hook_(SetWindowsHookExW(WH_GETMESSAGE, noteDoubleClicks, nullptr, GetCurrentThreadId())),
      takenBefore_(doublesTakenHere) {
  SystemParametersInfoW(SPI_SETDOUBLECLICKTIME, 10000, nullptr, 0);
}

PatientDoubleClicks::~PatientDoubleClicks() {
  SystemParametersInfoW(SPI_SETDOUBLECLICKTIME, usual_, nullptr, 0);
  if (hook_) UnhookWindowsHookEx(hook_);
}

int PatientDoubleClicks::doublesTaken() const {
  return doublesTakenHere - takenBefore_;
}

bool pumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  for (;;) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        quitTaken = true;
        continue;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (done()) return true;
    const ULONGLONG now = GetTickCount64();
    if (now >= end) return false;
    // Wakes for any input or message, or after a little while to look again.
    MsgWaitForMultipleObjects(0, nullptr, FALSE,
                              static_cast<DWORD>(std::min<ULONGLONG>(end - now, 20)), QS_ALLINPUT);
  }
}

bool moveUntil(POINT to, const std::function<bool()>& seen) {
  for (int tried = 0; tried < 5; ++tried) {
    if (!xdotool(moveTo(POINT{to.x + tried, to.y}))) return false;
    if (pumpUntil(seen, 2000)) return true;
  }
  return false;
}

bool giveKeyboardTo(HWND topLevel) {
  // Wine keeps the X window of each top-level window in this property.
  const auto xWindow = reinterpret_cast<UINT_PTR>(GetPropW(topLevel, L"__wine_x11_whole_window"));
  return xWindow != 0 && xdotool("windowfocus --sync " + std::to_string(xWindow));
}

POINT screenPoint(HWND window, int dx, int dy) {
  RECT box;
  GetClientRect(window, &box);
  POINT at{dx >= 0 ? dx : box.right / 2, dy >= 0 ? dy : box.bottom / 2};
  ClientToScreen(window, &at);
  return at;
}

POINT bareSpot(HWND window) {
  const int dpi = ui::win32::dpiOf(window);
  return screenPoint(window, ui::win32::scaled(158, dpi), ui::win32::scaled(150, dpi));
}

std::string moveTo(POINT at) {
  return "mousemove " + std::to_string(at.x) + " " + std::to_string(at.y);
}

HWND waitForWindow(const wchar_t* className, const wchar_t* title, DWORD timeoutMs) {
  HWND found = nullptr;
  pumpUntil(
      [&] {
        found = FindWindowW(className, title);
        return found != nullptr && IsWindowVisible(found);
      },
      timeoutMs);
  return found;
}

std::wstring messageBoxText(HWND box) {
  // The platform's message box keeps its text in the static control 0xFFFF.
  wchar_t text[512] = {};
  GetDlgItemTextW(box, 0xFFFF, text, 512);
  return text;
}

}  // namespace wintest

#include "RealInput.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace wintest {

bool xdotool(const std::string& arguments) {
  // Wine starts a Unix program given its path on the Unix side's drive, but
  // hands back no handle to wait on: the shell leaves a mark when xdotool
  // has sent everything to the X server. The mark appears by a rename, so it
  // is never seen before its status is written into it.
  static int serial = 0;
  const std::string mark = "/tmp/zimbrel-xdotool-" + std::to_string(GetCurrentProcessId()) + "-" +
                           std::to_string(++serial);
  const std::string markOnWindows = "Z:" + mark;
  DeleteFileA(markOnWindows.c_str());
  std::string line = "Z:\\bin\\sh -c \"/usr/bin/xdotool " + arguments + "; echo $? >" + mark +
                     ".part && mv " + mark + ".part " + mark + "\"";
  std::vector<char> command(line.begin(), line.end());
  command.push_back('\0');
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return false;
  }
  const bool ended = pumpUntil(
      [&] { return GetFileAttributesA(markOnWindows.c_str()) != INVALID_FILE_ATTRIBUTES; });
  char status[8] = {};
  if (HANDLE f = CreateFileA(markOnWindows.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, 0, nullptr);
      f != INVALID_HANDLE_VALUE) {
    DWORD got = 0;
    ReadFile(f, status, sizeof status - 1, &got, nullptr);
    CloseHandle(f);
  }
  DeleteFileA(markOnWindows.c_str());
  return ended && status[0] == '0';
}

namespace {
bool quitTaken = false;
}  // namespace

bool quitPosted() {
  return std::exchange(quitTaken, false);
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

POINT screenPoint(HWND window, int dx, int dy) {
  RECT box;
  GetClientRect(window, &box);
  POINT at{dx >= 0 ? dx : box.right / 2, dy >= 0 ? dy : box.bottom / 2};
  ClientToScreen(window, &at);
  return at;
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

/*
 * Runs zimbrel.exe as a separate process, drives it with xdotool and reads its state back through
 * window handles. start() comes first, then waitForWindow(), which finds the main window and keeps
 * its handle for the control, text and input methods. Input reaches the program some time after
 * xdotool is run, so the methods that depend on its effect poll with pumpUntil before they go on.
 * The boxes are looked up by process id and do not need the main window.
 */
#include "ToolProcess.h"

// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

#include <string>
#include <vector>

#include "RealInput.h"
#include "jedsim/com/tests/ServerProcess.h"
#include "tests/runs/Runs.h"
#include "ui/win32/Wide.h"

namespace e2e {

std::vector<DWORD> processesNamed(const wchar_t* exeName) {
  std::vector<DWORD> found;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  // A failed snapshot looks the same to the caller as no process of that name.
  if (snapshot == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the structure's size is filled in beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (_wcsicmp(entry.szExeFile, exeName) == 0) found.push_back(entry.th32ProcessID);
  }
  CloseHandle(snapshot);
  return found;
}
namespace {

constexpr DWORD kStartMs = 60000;

// Quoted for the shell that runs xdotool.
std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  // A quote cannot be escaped inside single quotes, so the string is closed, an escaped quote
  // added and the string opened again: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct Search {
  DWORD process;
  std::vector<HWND> found;
};

// Keeps the visible dialogs of one process that carry the application's title. It returns TRUE
// even after a match, so that the enumeration goes on and boxesUp can count them all.
BOOL CALLBACK collectBoxes(HWND h, LPARAM l) {
  auto* search = reinterpret_cast<Search*>(l);
  DWORD owner = 0;
  GetWindowThreadProcessId(h, &owner);
  wchar_t name[32] = {}, title[64] = {};
  GetClassNameW(h, name, 32);
  GetWindowTextW(h, title, 64);
  if (owner == search->process && std::wstring(name) == L"#32770" &&
      std::wstring(title) == L"Zimbrel" && IsWindowVisible(h))
    search->found.push_back(h);
  return TRUE;
}

}  // namespace

// A test that stops early leaves the program running, so it is ended by force here.
// TerminateProcess only starts the ending; the wait, at most 10 seconds, keeps it from overlapping
// with whatever runs next. The handles are closed last because both calls need them.
ToolProcess::~ToolProcess() {
  if (running()) {
    TerminateProcess(process_.hProcess, 1);
    WaitForSingleObject(process_.hProcess, 10000);
  }
  if (process_.hProcess) CloseHandle(process_.hProcess);
  if (process_.hThread) CloseHandle(process_.hThread);
}

::testing::AssertionResult ToolProcess::start(HANDLE errors) {
  // Quoted because the path may hold spaces and no separate application name is passed. The string
  // is a local one because CreateProcessW may write into its command line.
  std::wstring line = L"\"" + ui::win32::widen(ZIMBREL_EXE) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  if (errors) {
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = errors;
    si.hStdError = errors;
  }
  // Handles are inherited only when `errors` is given; without inheritance the standard handles
  // set above would mean nothing in the new process.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, errors != nullptr, 0, nullptr,
                      nullptr, &si, &process_))
    return ::testing::AssertionFailure() << "cannot start " << ZIMBREL_EXE;
  return ::testing::AssertionSuccess();
}

bool ToolProcess::running() const {
  // A wait of zero only asks: WAIT_TIMEOUT means that the process has not ended. Before start()
  // the handle is null and the answer is false.
  return process_.hProcess && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
}

::testing::AssertionResult ToolProcess::waitForWindow(DWORD timeoutMs) {
  const bool shown = wintest::pumpUntil(
      [&] {
        HWND h = FindWindowW(L"TForm1", L"Zimbrel (version 2)");
        DWORD owner = 0;
        if (h) GetWindowThreadProcessId(h, &owner);
        // With no window found, owner is still 0 and does not match a started process. A window of
        // the same class and title from another process is turned down here too.
        if (owner != process_.dwProcessId || !IsWindowVisible(h)) return false;
        // Stored before the last condition is checked, because control() looks the button up
        // through window_.
        window_ = h;
        // Shown, and every control made and painted once.
        return GetForegroundWindow() == h && control(ui::Control::RepButton) != nullptr;
      },
      timeoutMs);
  if (!shown) return ::testing::AssertionFailure() << "zimbrel.exe showed no active window";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult ToolProcess::waitForExit(DWORD& exitCode) {
  auto ended = waitForExit(exitCode, kStartMs);
  // Taken while the process is still stuck, so the stacks show what it is waiting for.
  if (!ended) ended << "\nthe stacks of every process:\n" << comtest::stacksOfEveryProcess();
  return ended;
}

::testing::AssertionResult ToolProcess::waitForExit(DWORD& exitCode, DWORD timeoutMs) {
  if (!wintest::pumpUntil([&] { return !running(); }, timeoutMs))
    return ::testing::AssertionFailure() << "zimbrel.exe did not end within " << timeoutMs << " ms";
  // Reached only once the process has ended; on a timeout the caller's exitCode keeps its value.
  GetExitCodeProcess(process_.hProcess, &exitCode);
  return ::testing::AssertionSuccess();
}

std::vector<HWND> ToolProcess::topWindows() const {
  struct Found {
    DWORD process;
    std::vector<HWND> windows;
  } found{process_.dwProcessId, {}};
  EnumWindows(
      [](HWND h, LPARAM l) -> BOOL {
        // A lambda that serves as a Windows callback cannot capture, so the process id and the
        // list travel through the LPARAM.
        auto* f = reinterpret_cast<Found*>(l);
        DWORD owner = 0;
        GetWindowThreadProcessId(h, &owner);
        if (owner == f->process && IsWindowVisible(h)) f->windows.push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found.windows;
}

// Gives null until waitForWindow has stored the main window.
HWND ToolProcess::control(ui::Control c) const {
  // The view numbers its controls by their place in the table, from 100.
  return GetDlgItem(window_, 100 + static_cast<int>(c));
}

std::string ToolProcess::text(ui::Control c) const {
  // Another process's window: for a label or a button the platform answers
  // with the text it keeps, without waiting for the program; an edit keeps
  // its own, and is asked.
  if (ui::spec(c).kind != ui::ControlKind::Edit) return ui::win32::windowText(control(c));
  wchar_t buffer[256] = {};
  DWORD_PTR got = 0;
  // The time limit keeps a busy program from blocking the test. waitForText takes the "(no
  // answer)" below for a text that does not match and asks again.
  if (!SendMessageTimeoutW(control(c), WM_GETTEXT, 256, reinterpret_cast<LPARAM>(buffer),
                           SMTO_NORMAL, 5000, &got))
    return "(no answer)";
  return ui::win32::narrow(std::wstring_view(buffer, got));
}

HWND ToolProcess::focus() const {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  // GetFocus would see only the calling thread's own focus, so the program's first thread, the one
  // CreateProcessW reported, is asked about by id.
  if (!GetGUIThreadInfo(process_.dwThreadId, &info)) return nullptr;
  return info.hwndFocus;
}

bool ToolProcess::shown(ui::Control c) const {
  return IsWindowVisible(control(c)) != FALSE;
}

::testing::AssertionResult ToolProcess::waitForText(ui::Control c, const std::string& want,
                                                    DWORD timeoutMs) const {
  if (wintest::pumpUntil([&] { return text(c) == want; }, timeoutMs))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << ui::spec(c).name << " shows \"" << text(c) << "\", not \"" << want << "\"";
}

HWND ToolProcess::waitForBox(DWORD timeoutMs) const {
  HWND box = nullptr;
  wintest::pumpUntil(
      [&] {
        Search search{process_.dwProcessId, {}};
        EnumWindows(&collectBoxes, reinterpret_cast<LPARAM>(&search));
        // Assigned on every round, so that a timeout leaves null and not the handle from an
        // earlier look.
        box = search.found.empty() ? nullptr : search.found.front();
        return box != nullptr;
      },
      timeoutMs);
  return box;
}

int ToolProcess::boxesUp() const {
  Search search{process_.dwProcessId, {}};
  EnumWindows(&collectBoxes, reinterpret_cast<LPARAM>(&search));
  return static_cast<int>(search.found.size());
}

::testing::AssertionResult ToolProcess::click(ui::Control c) const {
  if (!wintest::xdotool(wintest::moveTo(wintest::screenPoint(control(c))) + " click 1"))
    return ::testing::AssertionFailure() << "xdotool failed";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult ToolProcess::closeWithKeys() const {
  // Between the grids and the type buttons.
  const POINT bare = wintest::bareSpot(window_);
  if (!wintest::xdotool(wintest::moveTo(bare) + " click 1"))
    return ::testing::AssertionFailure() << "xdotool failed";
  // Alt+F4 goes to whichever window has the keyboard, so it is held back until the program is in
  // front and one of its windows has the focus.
  if (!wintest::pumpUntil([&] { return GetForegroundWindow() == window_ && focus() != nullptr; }))
    return ::testing::AssertionFailure() << "the window did not become active";
  if (!wintest::xdotool("key alt+F4")) return ::testing::AssertionFailure() << "xdotool failed";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult ToolProcess::clickCloseBox(HWND topLevel) const {
  HWND h = topLevel ? topLevel : window_;
  // The caption lies just above the client area (no menu bar), the close
  // box at its right end.
  RECT client;
  GetClientRect(h, &client);
  POINT corner{client.right, 0};
  ClientToScreen(h, &corner);
  // Half a button in from the right edge and half a caption up. With the corner at (800, 100), a
  // button width of 18 and a caption height of 19, the point is (790, 91).
  const POINT at{corner.x - GetSystemMetrics(SM_CXSIZE) / 2 - 1,
                 corner.y - GetSystemMetrics(SM_CYCAPTION) / 2};
  DWORD_PTR hit = 0;
  // A program that does not answer within a second makes the call return 0, which skips the check:
  // the click is still made on a hung window.
  if (SendMessageTimeoutW(h, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y), SMTO_ABORTIFHUNG, 1000,
                          &hit) &&
      hit != HTCLOSE)
    return ::testing::AssertionFailure()
           << "(" << at.x << ", " << at.y << ") is not the close box: hit test " << hit;
  if (!wintest::xdotool(wintest::moveTo(at) + " click 1"))
    return ::testing::AssertionFailure() << "xdotool failed";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult ToolProcess::typeInto(ui::Control edit, const std::string& text) const {
  HWND h = control(edit);
  if (!click(edit)) return ::testing::AssertionFailure() << "xdotool failed";
  // The keys go where the focus is once the click has put it there.
  if (!wintest::pumpUntil([&] { return focus() == h; }, 20000))
    return ::testing::AssertionFailure() << ui::spec(edit).name << " took no focus";
  // Everything in it selected from the keyboard, then typed over. With no
  // window manager on the test display, the X server may keep the keyboard
  // elsewhere: it is given to the window as a window manager would.
  SetForegroundWindow(window_);
  if (!wintest::giveKeyboardTo(window_))
    return ::testing::AssertionFailure() << "the window got no keyboard";
  if (!wintest::xdotool("key End shift+Home"))
    return ::testing::AssertionFailure() << "xdotool failed";
  // Typing before the selection has arrived would add to the old text instead of replacing it. For
  // "10" the wait is for start 0 and end 2; for an empty field, 0 and 0 hold at once.
  const auto length = static_cast<DWORD>(this->text(edit).size());
  if (!wintest::pumpUntil(
          [&] {
            // Start and end packed in the answer: no pointers cross the processes.
            const auto selection = static_cast<DWORD>(SendMessageW(h, EM_GETSEL, 0, 0));
            return LOWORD(selection) == 0 && HIWORD(selection) == length;
          },
          20000))
    return ::testing::AssertionFailure() << ui::spec(edit).name << ": nothing selected";
  // The -- ends xdotool's options, so that a text such as -64 is typed and not read as one.
  if (!wintest::xdotool("type --delay 5 -- " + shellQuoted(text)))
    return ::testing::AssertionFailure() << "xdotool failed";
  return waitForText(edit, text, 20000);
}

::testing::AssertionResult registerStandIn(const std::string& level) {
  comtest::writeFile(level, comtest::readFile(runs::levelPath()));
  DWORD code = 1;
  if (!comtest::ServerProcess().run({level, "/RegServer"}, code))
    return ::testing::AssertionFailure() << "jedsim.exe /RegServer did not run";
  if (code != 0)
    return ::testing::AssertionFailure() << "jedsim.exe /RegServer ended with " << code;
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult closeBoxWithKey(HWND box, const char* key) {
  SetForegroundWindow(box);
  if (!wintest::giveKeyboardTo(box))
    return ::testing::AssertionFailure() << "the box got no keyboard";
  if (!wintest::xdotool(std::string("key ") + key))
    return ::testing::AssertionFailure() << "xdotool failed";
  // The box counts as closed once its handle no longer names a window; a key it ignores ends in
  // the failure below.
  if (!wintest::pumpUntil([&] { return !IsWindow(box); }))
    return ::testing::AssertionFailure() << "the box stayed up after " << key;
  return ::testing::AssertionSuccess();
}

}  // namespace e2e

/*
 * Runs the tool against an editor that misbehaves on request, and talks to that editor through
 * files in the case's temporary directory. The level is written first, then registerEditor
 * registers the editor's command line, and startTool starts the tool, for which the platform
 * starts the editor. From then on the notes file is polled to learn what the editor has met, and a
 * marker file tells it to die.
 */
#include "HostileEditor.h"

// clang-format off
#include <windows.h>
// clang-format on

#include <string>
#include <vector>

#include "RealInput.h"
#include "jedsim/com/Registration.h"
#include "tests/runs/Runs.h"
#include "ui/Controls.h"
#include "ui/win32/Wide.h"

namespace e2e {
namespace {

// A path on the Unix side as the platform names it.
std::wstring dosPath(const std::string& unixPath) {
  // Wine maps the Unix root to drive Z:, so /tmp/a becomes Z:\tmp\a.
  std::wstring path = L"Z:" + ui::win32::widen(unixPath);
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  return path;
}

std::wstring quoted(const std::string& s) {
  return L"\"" + ui::win32::widen(s) + L"\"";
}

std::vector<DWORD> editorProcesses() {
  return processesNamed(L"hostile_editor.exe");
}

}  // namespace

std::string windowsOf(const ToolProcess& tool) {
  std::string out = "its windows:";
  for (HWND h : tool.topWindows()) {
    wchar_t name[64] = {}, title[128] = {};
    GetClassNameW(h, name, 64);
    // For a window of another process this reads the stored title without sending it a message, so
    // a hung tool cannot block the report.
    GetWindowTextW(h, title, 128);
    out += " [" + ui::win32::narrow(name) + " \"" + ui::win32::narrow(title) + "\"" +
           (GetForegroundWindow() == h ? " active" : "") + "]";
  }
  return out;
}

std::string mouseCaptureOf(const ToolProcess& tool) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  DWORD thread = 0;
  if (tool.window()) thread = GetWindowThreadProcessId(tool.window(), nullptr);
  // Thread 0 must stop here: GetGUIThreadInfo would take it as the foreground thread and report
  // some other program's capture.
  if (!thread || !GetGUIThreadInfo(thread, &info) || !info.hwndCapture) return "no mouse capture";
  for (std::size_t c = 0; c < ui::kControlCount; ++c) {
    if (tool.control(static_cast<ui::Control>(c)) == info.hwndCapture)
      return std::string("the mouse captured by ") + ui::spec(static_cast<ui::Control>(c)).name;
  }
  return "the mouse captured by another window";
}

void HostileEditor::SetUp() {
  comtest::writeFile(level(), comtest::readFile(runs::levelPath()));
}

void HostileEditor::TearDown() {
  endEditor();
  jedsim::com::unregisterServer(jedsim::com::ServerKind::Local);
}

// The paths go in a file of arguments: the platform reads no more than
// MAX_PATH characters of the command line.
::testing::AssertionResult HostileEditor::registerEditor(const std::vector<std::string>& faults) {
  const std::string paths = dir.file("paths.txt");
  // One argument per line, each option followed by its value. The marker is only named here;
  // endEditor creates it.
  comtest::writeFile(paths, level() + "\n--save\n" + dir.file("saved.json") + "\n--notes\n" +
                                notesPath() + "\n--die-when\n" + marker() + "\n");
  std::wstring line = L"\"" + dosPath(HOSTILE_EXE) + L"\" @" + quoted(paths);
  for (const std::string& f : faults) line += L" " + quoted(f);
  // MAX_PATH is 260 and counts the closing null, so 259 characters is the longest line accepted.
  if (line.size() >= MAX_PATH)
    return ::testing::AssertionFailure() << "a command line too long for the platform";
  const HRESULT hr = jedsim::com::registerServer(jedsim::com::ServerKind::Local, line);
  if (FAILED(hr)) return ::testing::AssertionFailure() << "cannot register: 0x" << std::hex << hr;
  return ::testing::AssertionSuccess();
}

bool HostileEditor::noted(const std::string& prefix) const {
  // The added newline lets the first line match too, so a prefix is found only at the start of a
  // line. It may end inside a number: "hang AddSector#1" also matches a note of call 10, unless
  // the prefix ends with a space.
  const std::string notes = "\n" + comtest::readFile(notesPath());
  return notes.find("\n" + prefix) != std::string::npos;
}

::testing::AssertionResult HostileEditor::waitForNote(const std::string& prefix, DWORD timeoutMs) {
  if (wintest::pumpUntil([&] { return noted(prefix); }, timeoutMs))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the editor noted no \"" << prefix << "\"; it noted:\n"
                                       << comtest::readFile(notesPath());
}

::testing::AssertionResult HostileEditor::startTool() {
  if (auto started = tool.start(); !started) return started;
  if (auto shown = tool.waitForWindow(); !shown) {
    HWND box = tool.waitForBox(0);
    return shown << "; a box: \"" << (box ? ui::win32::narrow(wintest::messageBoxText(box)) : "")
                 << "\"; the editor noted:\n"
                 << comtest::readFile(notesPath());
  }
  if (!noted("serving")) return ::testing::AssertionFailure() << "not the hostile editor";
  // The window may be shown before start-up is through; its last
  // snapshot text comes last.
  if (auto done = tool.waitForText(ui::Control::LightText, "1 LIGHT", 20000); !done) return done;
  // A case needs its fault to come from its own action; one already met here would make it test
  // something else.
  if (noted("hang") || noted("fail") || noted("die"))
    return ::testing::AssertionFailure() << "a fault met at start-up:\n"
                                         << comtest::readFile(notesPath());
  return ::testing::AssertionSuccess();
}

void HostileEditor::endEditor() {
  comtest::writeFile(marker(), "");
  // Returns at once when no editor runs, so TearDown may call this again after a case already did.
  if (!wintest::pumpUntil([] { return editorProcesses().empty(); }, 5000)) {
    for (DWORD id : editorProcesses()) {
      if (HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
        TerminateProcess(p, 9);
        // TerminateProcess returns before the process is gone.
        WaitForSingleObject(p, 5000);
        CloseHandle(p);
      }
    }
  }
}

::testing::AssertionResult HostileEditor::endsPromptly(ULONGLONG since) {
  DWORD code = 1;
  // This wait starts now, not at `since`, so the elapsed time is checked again below: a close
  // asked 300 ms ago and an end 1900 ms from now make 2200, over the 2000 allowed.
  const auto ended = tool.waitForExit(code, kPromptMs);
  const ULONGLONG took = GetTickCount64() - since;
  if (!ended) {
    // Either way the case fails; the longer wait only picks the message.
    if (tool.waitForExit(code, kLostMs))
      return ::testing::AssertionFailure() << "zimbrel.exe ended " << GetTickCount64() - since
                                           << " ms after the close: late, the close was taken";
    return ::testing::AssertionFailure() << "zimbrel.exe still running " << GetTickCount64() - since
                                         << " ms after the close: the close was lost\n"
                                         << "the stacks of every process:\n"
                                         << comtest::stacksOfEveryProcess();
  }
  if (took > kPromptMs)
    return ::testing::AssertionFailure() << "the tool took " << took << " ms to end";
  if (code != 0) return ::testing::AssertionFailure() << "exit code " << code;
  return ::testing::AssertionSuccess();
}

}  // namespace e2e

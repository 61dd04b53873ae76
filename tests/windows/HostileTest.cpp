// zimbrel.exe against an editor that hangs, answers absurd values, fails
// with a huge description or dies (hostile_editor.exe, started by the
// platform for the tool from its registration as "JED.App"), worked by the
// X server's mouse and keyboard. Whatever the editor does, the user can end
// the tool at once and sees every report. A hung editor keeps the class
// from the next one until the Wine session ends: each case runs alone, in a
// session of its own (see CMakeLists.txt).

// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RealInput.h"
#include "ToolProcess.h"
#include "jedsim/com/Registration.h"
#include "jedsim/com/tests/ServerProcess.h"
#include "tests/runs/Runs.h"
#include "ui/ErrorReport.h"
#include "ui/win32/Wide.h"

namespace {

using ui::Control;

// How long the tool may take to end once asked, hung editor or not.
constexpr DWORD kPromptMs = 2000;
// Past kPromptMs, how long a tool that took the close surely takes to end
// even on a loaded machine.
constexpr DWORD kLostMs = 15000;
// How long a report must stay up with nothing pressed after it appeared.
constexpr DWORD kReportStaysMs = 1500;

// A path on the Unix side as the platform names it.
std::wstring dosPath(const std::string& unixPath) {
  std::wstring path = L"Z:" + ui::win32::widen(unixPath);
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  return path;
}

std::wstring quoted(const std::string& s) {
  return L"\"" + ui::win32::widen(s) + L"\"";
}

std::vector<DWORD> editorProcesses() {
  std::vector<DWORD> found;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (_wcsicmp(entry.szExeFile, L"hostile_editor.exe") == 0) found.push_back(entry.th32ProcessID);
  }
  CloseHandle(snapshot);
  return found;
}

// The tool's visible top-level windows, by class and title.
std::string windowsOf(const e2e::ToolProcess& tool) {
  std::string out = "its windows:";
  for (HWND h : tool.topWindows()) {
    wchar_t name[64] = {}, title[128] = {};
    GetClassNameW(h, name, 64);
    GetWindowTextW(h, title, 128);
    out += " [" + ui::win32::narrow(name) + " \"" + ui::win32::narrow(title) + "\"" +
           (GetForegroundWindow() == h ? " active" : "") + "]";
  }
  return out;
}

// Which of the tool's windows holds the mouse, if one does: a click on the
// frame goes to it instead.
std::string mouseCaptureOf(const e2e::ToolProcess& tool) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  DWORD thread = 0;
  if (tool.window()) thread = GetWindowThreadProcessId(tool.window(), nullptr);
  if (!thread || !GetGUIThreadInfo(thread, &info) || !info.hwndCapture) return "no mouse capture";
  for (std::size_t c = 0; c < ui::kControlCount; ++c) {
    if (tool.control(static_cast<Control>(c)) == info.hwndCapture)
      return std::string("the mouse captured by ") + ui::spec(static_cast<Control>(c)).name;
  }
  return "the mouse captured by another window";
}

class HostileEditor : public ::testing::Test {
 protected:
  void SetUp() override { comtest::writeFile(level(), comtest::readFile(runs::levelPath())); }

  // The editor never outlives the case: told to die, and ended by force if
  // it does not.
  void TearDown() override {
    endEditor();
    jedsim::com::unregisterServer(jedsim::com::ServerKind::Local);
  }

  std::string level() const { return dir.file("level.json"); }
  std::string notesPath() const { return dir.file("notes.txt"); }
  std::string marker() const { return dir.file("die"); }

  // "JED.App" served by the hostile editor with these faults, started by
  // the platform when the tool asks for it.
  // The paths go in a file of arguments: the platform reads no more than
  // MAX_PATH characters of the command line.
  ::testing::AssertionResult registerEditor(const std::vector<std::string>& faults) {
    const std::string paths = dir.file("paths.txt");
    comtest::writeFile(paths, level() + "\n--save\n" + dir.file("saved.json") + "\n--notes\n" +
                                  notesPath() + "\n--die-when\n" + marker() + "\n");
    std::wstring line = L"\"" + dosPath(HOSTILE_EXE) + L"\" @" + quoted(paths);
    for (const std::string& f : faults) line += L" " + quoted(f);
    if (line.size() >= MAX_PATH)
      return ::testing::AssertionFailure() << "a command line too long for the platform";
    const HRESULT hr = jedsim::com::registerServer(jedsim::com::ServerKind::Local, line);
    if (FAILED(hr)) return ::testing::AssertionFailure() << "cannot register: 0x" << std::hex << hr;
    return ::testing::AssertionSuccess();
  }

  // The lines the editor noted, one per fault acted on.
  bool noted(const std::string& prefix) const {
    const std::string notes = "\n" + comtest::readFile(notesPath());
    return notes.find("\n" + prefix) != std::string::npos;
  }
  ::testing::AssertionResult waitForNote(const std::string& prefix, DWORD timeoutMs = 20000) {
    if (wintest::pumpUntil([&] { return noted(prefix); }, timeoutMs))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the editor noted no \"" << prefix << "\"; it noted:\n"
                                         << comtest::readFile(notesPath());
  }

  // The tool started against the editor, its window up; no fault met yet.
  ::testing::AssertionResult startTool() {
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
    if (auto done = tool.waitForText(Control::LightText, "1 LIGHT", 20000); !done) return done;
    if (noted("hang") || noted("fail") || noted("die"))
      return ::testing::AssertionFailure() << "a fault met at start-up:\n"
                                           << comtest::readFile(notesPath());
    return ::testing::AssertionSuccess();
  }

  // The editor dies, as a crash ends it.
  void endEditor() {
    comtest::writeFile(marker(), "");
    if (!wintest::pumpUntil([] { return editorProcesses().empty(); }, 5000)) {
      for (DWORD id : editorProcesses()) {
        if (HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
          TerminateProcess(p, 9);
          WaitForSingleObject(p, 5000);
          CloseHandle(p);
        }
      }
    }
  }

  // The tool's end within kPromptMs of `since`, with exit code 0. One that
  // misses it is given kLostMs more, to tell a slow machine (it ends late)
  // from a close the tool lost (it never ends).
  ::testing::AssertionResult endsPromptly(ULONGLONG since) {
    DWORD code = 1;
    const auto ended = tool.waitForExit(code, kPromptMs);
    const ULONGLONG took = GetTickCount64() - since;
    if (!ended) {
      if (tool.waitForExit(code, kLostMs))
        return ::testing::AssertionFailure() << "zimbrel.exe ended " << GetTickCount64() - since
                                             << " ms after the close: late, the close was taken";
      return ::testing::AssertionFailure()
             << "zimbrel.exe still running " << GetTickCount64() - since
             << " ms after the close: the close was lost";
    }
    if (took > kPromptMs)
      return ::testing::AssertionFailure() << "the tool took " << took << " ms to end";
    if (code != 0) return ::testing::AssertionFailure() << "exit code " << code;
    return ::testing::AssertionSuccess();
  }

  comtest::TempDir dir;
  e2e::ToolProcess tool;
};

// ---- A close request while the editor does not answer ----------------------

// The close box, Alt+F4, or a close message posted by another program (as
// `taskkill` without /F and the task list send it).
enum class Closing { CloseBox, AltF4, Posted };

struct HangCase {
  const char* name;
  std::vector<std::string> faults;
  bool atStartUp;    // the fault is met before the window is first shown
  bool copies;       // a row of copies entered first (the start has none)
  Control press;     // what starts the calls
  const char* note;  // what the editor notes once the fault is met
  Closing closing;
  // Clicked once the fault is met, before the close: input the window holds
  // back while the call hangs.
  std::vector<Control> clicksFirst = {};
};

// NMultiSelected's 4th call is REFRESH's first: the start-up snapshot makes
// three, one for each kind of object.
const HangCase kHangCases[] = {
    // The window is shown while start-up waits, so that it can be closed.
    {"StartUpCloseBox",
     {"--hang-in", "Version"},
     true,
     false,
     Control::RefreshButton,
     "hang Version#1",
     Closing::CloseBox},
    {"StartUpAltF4",
     {"--hang-in", "Version"},
     true,
     false,
     Control::RefreshButton,
     "hang Version#1",
     Closing::AltF4},
    {"RefreshCloseBox",
     {"--hang-in", "NMultiSelected#4"},
     false,
     false,
     Control::RefreshButton,
     "hang NMultiSelected#4",
     Closing::CloseBox},
    {"RefreshAltF4",
     {"--hang-in", "NMultiSelected#4"},
     false,
     false,
     Control::RefreshButton,
     "hang NMultiSelected#4",
     Closing::AltF4},
    {"CreateCloseBox",
     {"--hang-in", "AddSector"},
     false,
     true,
     Control::RepButton,
     "hang AddSector#1",
     Closing::CloseBox},
    {"CreateAltF4",
     {"--hang-in", "AddSector"},
     false,
     true,
     Control::RepButton,
     "hang AddSector#1",
     Closing::AltF4},
    // A count that would take the snapshot some 80 days, one position at a
    // time; closed well into it.
    {"HugeCountCloseBox",
     {"--answer", "NMultiSelected#4=2147483647", "--answer", "GetSelectedSC=0"},
     false,
     false,
     Control::RefreshButton,
     "answer GetSelectedSC#100 ",
     Closing::CloseBox},
    // Clicks held back in front of the close: a button, a type button, an
    // edit.
    {"CreateClicksThenCloseBox",
     {"--hang-in", "AddSector"},
     false,
     true,
     Control::RepButton,
     "hang AddSector#1",
     Closing::CloseBox,
     {Control::RefreshButton, Control::GridButton, Control::XC1}},
    {"StartUpPosted",
     {"--hang-in", "Version"},
     true,
     false,
     Control::RefreshButton,
     "hang Version#1",
     Closing::Posted},
    {"RefreshPosted",
     {"--hang-in", "NMultiSelected#4"},
     false,
     false,
     Control::RefreshButton,
     "hang NMultiSelected#4",
     Closing::Posted},
    {"CreateClicksThenPosted",
     {"--hang-in", "AddSector"},
     false,
     true,
     Control::RepButton,
     "hang AddSector#1",
     Closing::Posted,
     {Control::RefreshButton, Control::LineButton}},
};

void PrintTo(const HangCase& c, std::ostream* out) {
  *out << c.name;
}

class CloseWhileTheEditorStalls : public HostileEditor,
                                  public ::testing::WithParamInterface<HangCase> {};

TEST_P(CloseWhileTheEditorStalls, EndsTheToolAtOnce) {
  const HangCase& c = GetParam();
  ASSERT_TRUE(registerEditor(c.faults));
  if (c.atStartUp) {
    ASSERT_TRUE(tool.start());
    ASSERT_TRUE(waitForNote(c.note));
    // Shown after a second of waiting; ten is far more.
    ASSERT_TRUE(tool.waitForWindow(10000)) << windowsOf(tool);
  } else {
    ASSERT_TRUE(startTool());
    if (c.copies) {
      ASSERT_TRUE(tool.typeInto(Control::N1Box, "3"));
      ASSERT_TRUE(tool.typeInto(Control::XC1, "64"));
    }
    ASSERT_TRUE(tool.click(c.press));
    ASSERT_TRUE(waitForNote(c.note));
  }
  for (Control first : c.clicksFirst) ASSERT_TRUE(tool.click(first)) << ui::spec(first).name;
  ULONGLONG asked = 0;
  if (c.closing == Closing::CloseBox) {
    ASSERT_TRUE(tool.clickCloseBox());
    asked = GetTickCount64();
  } else if (c.closing == Closing::AltF4) {
    ASSERT_TRUE(wintest::giveKeyboardTo(tool.window()));
    asked = GetTickCount64();
    ASSERT_TRUE(wintest::xdotool("key alt+F4"));
  } else {
    asked = GetTickCount64();
    ASSERT_TRUE(PostMessageW(tool.window(), WM_CLOSE, 0, 0));
  }
  EXPECT_TRUE(endsPromptly(asked)) << mouseCaptureOf(tool);
}

INSTANTIATE_TEST_SUITE_P(Hostile, CloseWhileTheEditorStalls, ::testing::ValuesIn(kHangCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Keys typed while a call hangs, then the editor's death ----------------

struct KeysCase {
  const char* name;
  const char* keys;  // for xdotool
};

// Each would close a message box at once, were it up.
const KeysCase kKeysCases[] = {
    {"Escape", "Escape"},
    {"Return", "Return"},
    {"Space", "space"},
    {"EscapeThenReturn", "Escape Return"},
};

void PrintTo(const KeysCase& c, std::ostream* out) {
  *out << c.name;
}

class KeysDuringAHang : public HostileEditor, public ::testing::WithParamInterface<KeysCase> {};

TEST_P(KeysDuringAHang, LeaveTheReportUpUntilAKeyAfterIt) {
  ASSERT_TRUE(registerEditor({"--hang-in", "NMultiSelected#4"}));
  ASSERT_TRUE(startTool());
  ASSERT_TRUE(tool.click(Control::RefreshButton));
  ASSERT_TRUE(waitForNote("hang NMultiSelected#4"));
  ASSERT_TRUE(wintest::giveKeyboardTo(tool.window()));
  ASSERT_TRUE(wintest::xdotool(std::string("key ") + GetParam().keys));
  endEditor();
  HWND box = tool.waitForBox(20000);
  ASSERT_NE(box, nullptr) << "no report";
  EXPECT_TRUE(e2e::isEditorGoneReport(wintest::messageBoxText(box)))
      << ui::win32::narrow(wintest::messageBoxText(box));
  // Still up a while later, nothing pressed since.
  wintest::pumpUntil([] { return false; }, kReportStaysMs);
  ASSERT_TRUE(IsWindow(box) && IsWindowVisible(box)) << "the report went by itself";
  ASSERT_TRUE(e2e::closeBoxWithKey(box, "Return"));
  EXPECT_TRUE(tool.running());
  ASSERT_TRUE(tool.closeWithKeys());
  DWORD code = 1;
  ASSERT_TRUE(tool.waitForExit(code));
  EXPECT_EQ(code, 0u);
}

INSTANTIATE_TEST_SUITE_P(Hostile, KeysDuringAHang, ::testing::ValuesIn(kKeysCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- A report of a huge description -----------------------------------------

struct LongCase {
  const char* name;
  const char* form;  // the switch that makes the description
};

const LongCase kLongCases[] = {
    {"ManyLines", "--fail-long"},
    {"OneLine", "--fail-long-line"},
};

void PrintTo(const LongCase& c, std::ostream* out) {
  *out << c.name;
}

class AHugeDescription : public HostileEditor, public ::testing::WithParamInterface<LongCase> {};

bool inside(const RECT& r, const RECT& area) {
  return r.left >= area.left && r.top >= area.top && r.right <= area.right &&
         r.bottom <= area.bottom;
}

std::string describe(const RECT& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ")-(" +
         std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")";
}

TEST_P(AHugeDescription, IsReportedInABoxOnTheScreen) {
  ASSERT_TRUE(registerEditor({GetParam().form, "NMultiSelected#4=102400"}));
  ASSERT_TRUE(startTool());
  ASSERT_TRUE(tool.click(Control::RefreshButton));
  ASSERT_TRUE(waitForNote("fail NMultiSelected#4"));
  HWND box = tool.waitForBox(20000);
  ASSERT_NE(box, nullptr) << "no report";
  RECT area{}, frame{}, ok{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
  ASSERT_TRUE(GetWindowRect(box, &frame));
  HWND okButton = GetDlgItem(box, IDOK);
  ASSERT_NE(okButton, nullptr);
  ASSERT_TRUE(GetWindowRect(okButton, &ok));
  // The title bar is the frame's top; the box whole inside holds it.
  EXPECT_TRUE(inside(frame, area)) << "box " << describe(frame) << ", work area " << describe(area);
  EXPECT_TRUE(inside(ok, area)) << "OK " << describe(ok) << ", work area " << describe(area);
  EXPECT_TRUE(IsWindowVisible(okButton));
  ASSERT_TRUE(e2e::closeBoxWithKey(box, "Return"));
}

INSTANTIATE_TEST_SUITE_P(Hostile, AHugeDescription, ::testing::ValuesIn(kLongCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace

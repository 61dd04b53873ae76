#include "Win32Harness.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "RealInput.h"
#include "ui/Controls.h"
#include "ui/win32/StringGrid.h"
#include "ui/win32/Wide.h"

namespace wintest {
namespace {

// An empty spot of the window, between the grids and the type buttons.
const char* buttonNumber(ui::MouseButton b) {
  switch (b) {
    case ui::MouseButton::Left:
      return "1";
    case ui::MouseButton::Middle:
      return "2";
    case ui::MouseButton::Right:
      return "3";
    case ui::MouseButton::Other:
      break;
  }
  return "8";
}

// Quoted for the shell that runs xdotool.
std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// The harness whose journal this thread's hooks write to.
thread_local Win32Harness* journalling = nullptr;

const char* inputName(UINT message) {
  switch (message) {
    case WM_LBUTTONDOWN:
      return "down L";
    case WM_LBUTTONUP:
      return "up L";
    case WM_LBUTTONDBLCLK:
      return "double L";
    case WM_RBUTTONDOWN:
      return "down R";
    case WM_RBUTTONUP:
      return "up R";
    case WM_RBUTTONDBLCLK:
      return "double R";
    case WM_MBUTTONDOWN:
      return "down M";
    case WM_MBUTTONUP:
      return "up M";
    case WM_MBUTTONDBLCLK:
      return "double M";
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      return "key down";
    case WM_KEYUP:
    case WM_SYSKEYUP:
      return "key up";
    default:
      return nullptr;
  }
}

}  // namespace

Win32Harness::Win32Harness() {
  wchar_t separator[8] = {};
  GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8);
  separatorBefore_ = separator;
  journalling = this;
  takenHook_ = SetWindowsHookExW(WH_GETMESSAGE, noteTaken, nullptr, GetCurrentThreadId());
  clickedHook_ = SetWindowsHookExW(WH_CALLWNDPROC, noteClicked, nullptr, GetCurrentThreadId());
}

Win32Harness::~Win32Harness() {
  if (separatorChanged_)
    SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separatorBefore_.c_str());
  letGoOfHeldInput();
  quitRequested();
  if (takenHook_) UnhookWindowsHookEx(takenHook_);
  if (clickedHook_) UnhookWindowsHookEx(clickedHook_);
  if (journalling == this) journalling = nullptr;
}

void Win32Harness::note(std::string line) {
  journal_.push_back(std::move(line));
}

std::string Win32Harness::inputJournal() const {
  std::string out = "input sent, and the messages taken (with their times):\n";
  for (const std::string& line : journal_) out += "  " + line + "\n";
  return out;
}

LRESULT CALLBACK Win32Harness::noteTaken(int code, WPARAM removed, LPARAM message) {
  const auto* m = reinterpret_cast<const MSG*>(message);
  if (code == HC_ACTION && removed == PM_REMOVE && journalling) {
    if (const char* name = inputName(m->message)) {
      const std::optional<ui::Control> c = journalling->view_.controlOf(m->hwnd);
      std::string line = std::string(name) + " " +
                         (c                                        ? ui::spec(*c).name
                          : m->hwnd == journalling->view_.window() ? "window"
                                                                   : "elsewhere");
      if (m->message >= WM_KEYFIRST && m->message <= WM_KEYLAST)
        line += " vk " + std::to_string(m->wParam);
      journalling->note(line + " at " + std::to_string(m->time));
    }
  }
  return CallNextHookEx(nullptr, code, removed, message);
}

LRESULT CALLBACK Win32Harness::noteClicked(int code, WPARAM sent, LPARAM message) {
  const auto* m = reinterpret_cast<const CWPSTRUCT*>(message);
  if (code == HC_ACTION && journalling && m->message == WM_COMMAND &&
      HIWORD(m->wParam) == BN_CLICKED && m->lParam != 0) {
    const std::optional<ui::Control> c =
        journalling->view_.controlOf(reinterpret_cast<HWND>(m->lParam));
    journalling->note(std::string("clicked ") + (c ? ui::spec(*c).name : "elsewhere"));
  }
  return CallNextHookEx(nullptr, code, sent, message);
}

void Win32Harness::input(const std::string& arguments, unsigned long messages) {
  note("sent: " + arguments);
  // Counted from what every step so far has sent, not from what has come:
  // a step made inside a handler (the platform's loop running the window's
  // input in the middle of it) may find the previous step's last message
  // still on its way, and must not take that one for its own.
  sent_ = std::max(sent_, view_.inputMessages()) + messages;
  // Sent whole before the window takes any of it, as a hand ends one step
  // before the next: taken while xdotool still runs, the first press of a
  // double click could start a handler whose own input moved the pointer
  // away before the second click was sent, which then landed there.
  EXPECT_TRUE(xdotoolWhileBusy(arguments)) << arguments;
  EXPECT_TRUE(pumpUntil([&] { return view_.inputMessages() >= sent_; }))
      << "the window did not take: " << arguments << "\n"
      << inputJournal();
}

::testing::AssertionResult Win32Harness::show() {
  view_.show();
  SetForegroundWindow(view_.window());
  if (!pumpUntil([&] { return GetForegroundWindow() == view_.window() && GetFocus() != nullptr; }))
    return ::testing::AssertionFailure() << "window not active";
  if (!giveKeyboardTo(view_.window()))
    return ::testing::AssertionFailure() << "the window did not get the keyboard";
  return ::testing::AssertionSuccess();
}

bool Win32Harness::shown(ui::Control c) const {
  return (GetWindowLongW(view_.handle(c), GWL_STYLE) & WS_VISIBLE) != 0;
}

std::optional<ui::Control> Win32Harness::focused() const {
  return view_.controlOf(GetFocus());
}

bool Win32Harness::wholeTextSelected(ui::Control edit) const {
  HWND h = view_.handle(edit);
  DWORD from = 0, to = 0;
  SendMessageW(h, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  const auto length = static_cast<DWORD>(GetWindowTextLengthW(h));
  return length > 0 && from == 0 && to == length;
}

std::string Win32Harness::cell(ui::Control grid, int column, int row) const {
  return ui::win32::narrow(view_.grid(grid).cell(column, row));
}

bool Win32Harness::looksPressed(ui::Control button) const {
  return (SendMessageW(view_.handle(button), BM_GETSTATE, 0, 0) & BST_PUSHED) != 0;
}

std::optional<ui::Rgb> Win32Harness::background(ui::Control c) const {
  return view_.background(c);
}

std::vector<ui::Control> Win32Harness::tabChain() const {
  // The chain Tab follows; that real Tab keys walk it over the shown
  // controls is the view's own test.
  return ui::tabOrder();
}

POINT Win32Harness::pointOf(std::optional<ui::Control> over) const {
  if (!over) {
    return bareSpot(view_.window());
  }
  return screenPoint(view_.handle(*over));
}

void Win32Harness::press(ui::MouseButton button, std::optional<ui::Control> over) {
  input(moveTo(pointOf(over)) + " mousedown " + buttonNumber(button), 1);
  if (button == ui::MouseButton::Left) leftPressedOn_ = over;
}

void Win32Harness::release(ui::MouseButton button, std::optional<ui::Control> over) {
  // A left press dragged off a push button: the pointer goes there first,
  // and a pixel on while the button has not seen it leave, since under load
  // Wine may drop a motion (as a user's hand would move on), then the
  // release comes where the pointer is.
  const std::optional<ui::Control> from =
      button == ui::MouseButton::Left ? std::exchange(leftPressedOn_, std::nullopt) : std::nullopt;
  const POINT to = pointOf(over);
  if (from && from != over && looksPressed(*from)) {
    note("sent: moves toward the release's place until the press's button lets go");
    EXPECT_TRUE(moveUntil(to, [&] { return !looksPressed(*from); }));
  }
  input(moveTo(to) + " mouseup " + buttonNumber(button), 1);
}

void Win32Harness::doubleClick(ui::Control over) {
  // Down, up, the second down as a double click, up. Two single clicks
  // on the logo do nothing, so a try the platform took that way is made
  // again.
  const PatientDoubleClicks patient;
  for (int tried = 0; tried < PatientDoubleClicks::kTries && patient.doublesTaken() == 0; ++tried)
    input(moveTo(pointOf(over)) + " click --repeat 2 --delay 60 1", 4);
}

void Win32Harness::type(ui::Control edit, const std::string& text) {
  HWND h = view_.handle(edit);
  SetFocus(h);
  SendMessageW(h, EM_SETSEL, 0, -1);
  const unsigned long before = view_.inputMessages();
  // Typing replaces the selection; an empty text deletes it.
  const std::string keys =
      text.empty() ? std::string("key Delete") : "type --delay 5 -- " + shellQuoted(text);
  note("sent: " + keys);
  EXPECT_TRUE(xdotool(keys));
  // Done once the edit holds the text and every key struck is up again: a
  // release still on its way would count as the next step's input.
  std::vector<int> struck{VK_SHIFT, VK_DELETE};
  for (wchar_t c : ui::win32::widen(text)) struck.push_back(LOBYTE(VkKeyScanW(c)));
  EXPECT_TRUE(pumpUntil([&] {
    return view_.inputMessages() > before && ui::win32::windowText(h) == text &&
           std::all_of(struck.begin(), struck.end(), [](int vk) { return GetKeyState(vk) >= 0; });
  })) << "typed "
      << text << ", the edit holds " << ui::win32::windowText(h);
}

void Win32Harness::key(ui::Control focusOn, ui::ActivationKey key) {
  SetFocus(view_.handle(focusOn));
  input(key == ui::ActivationKey::Space ? "key space" : "key Return", 2);
}

void Win32Harness::changeLocale(const std::string& separator) {
  separatorChanged_ = true;
  EXPECT_TRUE(
      SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, ui::win32::widen(separator).c_str()));
  // As the system tells every top-level window.
  SendMessageW(view_.window(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"intl"));
}

// The platform's close command, as the close box and Alt+F4 give it.
void Win32Harness::requestClose() {
  SendMessageW(view_.window(), WM_SYSCOMMAND, SC_CLOSE, 0);
}

void Win32Harness::requestCloseLater() {
  PostMessageW(view_.window(), WM_SYSCOMMAND, SC_CLOSE, 0);
}

bool Win32Harness::quitRequested() {
  // A quit request is posted at once by the handler that ends the program.
  MSG quit;
  const bool posted = PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
  return quitPosted() || posted;
}

}  // namespace wintest

// The program on a real X display (a private Xvfb), against the stand-in
// editor, worked by the X server's mouse and keyboard (xdotool): the
// window's close, as a window manager sends it, in the middle of a long run
// stops the run after the item in hand and ends the program, cleanly; in a
// call that hangs it ends the program at once.

#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest/QTest>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/Harness.h"
#include "tests/e2e/PrivateDisplay.h"
#include "tests/runs/WholeCopies.h"
#include "ui/Controls.h"

namespace e2e {
namespace {

constexpr int kPatienceMs = 20000;
// How soon the program must be gone once its window is closed: two
// seconds, as on Windows. Its end itself (the process torn down, the display
// let go) took over a second on a machine with every core busy.
constexpr qint64 kPromptMs = 2000;

// A process's line of /proc/PID/stat past its name (which is in parentheses
// and may hold spaces): its state first; empty once it is gone.
std::string statPastName(qint64 pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return {};
  const std::size_t name = line.rfind(')');
  return name == std::string::npos || name + 2 >= line.size() ? std::string()
                                                              : line.substr(name + 2);
}

// The processor time a process has used, in clock ticks; -1 once it is gone.
long long processorTicks(qint64 pid) {
  const std::string stat = statPastName(pid);
  if (stat.empty()) return -1;
  // utime and stime are the 12th and 13th fields past the name.
  std::istringstream rest(stat);
  std::string field;
  long long user = 0, system = 0;
  for (int i = 1; i <= 13 && rest >> field; ++i) {
    if (i == 12) user = std::stoll(field);
    if (i == 13) system = std::stoll(field);
  }
  return user + system;
}

// What the kernel says a process is doing: "stopped", "running", ...; what
// a lost close must say of the editor, which the test keeps stopped.
std::string processState(qint64 pid) {
  const std::string stat = statPastName(pid);
  if (stat.empty()) return "gone";
  switch (stat[0]) {
    case 'T':
      return "stopped";
    case 'R':
      return "running";
    case 'S':
    case 'D':
      return "waiting";
    case 'Z':
      return "ended";
    default:
      return "in state " + stat.substr(0, 1);
  }
}

// Every thread's stack of a process that should have ended, for a failure
// that must say where it waits; what gdb says when it cannot tell.
std::string stacksOf(qint64 pid) {
  QProcess gdb;
  gdb.start(QStringLiteral("gdb"),
            {QStringLiteral("-batch"), QStringLiteral("-p"), QString::number(pid),
             QStringLiteral("-ex"), QStringLiteral("thread apply all bt")});
  if (!gdb.waitForFinished(kPatienceMs)) return "(gdb did not answer)";
  return (gdb.readAllStandardOutput() + gdb.readAllStandardError()).toStdString();
}

// Waits until the program uses no processor for a while: its window up and
// painted, it only waits on the editor, so that what it still had to do
// after its first show (a second or more on a busy machine) is not counted
// against the close.
bool settles(qint64 pid) {
  long long last = processorTicks(pid);
  int still = 0;
  for (int waited = 0; waited < kPatienceMs && still < 5; waited += 50) {
    QTest::qWait(50);
    const long long now = processorTicks(pid);
    if (now < 0) return false;
    still = now == last ? still + 1 : 0;
    last = now;
  }
  return still >= 5;
}

class CloseDuringARun : public ::testing::Test {
 protected:
  ::testing::AssertionResult xdotool(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display.name()));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(kPatienceMs) || p.exitCode() != 0)
      return ::testing::AssertionFailure() << "xdotool " << args.join(' ').toStdString()
                                           << " failed: " << p.readAllStandardError().toStdString();
    return ::testing::AssertionSuccess();
  }

  // A left click on a control of the program's window.
  ::testing::AssertionResult click(ui::Control c) {
    const ui::ControlSpec& s = ui::spec(c);
    const auto [x, y] = display.onScreen(window, s.left + s.width / 2, s.top + s.height / 2);
    return xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y),
                    QStringLiteral("click"), QStringLiteral("1")});
  }

  // The edit's whole text typed anew, from the keyboard.
  ::testing::AssertionResult typeInto(ui::Control edit, const QString& text) {
    if (auto clicked = click(edit); !clicked) return clicked;
    return xdotool({QStringLiteral("key"), QStringLiteral("--window"), QString::number(window),
                    QStringLiteral("End"), QStringLiteral("shift+Home"),
                    QStringLiteral("BackSpace"), QStringLiteral("type"), QStringLiteral("--delay"),
                    QStringLiteral("5"), text});
  }

  // The program started against `editor`, its window found and its
  // start-up snapshot through.
  // `snapshotComes`: whether to wait for start-up's snapshot (not when the
  // editor was stopped before the program started).
  ::testing::AssertionResult startProgram(QProcess& program, const EditorProcess& editor,
                                          bool snapshotComes = true) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(editor.dir().path()));
    env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display.name()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Under the leak checker: the session bus library's own buffer is not ours.
    env.insert(QStringLiteral("LSAN_OPTIONS"),
               QStringLiteral("suppressions=" SYSTEM_LEAKS_FILE ":print_suppressions=0"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(ZIMBREL_PATH), {});
    if (!program.waitForStarted(kPatienceMs))
      return ::testing::AssertionFailure() << program.errorString().toStdString();
    window = 0;
    for (int waited = 0; waited < kPatienceMs && !window; waited += 20) {
      QTest::qWait(20);
      window = display.find("Zimbrel (version 2)");
    }
    if (window == 0) return ::testing::AssertionFailure() << "no window";
    // Start-up's snapshot has reached the editor's last kind of object.
    for (int waited = 0; waited < kPatienceMs && snapshotComes; waited += 20) {
      const auto calls = editor.calls();
      if (!calls.empty() && calls.back().rfind("JedApp.GetSelectedLT", 0) == 0) break;
      QTest::qWait(20);
    }
    return xdotool(
        {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)});
  }

  static std::size_t copiesMade(const EditorProcess& editor) {
    const std::vector<std::string> calls = editor.calls();
    return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [](const auto& l) {
      return l.rfind("JedLevel.AddSector", 0) == 0;
    }));
  }

  PrivateDisplay display;
  unsigned long window = 0;
};

// The close as the window's own: with nothing running, and in the middle of
// a run of far more copies than it can make before the close.
struct CloseCase {
  const char* name;
  int copies;  // 0: no run
  // The editor stopped (SIGSTOP) once REFRESH was pressed: a call that
  // never returns.
  bool editorHangs = false;
  // The editor stopped before the program starts: its handshake never
  // comes, and the window is shown while start-up waits for it.
  bool startUpHangs = false;
};

const CloseCase kCloseCases[] = {
    {"Idle", 0},
    {"DuringALongRun", 5000},
    {"DuringAHungCall", 0, true},
    {"DuringAHungStartUp", 0, false, true},
};

TEST_F(CloseDuringARun, EndsTheProgramAtOnce) {
  for (const CloseCase& c : kCloseCases) {
    SCOPED_TRACE(c.name);
    EditorProcess editor(loadLevel("three-rooms.json"));
    ASSERT_TRUE(editor.start());
    if (c.startUpHangs) {
      ASSERT_EQ(::kill(static_cast<pid_t>(editor.pid()), SIGSTOP), 0);
    }
    QProcess program;
    ASSERT_TRUE(startProgram(program, editor, /*snapshotComes=*/!c.startUpHangs));
    if (c.copies > 0) {
      ASSERT_TRUE(typeInto(ui::Control::N1Box, QString::number(c.copies)));
      ASSERT_TRUE(typeInto(ui::Control::XC1, QStringLiteral("64")));
      ASSERT_TRUE(click(ui::Control::RepButton));
      for (int waited = 0; waited < kPatienceMs && copiesMade(editor) < 20; waited += 20)
        QTest::qWait(20);
      ASSERT_GE(copiesMade(editor), 20u) << "the run did not start";
    }

    if (c.editorHangs) {
      ASSERT_EQ(::kill(static_cast<pid_t>(editor.pid()), SIGSTOP), 0);
      ASSERT_TRUE(click(ui::Control::RefreshButton));
      // Long enough for the call to be on its way and the tool waiting.
      QTest::qWait(300);
    }
    if (c.editorHangs || c.startUpHangs) {
      ASSERT_TRUE(settles(program.processId())) << "the program never came to wait on the editor";
      ASSERT_EQ(processState(editor.pid()), "stopped") << "something let the editor go on";
    }
    QElapsedTimer sinceClose;
    sinceClose.start();
    display.requestClose(window);
    const bool ended = program.waitForFinished(static_cast<int>(kPromptMs));
    const qint64 took = sinceClose.elapsed();
    // Past the bound: late, or never (the close lost)? The editor stays as
    // it was meanwhile, so an end now is still the close's.
    const bool endedLate = !ended && program.waitForFinished(kPatienceMs);
    const qint64 tookLate = sinceClose.elapsed();
    // Where it waits, taken while the editor is still as it was.
    const std::string stacks = ended || endedLate ? "" : stacksOf(program.processId());
    const std::string editorWas = processState(editor.pid());
    if (c.editorHangs || c.startUpHangs) ::kill(static_cast<pid_t>(editor.pid()), SIGCONT);
    if (!ended && !endedLate) {
      program.kill();
      program.waitForFinished(kPatienceMs);
    }
    ASSERT_FALSE(endedLate) << "ended " << tookLate
                            << " ms after the close: late, the close was taken";
    ASSERT_TRUE(ended) << "still running " << tookLate << " ms after the close, "
                       << copiesMade(editor) << " sectors made, the editor " << editorWas
                       << ": the close was lost; it waited here:\n"
                       << stacks;
    EXPECT_LE(took, kPromptMs);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    if (c.startUpHangs) {
      EXPECT_TRUE(editor.calls().empty()) << "start-up reached the editor";
    }
    // Ended in the middle of the run: two sectors a copy.
    if (c.copies > 0) {
      EXPECT_LT(copiesMade(editor), static_cast<std::size_t>(2 * (c.copies - 1)));
    }
  }
}

// A ring closed part way, at a few moments, once after clicks that the run
// holds back: the run stops after the item in hand, the program ends, and
// the level the editor saves holds whole copies only. The editor answers
// here in microseconds, so the ring has far more copies than the 40 that
// take a minute through the platform's COM.
TEST_F(CloseDuringARun, ARingClosedPartWayLeavesOnlyWholeCopies) {
  struct Moment {
    const char* name;
    std::size_t sectorsStarted;  // closed once the editor was asked for this many
    bool clicksFirst;            // REFRESH and a type button clicked first
  };
  constexpr int kCopies = 5000;
  const Moment moments[] = {{"the first sector", 1, false},
                            {"a hundred copies in", 200, false},
                            {"after clicks", 400, true},
                            {"a thousand copies in", 2000, false},
                            {"late, after clicks", 3000, true}};
  for (const Moment& m : moments) {
    SCOPED_TRACE(m.name);
    const nlohmann::json input = loadLevel("three-rooms.json");
    EditorProcess editor(input);
    ASSERT_TRUE(editor.start());
    QProcess program;
    ASSERT_TRUE(startProgram(program, editor));
    ASSERT_TRUE(click(ui::Control::ArcButton));
    ASSERT_TRUE(typeInto(ui::Control::N1Box, QString::number(kCopies)));
    ASSERT_TRUE(typeInto(ui::Control::XC1, QStringLiteral("512")));
    ASSERT_TRUE(click(ui::Control::RepButton));
    // Thousands of sectors in: on a loaded machine that takes a while.
    QElapsedTimer sinceCreate;
    sinceCreate.start();
    while (sinceCreate.elapsed() < 6 * kPatienceMs && copiesMade(editor) < m.sectorsStarted)
      QTest::qWait(1);
    ASSERT_GE(copiesMade(editor), m.sectorsStarted) << "the run did not get there";
    if (m.clicksFirst) {
      ASSERT_TRUE(click(ui::Control::RefreshButton));
      ASSERT_TRUE(click(ui::Control::GridButton));
    }
    QElapsedTimer sinceClose;
    sinceClose.start();
    display.requestClose(window);
    const bool ended = program.waitForFinished(static_cast<int>(kPromptMs));
    const qint64 took = sinceClose.elapsed();
    if (!ended) {
      program.kill();
      program.waitForFinished(kPatienceMs);
    }
    ASSERT_TRUE(ended) << "still running " << took << " ms after the close";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    nlohmann::json saved;
    ASSERT_TRUE(editor.stop(saved));
    std::size_t copies = 0;
    EXPECT_TRUE(runs::holdsOnlyWholeCopies(input, saved, copies));
    EXPECT_GE(copies, m.sectorsStarted);
    EXPECT_LT(copies, 2u * (kCopies - 1)) << "the run was not stopped";
  }
}

}  // namespace
}  // namespace e2e

// The editor is a program of its own and may close, crash or refuse a call
// at any moment. Whatever call it goes away at, the tool shows one error
// report with the transport's reason, stays open, and neither crashes nor
// hangs; an error the editor raises reaches the report unchanged but for the
// closing full stop. Nothing started here outlives its test.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/Harness.h"

namespace e2e {
namespace {

// Rooms 0 and 1 selected and adjoined to each other, thing 0 and light 0
// selected: every copier and the adjoin step run at each position.
constexpr const char* kLevel = "three-rooms.json";

// Three copies from 45 to 180 degrees: the start angle above 0 adds the copy
// at the start angle itself, so both branches of the circular schedule run.
const std::vector<FieldText> kCircularFields = {{&Window::N1Box, "3"},   {&Window::XC1, "50"},
                                                {&Window::YC1, "-20.5"}, {&Window::ZC1, "2"},
                                                {&Window::SABox, "45"},  {&Window::EABox, "180"}};

// What the report says when the editor is gone: the transport's reason, and
// the full stop of the report (the reason ends in a letter).
constexpr const char* kLostEditor = "the editor closed the connection.";
// jedsim's exit code for --exit-at.
constexpr int kExitAtCode = 3;
// Far above what one iteration takes (a fraction of a second); only a hang
// gets near it.
constexpr std::chrono::seconds kIterationBound{15};

// The parent of a process by /proc/<pid>/stat, or nothing when it is gone.
std::optional<pid_t> parentOf(const std::filesystem::path& procDir) {
  std::ifstream in(procDir / "stat");
  std::string stat;
  if (!std::getline(in, stat)) return std::nullopt;
  // "pid (comm) state ppid ...": comm may hold spaces and parentheses.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(stat.substr(close + 1));
  char state = 0;
  pid_t ppid = 0;
  if (!(rest >> state >> ppid)) return std::nullopt;
  return ppid;
}

// Processes whose parent is this one, zombies included.
std::vector<pid_t> childProcesses() {
  std::vector<pid_t> children;
  const pid_t self = ::getpid();
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() ||
        !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    if (parentOf(entry.path()) == self) children.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return children;
}

// Only a process that is still our child: an id that ended may be reused.
void killOwnChild(qint64 pid) {
  if (pid <= 0) return;
  if (parentOf(std::filesystem::path("/proc") / std::to_string(pid)) == ::getpid())
    ::kill(static_cast<pid_t>(pid), SIGKILL);
}

// Bounds one iteration. Past the bound it kills the editor (our own child,
// by its id), which ends any wait for a reply; if the tool is stuck anyway
// it removes the runtime directory and ends the test program, so even a
// hang leaves nothing behind.
class HangGuard {
 public:
  HangGuard(qint64 editorPid, std::string runtimeDir, std::string what)
      : thread_([this, editorPid, dir = std::move(runtimeDir), what = std::move(what)] {
          std::unique_lock lock(mu_);
          if (cv_.wait_for(lock, kIterationBound, [this] { return done_; })) return;
          fired_ = true;
          std::fprintf(stderr, "%s: no end within %lld s; killing the editor\n", what.c_str(),
                       static_cast<long long>(kIterationBound.count()));
          killOwnChild(editorPid);
          if (cv_.wait_for(lock, std::chrono::seconds(5), [this] { return done_; })) return;
          std::fprintf(stderr, "%s: the tool hangs\n", what.c_str());
          std::error_code ec;
          std::filesystem::remove_all(dir, ec);
          std::_Exit(1);
        }) {}
  ~HangGuard() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;

  bool fired() const { return fired_; }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::atomic<bool> fired_{false};
  std::thread thread_;
};

// "JedApp.NMultiSelected(0) -> 2" without " -> 2": the call as sent.
std::string callPart(const std::string& line) {
  const auto arrow = line.rfind(" -> ");
  return arrow == std::string::npos ? line : line.substr(0, arrow);
}

// "JedLevel.GetSector(1) -> object" gives "JedLevel.GetSector".
std::string memberOf(const std::string& line) {
  const auto end = line.find_first_of("( ");
  return line.substr(0, end);
}

std::optional<std::int32_t> intResult(const std::string& line) {
  const auto arrow = line.rfind(" -> ");
  if (arrow == std::string::npos) return std::nullopt;
  try {
    return std::stoi(line.substr(arrow + 4));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// One whole run, made once per test program: every call the editor receives
// from start-up to "DONE", in order.
struct FullRun {
  std::vector<std::string> calls;
  std::size_t startupCalls = 0;  // Version and the first snapshot
};

::testing::AssertionResult recordFullRun(FullRun& run) {
  EditorProcess editor(loadLevel(kLevel));
  if (auto started = editor.start(); !started) return started;
  {
    Session session;
    if (auto opened = session.open(); !opened) return opened;
    run.startupCalls = editor.calls().size();
    enterParameters(session, ArrayKind::Circular, kCircularFields);
    if (::testing::Test::HasFatalFailure())
      return ::testing::AssertionFailure() << "the fields cannot be typed";
    session.click(session.form().RepButton);
    if (!session.dialogs().boxes.empty())
      return ::testing::AssertionFailure() << "box shown: " << session.dialogs().boxes.front().text;
    if (session.form().RepButton->text() != QLatin1String("DONE"))
      return ::testing::AssertionFailure() << "the run did not finish";
    session.close();
  }
  nlohmann::json saved;
  if (auto stopped = editor.stop(saved); !stopped) return stopped;
  run.calls = editor.calls();
  return ::testing::AssertionSuccess();
}

const FullRun& fullRun() {
  static const FullRun run = [] {
    FullRun r;
    const auto recorded = recordFullRun(r);
    if (!recorded) {
      ADD_FAILURE() << "the whole run cannot be recorded: " << recorded.message();
      r = FullRun{};
    }
    return r;
  }();
  return run;
}

// What the window shows after a snapshot that stopped at a call: the counts
// were set to 0 first, so each kind not yet counted counts 0; a label shows
// its kind's count once that kind's grid is filled and keeps what it showed
// before until then; the adjoin pairs found so far stay.
struct SnapshotView {
  std::int32_t counts[3] = {0, 0, 0};
  std::string labels[3] = {"0 SECTORS", "0 THINGS", "0 LIGHTS"};  // the start texts
  std::int32_t pairs = 0;
};

constexpr const char* kKindNames[3] = {"SECTOR", "THING", "LIGHT"};

std::string countLabel(std::int32_t n, const char* singular) {
  return std::to_string(n) + " " + singular + (n == 1 ? "" : "S");
}

// `before` as the window showed it, then a snapshot whose first calls are
// calls[from, stop) and whose call at `stop` failed.
SnapshotView snapshotUntil(SnapshotView before, const std::vector<std::string>& calls,
                           std::size_t from, std::size_t stop) {
  static const char* const kGridMember[3] = {"JedApp.GetSelectedSC", "JedApp.GetSelectedTH",
                                             "JedApp.GetSelectedLT"};
  static const char* const kCountCall[3] = {"JedApp.NMultiSelected(0)", "JedApp.NMultiSelected(3)",
                                            "JedApp.NMultiSelected(5)"};
  SnapshotView s = std::move(before);
  std::fill(std::begin(s.counts), std::end(s.counts), 0);
  s.pairs = 0;
  int kind = -1;
  std::int32_t gridLeft = 0;
  for (std::size_t i = from; i < stop; ++i) {
    const std::string& line = calls[i];
    for (int k = 0; k < 3; ++k) {
      if (callPart(line) == kCountCall[k]) {
        kind = k;
        s.counts[k] = intResult(line).value_or(-1);
        gridLeft = s.counts[k];
        if (gridLeft == 0) s.labels[k] = countLabel(0, kKindNames[k]);
      }
    }
    if (kind >= 0 && gridLeft > 0 && memberOf(line) == kGridMember[kind] && --gridLeft == 0)
      s.labels[kind] = countLabel(s.counts[kind], kKindNames[kind]);
    if (memberOf(line) == "JedApp.FindSelectedSC" && intResult(line).value_or(-1) >= 0) ++s.pairs;
  }
  return s;
}

SnapshotView shownBy(Window& form, const engine::SharedState& state) {
  SnapshotView s;
  s.counts[0] = state.NumSC;
  s.counts[1] = state.NumTH;
  s.counts[2] = state.NumLT;
  s.labels[0] = form.SectorText->text().toStdString();
  s.labels[1] = form.ThingText->text().toStdString();
  s.labels[2] = form.LightText->text().toStdString();
  s.pairs = form.adjoinPairCount();
  return s;
}

void expectSnapshot(Window& form, const engine::SharedState& state, const SnapshotView& expected) {
  const SnapshotView shown = shownBy(form, state);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(kKindNames[k]);
    EXPECT_EQ(shown.counts[k], expected.counts[k]);
    EXPECT_EQ(shown.labels[k], expected.labels[k]);
  }
  EXPECT_EQ(shown.pairs, expected.pairs);
}

void expectReports(const RecordingDialogs& dialogs, const std::vector<std::string>& texts) {
  ASSERT_EQ(dialogs.boxes.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_TRUE(dialogs.boxes[i].errorReport)
        << "box " << i << " is a plain message: " << dialogs.boxes[i].text;
    EXPECT_EQ(dialogs.boxes[i].text, texts[i]) << "box " << i;
  }
}

// The editor exits on receiving call `n`: where in the run that falls
// decides what the tool must show.
void sweepOne(const FullRun& run, long n) {
  const std::size_t at = static_cast<std::size_t>(n);
  SCOPED_TRACE("the editor exits at call " + std::to_string(n) + ": " + run.calls[at - 1]);
  std::string runtimeDir;
  {
    EditorProcess editor(loadLevel(kLevel));
    runtimeDir = editor.dir().path();
    ASSERT_TRUE(editor.start({QStringLiteral("--exit-at"), QString::number(n)}));
    {
      HangGuard guard(editor.pid(), runtimeDir, "call " + std::to_string(n));
      Session session;
      Window& form = session.form();
      session.create();
      if (n == 1) {
        // Version unanswered: the reason, then the program ends as for a
        // too old editor; the window is never shown.
        expectReports(session.dialogs(), {kLostEditor});
        EXPECT_TRUE(form.ending());
        EXPECT_TRUE(loopEndsAfter([] {}));
      } else if (at <= run.startupCalls) {
        // The first snapshot stopped: one report, the window stays and
        // shows the snapshot as far as it got.
        expectReports(session.dialogs(), {kLostEditor});
        EXPECT_FALSE(form.ending());
        const SnapshotView first = snapshotUntil({}, run.calls, 1, at - 1);
        expectSnapshot(form, session.state(), first);
        ASSERT_TRUE(session.show());
        EXPECT_EQ(form.RepButton->text().toStdString(), "CREATE");
        // Still usable: the next command fails on its own, once.
        session.click(form.RefreshButton);
        expectReports(session.dialogs(), {kLostEditor, kLostEditor});
        expectSnapshot(form, session.state(), snapshotUntil(first, run.calls, 0, 0));
        EXPECT_FALSE(form.ending());
      } else {
        ASSERT_TRUE(session.show());
        ASSERT_TRUE(session.dialogs().boxes.empty()) << session.dialogs().boxes.front().text;
        enterParameters(session, ArrayKind::Circular, kCircularFields);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        session.click(form.RepButton);
        expectReports(session.dialogs(), {kLostEditor});
        EXPECT_EQ(form.RepButton->text().toStdString(), "WAIT");
        EXPECT_TRUE(form.PBar->isVisible());
        EXPECT_FALSE(form.ending());
        // "WAIT" no longer reacts: no second report, no second run.
        session.click(form.RepButton);
        EXPECT_EQ(session.dialogs().boxes.size(), 1u);
        EXPECT_EQ(form.RepButton->text().toStdString(), "WAIT");
      }
      session.close();
      EXPECT_FALSE(guard.fired());
    }
    ASSERT_TRUE(editor.waitForExit(kExitAtCode));
    // The same calls as the whole run up to n, so the fault hit the member
    // it was aimed at.
    const std::vector<std::string> calls = editor.calls();
    ASSERT_EQ(calls.size(), at);
    for (std::size_t i = 0; i + 1 < at; ++i) ASSERT_EQ(calls[i], run.calls[i]) << "call " << i + 1;
    EXPECT_EQ(calls.back(), callPart(run.calls[at - 1]) +
                                " !! jedsim: exiting on request at call " + std::to_string(n));
  }
  EXPECT_FALSE(std::filesystem::exists(runtimeDir)) << runtimeDir;
  EXPECT_EQ(childProcesses(), std::vector<pid_t>{});
}

// The sweep in shards that CTest runs side by side; each takes every
// kShards-th call, so each spans the whole run.
constexpr int kShards = 4;
// Below this many calls every call is swept; above it, a stride that keeps
// the first and last calls and the first call of every member.
constexpr std::size_t kSweepEveryCallUpTo = 400;

std::vector<long> sweptCalls(const FullRun& run) {
  const std::size_t total = run.calls.size();
  std::vector<long> all;
  if (total <= kSweepEveryCallUpTo) {
    for (std::size_t n = 1; n <= total; ++n) all.push_back(static_cast<long>(n));
    return all;
  }
  std::set<long> chosen = {1, static_cast<long>(run.startupCalls),
                           static_cast<long>(run.startupCalls + 1), static_cast<long>(total)};
  std::set<std::string> seen;
  const std::size_t stride = total / kSweepEveryCallUpTo + 1;
  for (std::size_t i = 0; i < total; ++i) {
    if (seen.insert(memberOf(run.calls[i])).second || i % stride == 0)
      chosen.insert(static_cast<long>(i + 1));
  }
  return {chosen.begin(), chosen.end()};
}

class FaultSweepTest : public ::testing::TestWithParam<int> {};

TEST_P(FaultSweepTest, EditorExitingAtAnyCallGivesOneReport) {
  const FullRun& run = fullRun();
  ASSERT_FALSE(run.calls.empty());
  const std::vector<long> swept = sweptCalls(run);
  for (std::size_t i = static_cast<std::size_t>(GetParam()); i < swept.size(); i += kShards) {
    sweepOne(run, swept[i]);
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, FaultSweepTest, ::testing::Range(0, kShards));

// What the sweep stands on: the run reaches every member the copiers use,
// the extra copy at the start angle included.
TEST(FaultSweepRunTest, TheRecordedRunReachesEveryCopier) {
  const FullRun& run = fullRun();
  ASSERT_FALSE(run.calls.empty());
  std::set<std::string> members;
  for (std::size_t i = run.startupCalls; i < run.calls.size(); ++i)
    members.insert(memberOf(run.calls[i]));
  for (const char* expected :
       {"JedLevel.AddSector", "JedLevel.AddThing", "JedLevel.AddLight", "JedApp.SendKey"}) {
    EXPECT_TRUE(members.count(expected)) << expected << " never called in the run";
  }
  std::printf("the run: %zu calls at start-up, %zu in all, %zu members; %zu swept\n",
              run.startupCalls, run.calls.size(), members.size(), sweptCalls(run).size());
}

// Past the last call the fault never fires: the run ends as usual. This is
// what the sweep is measured against.
TEST(FaultSweepRunTest, ExitPastTheLastCallLeavesTheRunWhole) {
  const FullRun& run = fullRun();
  ASSERT_FALSE(run.calls.empty());
  EditorProcess editor(loadLevel(kLevel));
  ASSERT_TRUE(editor.start({QStringLiteral("--exit-at"), QString::number(run.calls.size() + 1)}));
  {
    Session session;
    ASSERT_TRUE(session.open());
    enterParameters(session, ArrayKind::Circular, kCircularFields);
    ASSERT_FALSE(HasFatalFailure());
    session.click(session.form().RepButton);
    EXPECT_TRUE(session.dialogs().boxes.empty());
    EXPECT_EQ(session.form().RepButton->text().toStdString(), "DONE");
    session.close();
  }
  nlohmann::json saved;
  ASSERT_TRUE(editor.stop(saved));
  EXPECT_EQ(editor.calls(), run.calls);
}

// ---- The editor gone after start-up ----------------------------------

// What the user does first once the editor has died.
enum class FirstAction { Refresh, ClearSC, ClearTH, ClearLT, ClearAll, Create };

struct LostEditorCase {
  const char* name;
  FirstAction action;
  bool snapshotReached;  // the handler's first call is the snapshot's
  const char* captionAfter;
};

void PrintTo(const LostEditorCase& c, std::ostream* os) {
  *os << c.name;
}

class LostEditorTest : public ::testing::TestWithParam<LostEditorCase> {};

void act(Session& session, FirstAction action) {
  Window& form = session.form();
  switch (action) {
    case FirstAction::Refresh:
      session.click(form.RefreshButton);
      return;
    case FirstAction::ClearSC:
      session.click(form.ClearSCMultiButton);
      return;
    case FirstAction::ClearTH:
      session.click(form.ClearTHMultiButton);
      return;
    case FirstAction::ClearLT:
      session.click(form.ClearLTMultiButton);
      return;
    case FirstAction::ClearAll:
      session.click(form.ClearAllButton);
      return;
    case FirstAction::Create:
      enterParameters(session, ArrayKind::Circular, kCircularFields);
      if (::testing::Test::HasFatalFailure()) return;
      session.click(form.RepButton);
      return;
  }
}

TEST_P(LostEditorTest, EachCommandReportsOnceAndTheWindowStays) {
  const LostEditorCase& c = GetParam();
  std::string runtimeDir;
  {
    EditorProcess editor(loadLevel(kLevel));
    runtimeDir = editor.dir().path();
    ASSERT_TRUE(editor.start());
    Session session;
    ASSERT_TRUE(session.open());
    Window& form = session.form();
    const SnapshotView started = shownBy(form, session.state());
    ASSERT_EQ(started.counts[0], 2);
    const std::size_t startupCalls = editor.calls().size();

    ASSERT_TRUE(editor.kill());
    {
      HangGuard guard(0, runtimeDir, c.name);
      act(session, c.action);
      ASSERT_FALSE(HasFatalFailure());
      expectReports(session.dialogs(), {kLostEditor});
      // A clear fails before its snapshot: nothing changes. A snapshot fails
      // at its first call: all counts 0, the labels as they were.
      expectSnapshot(form, session.state(),
                     c.snapshotReached ? snapshotUntil(started, {}, 0, 0) : started);
      EXPECT_EQ(form.RepButton->text().toStdString(), c.captionAfter);
      EXPECT_FALSE(form.ending());

      // The next command fails on its own, once, and the window still works.
      session.click(form.RefreshButton);
      expectReports(session.dialogs(), {kLostEditor, kLostEditor});
      expectSnapshot(form, session.state(), snapshotUntil(started, {}, 0, 0));
      session.click(form.RepButton);
      if (std::string(c.captionAfter) == "CREATE") {
        // The failed snapshot counted nothing, so the checks stop the run.
        ASSERT_EQ(session.dialogs().boxes.size(), 3u);
        EXPECT_FALSE(session.dialogs().boxes[2].errorReport);
        EXPECT_EQ(session.dialogs().boxes[2].text, "NOTHING HAS BEEN MULTISELECTED");
      } else {
        EXPECT_EQ(session.dialogs().boxes.size(), 2u);
      }
      EXPECT_EQ(form.RepButton->text().toStdString(), c.captionAfter);
      EXPECT_FALSE(form.ending());
      session.close();
      EXPECT_FALSE(guard.fired());
    }
    EXPECT_EQ(editor.calls().size(), startupCalls);
  }
  EXPECT_FALSE(std::filesystem::exists(runtimeDir)) << runtimeDir;
  EXPECT_EQ(childProcesses(), std::vector<pid_t>{});
}

// clang-format off
const std::vector<LostEditorCase> kLostEditorCases = {
    {"Refresh", FirstAction::Refresh, true, "CREATE"},
    {"ClearSectors", FirstAction::ClearSC, false, "CREATE"},
    {"ClearThings", FirstAction::ClearTH, false, "CREATE"},
    {"ClearLights", FirstAction::ClearLT, false, "CREATE"},
    {"ClearAll", FirstAction::ClearAll, false, "CREATE"},
    {"Create", FirstAction::Create, false, "WAIT"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Commands, LostEditorTest, ::testing::ValuesIn(kLostEditorCases),
                         [](const ::testing::TestParamInfo<LostEditorCase>& param) {
                           return std::string(param.param.name);
                         });

// ---- Start-up while the editor goes away -------------------------------

struct GoneCase {
  const char* name;
  bool crash;  // SIGKILL leaves the socket file; SIGTERM unregisters
};

void PrintTo(const GoneCase& c, std::ostream* os) {
  *os << c.name;
}

class StartUpWithoutEditorTest : public ::testing::TestWithParam<GoneCase> {};

TEST_P(StartUpWithoutEditorTest, TellsTheUserOnceAndEnds) {
  const GoneCase& c = GetParam();
  std::string runtimeDir;
  {
    EditorProcess editor(loadLevel(kLevel));
    runtimeDir = editor.dir().path();
    ASSERT_TRUE(editor.start());
    if (c.crash) {
      ASSERT_TRUE(editor.kill());
      ASSERT_TRUE(std::filesystem::exists(editor.dir().socketPath()))
          << "no stale registration to test";
    } else {
      nlohmann::json saved;
      ASSERT_TRUE(editor.stop(saved));
      ASSERT_FALSE(std::filesystem::exists(editor.dir().socketPath()));
    }
    {
      HangGuard guard(0, runtimeDir, c.name);
      Session session;
      session.create();
      ASSERT_EQ(session.dialogs().boxes.size(), 1u);
      EXPECT_FALSE(session.dialogs().boxes[0].errorReport);
      EXPECT_EQ(session.dialogs().boxes[0].text, "START JED (v8.5+) BEFORE USE");
      EXPECT_TRUE(session.form().ending());
      EXPECT_FALSE(session.state().HostApp.valid());
      EXPECT_FALSE(session.form().isVisible());
      // The program ends as soon as its loop runs.
      EXPECT_TRUE(loopEndsAfter([] {}));
      EXPECT_EQ(session.dialogs().boxes.size(), 1u);
      session.close();
      EXPECT_FALSE(guard.fired());
    }
    EXPECT_EQ(editor.calls().size(), 0u);
  }
  EXPECT_FALSE(std::filesystem::exists(runtimeDir)) << runtimeDir;
  EXPECT_EQ(childProcesses(), std::vector<pid_t>{});
}

INSTANTIATE_TEST_SUITE_P(Gone, StartUpWithoutEditorTest,
                         ::testing::Values(GoneCase{"CrashedLeavingItsSocket", true},
                                           GoneCase{"StoppedAndUnregistered", false}),
                         [](const ::testing::TestParamInfo<GoneCase>& param) {
                           return std::string(param.param.name);
                         });

// ---- An error raised by the editor -------------------------------------

struct EditorErrorCase {
  const char* name;
  // The call to fail, found in the whole run; 0 when it is not there.
  long (*pick)(const FullRun& run);
};

void PrintTo(const EditorErrorCase& c, std::ostream* os) {
  *os << c.name;
}

long firstCallOf(const FullRun& run, const std::string& member) {
  for (std::size_t i = run.startupCalls; i < run.calls.size(); ++i)
    if (memberOf(run.calls[i]) == member) return static_cast<long>(i + 1);
  return 0;
}

std::size_t countBefore(const std::vector<std::string>& calls, std::size_t stop,
                        const std::string& member) {
  return static_cast<std::size_t>(
      std::count_if(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(stop),
                    [&member](const std::string& line) { return memberOf(line) == member; }));
}

class EditorErrorTest : public ::testing::TestWithParam<EditorErrorCase> {};

TEST_P(EditorErrorTest, ReachesTheReportAndStopsTheRun) {
  const EditorErrorCase& c = GetParam();
  const FullRun& run = fullRun();
  ASSERT_FALSE(run.calls.empty());
  const long n = c.pick(run);
  ASSERT_GT(n, static_cast<long>(run.startupCalls)) << "the run makes no such call";
  const std::size_t at = static_cast<std::size_t>(n);
  const std::string failed = run.calls[at - 1];
  SCOPED_TRACE("call " + std::to_string(n) + ": " + failed);
  const std::string member = memberOf(failed).substr(memberOf(failed).find('.') + 1);
  // The editor's own text, as its log shows it.
  const std::string description =
      "jedsim: call " + std::to_string(n) + " (" + member + ") failed on request";

  const nlohmann::json level = loadLevel(kLevel);
  std::string runtimeDir;
  {
    EditorProcess editor(level);
    runtimeDir = editor.dir().path();
    ASSERT_TRUE(editor.start({QStringLiteral("--fail-at"), QString::number(n)}));
    {
      HangGuard guard(editor.pid(), runtimeDir, c.name);
      Session session;
      ASSERT_TRUE(session.open());
      Window& form = session.form();
      enterParameters(session, ArrayKind::Circular, kCircularFields);
      ASSERT_FALSE(HasFatalFailure());
      session.click(form.RepButton);
      // It ends in a letter, so the report closes it with a full stop.
      expectReports(session.dialogs(), {description + "."});
      EXPECT_EQ(form.RepButton->text().toStdString(), "WAIT");
      EXPECT_TRUE(form.PBar->isVisible());
      EXPECT_FALSE(form.ending());
      session.click(form.RepButton);
      EXPECT_EQ(session.dialogs().boxes.size(), 1u);

      // The connection outlives a refused call: a snapshot still works.
      session.click(form.RefreshButton);
      EXPECT_EQ(session.dialogs().boxes.size(), 1u);
      session.close();
      EXPECT_FALSE(guard.fired());
    }
    nlohmann::json saved;
    ASSERT_TRUE(editor.stop(saved));
    const std::vector<std::string> calls = editor.calls();
    ASSERT_GE(calls.size(), at);
    for (std::size_t i = 0; i + 1 < at; ++i) ASSERT_EQ(calls[i], run.calls[i]) << "call " << i + 1;
    EXPECT_EQ(calls[at - 1], callPart(failed) + " !! " + description);

    // The copies made before the failure stay in the level.
    const struct {
      const char* key;
      const char* adder;
    } kinds[] = {{"sectors", "JedLevel.AddSector"},
                 {"things", "JedLevel.AddThing"},
                 {"lights", "JedLevel.AddLight"}};
    for (const auto& k : kinds) {
      SCOPED_TRACE(k.key);
      EXPECT_EQ(saved.at(k.key).size(),
                level.at(k.key).size() + countBefore(run.calls, at - 1, k.adder));
    }
  }
  EXPECT_FALSE(std::filesystem::exists(runtimeDir)) << runtimeDir;
  EXPECT_EQ(childProcesses(), std::vector<pid_t>{});
}

// clang-format off
const std::vector<EditorErrorCase> kEditorErrors = {
    {"FirstCallOfTheRun", [](const FullRun& r) { return static_cast<long>(r.startupCalls + 1); }},
    {"NewSector", [](const FullRun& r) { return firstCallOf(r, "JedLevel.AddSector"); }},
    {"SectorVertex", [](const FullRun& r) { return firstCallOf(r, "JedSector.AddVertex"); }},
    {"AdjoinKey", [](const FullRun& r) { return firstCallOf(r, "JedApp.SendKey"); }},
    {"NewThing", [](const FullRun& r) { return firstCallOf(r, "JedLevel.AddThing"); }},
    {"ThingOrient", [](const FullRun& r) { return firstCallOf(r, "JedThing.SetOrient"); }},
    {"NewLight", [](const FullRun& r) { return firstCallOf(r, "JedLevel.AddLight"); }},
    {"LastCallOfTheRun", [](const FullRun& r) { return static_cast<long>(r.calls.size()); }},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Calls, EditorErrorTest, ::testing::ValuesIn(kEditorErrors),
                         [](const ::testing::TestParamInfo<EditorErrorCase>& param) {
                           return std::string(param.param.name);
                         });

// At start-up an editor error is reported as any other; a refused Version
// also ends the program, a refused snapshot call leaves the window open.
struct StartUpErrorCase {
  const char* name;
  long call;
  const char* member;
  bool ends;
};

void PrintTo(const StartUpErrorCase& c, std::ostream* os) {
  *os << c.name;
}

class StartUpErrorTest : public ::testing::TestWithParam<StartUpErrorCase> {};

TEST_P(StartUpErrorTest, ReachesTheReport) {
  const StartUpErrorCase& c = GetParam();
  std::string runtimeDir;
  {
    EditorProcess editor(loadLevel(kLevel));
    runtimeDir = editor.dir().path();
    ASSERT_TRUE(editor.start({QStringLiteral("--fail-at"), QString::number(c.call)}));
    {
      HangGuard guard(editor.pid(), runtimeDir, c.name);
      Session session;
      session.create();
      expectReports(session.dialogs(), {"jedsim: call " + std::to_string(c.call) + " (" + c.member +
                                        ") failed on request."});
      EXPECT_EQ(session.form().ending(), c.ends);
      if (c.ends) {
        EXPECT_TRUE(loopEndsAfter([] {}));
      } else {
        ASSERT_TRUE(session.show());
        session.click(session.form().RefreshButton);
        EXPECT_EQ(session.dialogs().boxes.size(), 1u);
        EXPECT_EQ(session.state().NumSC, 2);
      }
      session.close();
      EXPECT_FALSE(guard.fired());
    }
    nlohmann::json saved;
    ASSERT_TRUE(editor.stop(saved));
  }
  EXPECT_FALSE(std::filesystem::exists(runtimeDir)) << runtimeDir;
  EXPECT_EQ(childProcesses(), std::vector<pid_t>{});
}

INSTANTIATE_TEST_SUITE_P(
    Calls, StartUpErrorTest,
    ::testing::Values(StartUpErrorCase{"Version", 1, "Version", true},
                      StartUpErrorCase{"SectorCount", 3, "NMultiSelected", false},
                      StartUpErrorCase{"LastOfTheSnapshot", 32, "GetSelectedLT", false}),
    [](const ::testing::TestParamInfo<StartUpErrorCase>& param) {
      return std::string(param.param.name);
    });

}  // namespace
}  // namespace e2e

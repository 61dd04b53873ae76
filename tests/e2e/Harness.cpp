#include "tests/e2e/Harness.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcessEnvironment>
#include <QTimer>
#include <QWindow>
#include <QtTest/QTest>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "ipc/Client.h"
#include "ui/qt/TypeButton.h"

namespace e2e {
namespace {

constexpr int kStartTimeoutMs = 10000;
constexpr int kStopTimeoutMs = 10000;
constexpr int kPollMs = 10;

// A connection is accepted once the server listens; the socket file alone
// appears a moment before that.
bool acceptsConnections(const std::string& socketPath) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // addr starts zeroed and the copy leaves out the last byte, so sun_path always ends in a NUL; a
  // longer path would be cut off.
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// Reading drains both buffers, so a second call returns only what arrived since, and text already
// taken by standardError() is not repeated here.
std::string processOutput(QProcess& p) {
  return p.readAllStandardError().toStdString() + p.readAllStandardOutput().toStdString();
}

}  // namespace

// Throws when the file cannot be opened and also, from the parser, when its content is not valid
// JSON.
nlohmann::json readJsonFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(path + ": cannot be read");
  return nlohmann::json::parse(in);
}

nlohmann::json loadLevel(const std::string& name) {
  return readJsonFile(std::string(E2E_LEVELS_DIR) + "/" + name);
}

RuntimeDir::RuntimeDir() {
  // Short and under /tmp: the socket path must fit a Unix socket address.
  std::string templ = "/tmp/zimbrel-e2e-XXXXXX";
  if (::mkdtemp(templ.data()) == nullptr)
    throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  path_ = templ;  // mkdtemp makes it 0700, as the transport requires
}

RuntimeDir::~RuntimeDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

// The temporary stream is closed at the end of its statement, so the level is complete on disk
// before start() can launch the editor.
EditorProcess::EditorProcess(const nlohmann::json& level) {
  std::ofstream(dir_.file("level.json")) << level.dump(2);
  // The window in this process must find the same registration.
  ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(dir_.path()));
  process_.setProcessEnvironment(env);
  // A process group of its own. Tests stop the editor (SIGSTOP) to make a
  // call hang; a stopped process in a process group that becomes orphaned
  // is sent SIGHUP and SIGCONT by the kernel, and the group the tests run
  // in is orphaned as soon as the shell job that started them in the
  // background ends: the editor then went on, answered, and quit on the
  // hangup, in the middle of the test. Its own group is tied to this process
  // alone. It no longer gets the terminal's interrupt with the tests, so it
  // is told to end (and save, as on any stop signal) when this process dies.
  process_.setChildProcessModifier([tests = ::getpid()] {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The death signal covers only a parent that dies after prctl. If it died earlier, the child
    // already has another parent and would never be signalled. _exit skips the exit handlers
    // inherited from the test process.
    if (::getppid() != tests) ::_exit(127);  // gone before the line above
  });
}

EditorProcess::~EditorProcess() {
  // Reached with a live editor only when a test ended early. It is killed without saving, and
  // waited for so that it is gone before dir_ removes the directory.
  if (running()) {
    process_.kill();
    process_.waitForFinished(kStopTimeoutMs);
  }
}

::testing::AssertionResult EditorProcess::start(const QStringList& extraArgs) {
  process_.start(
      QStringLiteral(JEDSIM_PATH),
      QStringList{QString::fromStdString(dir_.file("level.json")), QStringLiteral("--save"),
                  QString::fromStdString(dir_.file("saved.json")), QStringLiteral("--log"),
                  QString::fromStdString(dir_.file("calls.txt"))} +
          extraArgs);
  if (!process_.waitForStarted(kStartTimeoutMs))
    return ::testing::AssertionFailure()
           << JEDSIM_PATH << " did not start: " << process_.errorString().toStdString();
  const std::string socket = dir_.socketPath();
  // At most 10000 / 10 = 1000 rounds. qWait runs the event loop, which also lets process_ notice
  // that the editor has exited.
  for (int waited = 0; waited < kStartTimeoutMs; waited += kPollMs) {
    if (QFileInfo::exists(QString::fromStdString(socket)) && acceptsConnections(socket))
      return ::testing::AssertionSuccess();
    if (!running())
      return ::testing::AssertionFailure() << "the editor exited with code " << process_.exitCode()
                                           << " before registering: " << processOutput(process_);
    QTest::qWait(kPollMs);
  }
  return ::testing::AssertionFailure() << "the editor did not register " << socket;
}

::testing::AssertionResult EditorProcess::stop(nlohmann::json& saved) {
  if (!running())
    return ::testing::AssertionFailure()
           << "the editor is no longer running: " << processOutput(process_);
  process_.terminate();
  if (!process_.waitForFinished(kStopTimeoutMs))
    return ::testing::AssertionFailure() << "the editor did not stop";
  // An exit code means something only after a normal exit, so the status is tested first. An
  // editor that merely died of the SIGTERM counts as a failure here.
  if (process_.exitStatus() != QProcess::NormalExit || process_.exitCode() != 0)
    return ::testing::AssertionFailure() << "the editor ended with code " << process_.exitCode()
                                         << ": " << processOutput(process_);
  // A missing or malformed file becomes a test failure; `saved` then keeps its old value.
  try {
    saved = readJsonFile(dir_.file("saved.json"));
  } catch (const std::exception& e) {
    return ::testing::AssertionFailure() << e.what();
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult EditorProcess::kill() {
  if (!running())
    return ::testing::AssertionFailure()
           << "the editor is no longer running: " << processOutput(process_);
  process_.kill();
  if (!process_.waitForFinished(kStopTimeoutMs))
    return ::testing::AssertionFailure() << "the editor did not end";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult EditorProcess::waitForExit(int expectedCode) {
  // waitForFinished returns false for a process that has already ended, hence the running() test
  // before it.
  if (running() && !process_.waitForFinished(kStopTimeoutMs))
    return ::testing::AssertionFailure() << "the editor is still running";
  if (process_.exitStatus() != QProcess::NormalExit)
    return ::testing::AssertionFailure() << "the editor crashed: " << processOutput(process_);
  if (process_.exitCode() != expectedCode)
    return ::testing::AssertionFailure()
           << "the editor ended with code " << process_.exitCode() << ", not " << expectedCode
           << ": " << processOutput(process_);
  return ::testing::AssertionSuccess();
}

// Reads the whole log anew each time, so it can be polled while the editor runs. A file that does
// not exist yet gives an empty list.
std::vector<std::string> EditorProcess::calls() const {
  std::vector<std::string> lines;
  std::ifstream in(dir_.file("calls.txt"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The window keeps working with the other members, which are declared before form_ and so outlive
// it. FormCreate is left to create().
Session::Session() {
  runtime_.initialize();
  runtime_.addLocalServerLocator(ipc::localServerLocator());
  form_ = std::make_unique<Window>(state_, runtime_, dialogs_, shell_);
}

Session::~Session() {
  close();
}

::testing::AssertionResult Session::open() {
  create();
  // The window is not shown after a failed start-up; the recorded boxes go into the failure text
  // to tell why.
  if (form_->ending()) {
    auto failure = ::testing::AssertionFailure() << "start-up ended the program";
    for (const auto& box : dialogs_.boxes) failure << "; box: " << box.text;
    return failure;
  }
  return show();
}

void Session::create() {
  form_->FormCreate();
}

::testing::AssertionResult Session::show() {
  form_->show();
  if (!QTest::qWaitForWindowExposed(form_.get()))
    return ::testing::AssertionFailure() << "window not exposed";
  form_->activateWindow();
  if (!QTest::qWaitForWindowActive(form_.get()))
    return ::testing::AssertionFailure() << "window not active";
  return ::testing::AssertionSuccess();
}

void Session::close() {
  // Makes a second call harmless, as when a test closes the session and the destructor follows.
  // The order below matters: window first, then the editor's object, then the runtime that both
  // depend on. form() must not be used afterwards.
  if (!form_ && !state_.HostApp.valid()) return;
  form_.reset();
  state_.HostApp.reset();
  runtime_.shutdown();
}

void Session::click(QWidget* control) {
  QWindow* window = form_->windowHandle();
  ASSERT_NE(window, nullptr);
  // Events go to the native window, so the centre is converted to its coordinates: an 80x24
  // control at (10, 40) has its centre at (39, 11) and is clicked at (49, 51).
  const QPoint at = control->mapTo(form_.get(), control->rect().center());
  QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at);
}

void Session::type(QLineEdit* edit, const std::string& text) {
  ASSERT_TRUE(edit->isVisible()) << edit->objectName().toStdString() << " is hidden";
  click(edit);
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  // Typing an empty string sends no keys and would leave the selected text in place, so it is
  // deleted explicitly.
  if (text.empty()) {
    QTest::keyClick(edit, Qt::Key_Delete);
  } else {
    QTest::keyClicks(edit, QString::fromStdString(text));
  }
  // Catches characters the edit refused or changed. The failure is not fatal, so enterParameters
  // goes on to the next field.
  EXPECT_EQ(edit->text().toStdString(), text);
}

bool loopEndsAfter(const std::function<void()>& action) {
  bool timedOut = false;
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&timedOut] {
    timedOut = true;
    QCoreApplication::exit(1);
  });
  guard.start(5000);
  // Queued rather than called directly, because a quit requested before exec() starts would have
  // no effect. If the loop is still running after 5000 ms, the guard ends it with code 1 and the
  // result is false.
  QTimer::singleShot(0, action);
  const int code = QApplication::exec();
  return !timedOut && code == 0;
}

QWidget* typeButton(Window& form, ArrayKind kind) {
  switch (kind) {
    case ArrayKind::Linear:
      return form.LineButton;
    case ArrayKind::Rectangular:
      return form.GridButton;
    case ArrayKind::Circular:
      return form.ArcButton;
  }
  return nullptr;
}

void enterParameters(Session& session, ArrayKind kind, const std::vector<FieldText>& fields) {
  session.click(typeButton(session.form(), kind));
  for (const FieldText& f : fields) {
    session.type(session.form().*f.edit, f.text);
    // A failed ASSERT inside type() returns only from that function, so the loop has to check for
    // it. An earlier fatal failure in the same test also stops it after the first field.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace e2e

// The stand-in editor as a program: the signals that end it, and when it
// saves its level.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QtTest/QTest>
#include <cstring>
#include <string>

#include "host/JedObjects.h"
#include "host/Object.h"
#include "host/Runtime.h"
#include "ipc/Client.h"
#include "tests/e2e/Harness.h"
#include "tests/e2e/LevelChecks.h"

namespace e2e {
namespace {

// A client that connects, maybe writes some bytes that are no greeting, and
// goes away.
void rawClient(const std::string& socketPath, const std::string& bytes) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0)
      << std::strerror(errno);
  if (!bytes.empty()) {
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  ::close(fd);
}

// A client of the automation object: runs `use` on it and releases it.
template <class F>
void automationClient(F&& use) {
  host::Runtime runtime;
  runtime.initialize();
  runtime.addLocalServerLocator(ipc::localServerLocator());
  const host::JedApp app{host::Object(runtime.create("JED.App"))};
  use(app);
}

struct FileId {
  bool exists = false;
  ino_t inode = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

FileId fileId(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {true, st.st_ino};
}

// Each save replaces the file (a new inode): polls for that.
bool replacedWithin(const std::string& path, const FileId& before, int ms) {
  for (int waited = 0; waited < ms; waited += 20) {
    const FileId now = fileId(path);
    if (now.exists && !(now == before)) return true;
    QTest::qWait(20);
  }
  return false;
}

TEST(EditorProgram, SavesOnlyWhatClientsChanged) {
  const nlohmann::json level = loadLevel("three-rooms.json");
  EditorProcess editor(level);
  ASSERT_TRUE(editor.start());
  const std::string saved = editor.dir().file("saved.json");

  // Idle, hostile and reading clients change nothing, so nothing is saved.
  rawClient(editor.dir().socketPath(), "");
  rawClient(editor.dir().socketPath(), std::string("GET / HTTP/1.0\r\n\r\n\0\xff", 20));
  automationClient([](const host::JedApp& app) {
    EXPECT_GE(app.NMultiSelected(0), 1);
    app.setMapMode(1);
  });
  EXPECT_FALSE(replacedWithin(saved, {}, 500)) << "saved a level no client changed";

  // A change is saved when its client goes away...
  automationClient([](const host::JedApp& app) { app.ClearMultiselection(0); });
  ASSERT_TRUE(replacedWithin(saved, {}, 10000));
  const FileId first = fileId(saved);
  EXPECT_EQ(readJsonFile(saved)["selection"]["sectors"], nlohmann::json::array());

  // ...and not again by a client that changes nothing more, nor at the end.
  automationClient([](const host::JedApp& app) { app.ClearMultiselection(0); });
  EXPECT_FALSE(replacedWithin(saved, first, 500));
  nlohmann::json atEnd;
  ASSERT_TRUE(editor.stop(atEnd));
  EXPECT_EQ(fileId(saved), first);
}

// A client that holds on to the editor (a tool left open, or hung, or one
// whose end the socket has not told yet) does not keep its work unsaved: a
// change is saved once the level has stood still for a moment, while the
// client is still there, and only once.
TEST(EditorProgram, AChangeIsSavedOnceWhileItsClientHoldsOn) {
  const struct {
    const char* name;
    void (*change)(const host::JedApp&);
    const char* key;  // what the saved level has one more of; "" for none
  } cases[] = {
      {"a selection cleared", [](const host::JedApp& a) { a.ClearMultiselection(0); }, ""},
      {"a sector added", [](const host::JedApp& a) { (void)a.Level().AddSector(); }, "sectors"},
      {"a thing added", [](const host::JedApp& a) { (void)a.Level().AddThing(); }, "things"},
  };
  const nlohmann::json level = loadLevel("three-rooms.json");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditorProcess editor(level);
    ASSERT_TRUE(editor.start());
    const std::string saved = editor.dir().file("saved.json");
    automationClient([&](const host::JedApp& app) {
      c.change(app);
      ASSERT_TRUE(replacedWithin(saved, {}, 5000)) << "nothing saved while the client held on";
      const FileId first = fileId(saved);
      const nlohmann::json onDisk = readJsonFile(saved);
      if (c.key[0] == '\0') {
        EXPECT_EQ(onDisk["selection"]["sectors"], nlohmann::json::array());
      } else {
        EXPECT_EQ(onDisk[c.key].size(), level[c.key].size() + 1);
      }
      EXPECT_FALSE(replacedWithin(saved, first, 2500)) << "saved twice for one change";
    });
    nlohmann::json atEnd;
    ASSERT_TRUE(editor.stop(atEnd));
  }
}

// However the program is asked to end (Ctrl+C, kill, the terminal closing),
// with or without its window, and whatever the window shows, it ends soon
// with its final save.
TEST(EditorProgram, EveryStopSignalEndsWithTheFinalSave) {
  // A lone thing too far out for a grid step to move a coordinate: the
  // window shows it at its usual scale.
  nlohmann::json level = loadLevel("three-rooms.json");
  level["sectors"] = nlohmann::json::array();
  level["lights"] = nlohmann::json::array();
  level["selection"] = {{"sectors", nlohmann::json::array()},
                        {"things", nlohmann::json::array()},
                        {"lights", nlohmann::json::array()}};
  level["things"] = {{{"template", ""},
                      {"layer", 0},
                      {"position", {1e16, -1e16, 0.0}},
                      {"orient", {0.0, 0.0, 0.0}}}};
  struct Case {
    int signal;
    bool view;
  };
  for (const Case c : {Case{SIGINT, false}, Case{SIGTERM, false}, Case{SIGHUP, false},
                       Case{SIGINT, true}, Case{SIGTERM, true}, Case{SIGHUP, true}}) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.view ? " with the window" : ""));
    EditorProcess editor(level);
    ASSERT_TRUE(editor.start(c.view ? QStringList{QStringLiteral("--view")} : QStringList{}));
    if (c.view) QTest::qWait(300);  // the window is up and painting
    ASSERT_EQ(::kill(static_cast<pid_t>(editor.pid()), c.signal), 0);
    ASSERT_TRUE(editor.waitForExit(0));
    EXPECT_TRUE(sameJson(readJsonFile(editor.dir().file("saved.json")), level));
  }
}

// A run whose result could not be saved does not start.
TEST(EditorProgram, RefusesToStartWhenItsLevelCouldNotBeSaved) {
  EditorProcess editor(loadLevel("three-rooms.json"));
  ASSERT_EQ(::mkdir(editor.dir().file("saved.json").c_str(), 0700), 0);
  EXPECT_FALSE(editor.start());
  EXPECT_TRUE(editor.waitForExit(2));
}

}  // namespace
}  // namespace e2e

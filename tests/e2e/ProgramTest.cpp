// The program itself, as its own process, against the stand-in editor: it
// connects through the user's registration and takes its first snapshot,
// and nothing else reaches the editor until the user acts.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest/QTest>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/Harness.h"
#include "tests/e2e/LevelChecks.h"

namespace e2e {
namespace {

// "JedApp.MapMode := 0" stays whole; for every other call only the object
// and member count ("JedApp.NMultiSelected(0) -> 2" gives "JedApp.NMultiSelected").
std::vector<std::string> callNames(const std::vector<std::string>& lines) {
  static const std::regex put(R"(^(\w+\.\w+ := \S+)$)");
  static const std::regex call(R"(^(\w+\.\w+))");
  std::vector<std::string> names;
  for (const std::string& line : lines) {
    std::smatch m;
    if (std::regex_match(line, m, put) || std::regex_search(line, m, call))
      names.push_back(m[1]);
    else
      names.push_back("unreadable: " + line);
  }
  return names;
}

TEST(ProgramTest, StartsAgainstTheRunningEditorWithOneSnapshot) {
  const nlohmann::json level = loadLevel("three-rooms.json");
  EditorProcess editor(level);
  ASSERT_TRUE(editor.start());

  // Version, then the snapshot of the fixture's selection: sectors 0 and 1
  // (the adjoin pass reads two surfaces of sector 0, three of sector 1, and
  // asks about the three surfaces that have an adjoin), thing 0, light 0.
  const std::vector<std::string> expected = {
      "JedApp.Version",         "JedApp.MapMode := 0",    "JedApp.NMultiSelected",
      "JedApp.GetSelectedSC",   "JedApp.GetSelectedSC",   "JedApp.GetSelectedSC",
      "JedApp.Level",           "JedLevel.GetSector",     "JedSector.NSurfaces",
      "JedSector.GetSurface",   "JedSurface.GetAdjoinSC", "JedSector.GetSurface",
      "JedSurface.GetAdjoinSC", "JedApp.FindSelectedSC",  "JedApp.GetSelectedSC",
      "JedApp.Level",           "JedLevel.GetSector",     "JedSector.NSurfaces",
      "JedSector.GetSurface",   "JedSurface.GetAdjoinSC", "JedSector.GetSurface",
      "JedSurface.GetAdjoinSC", "JedApp.FindSelectedSC",  "JedSector.GetSurface",
      "JedSurface.GetAdjoinSC", "JedApp.FindSelectedSC",  "JedApp.MapMode := 3",
      "JedApp.NMultiSelected",  "JedApp.GetSelectedTH",   "JedApp.MapMode := 5",
      "JedApp.NMultiSelected",  "JedApp.GetSelectedLT",
  };

  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(editor.dir().path()));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  program.setProcessEnvironment(env);
  program.start(QStringLiteral(ZIMBREL_PATH), {});
  ASSERT_TRUE(program.waitForStarted(10000)) << program.errorString().toStdString();

  for (int waited = 0; waited < 10000 && editor.calls().size() < expected.size(); waited += 10) {
    if (program.state() == QProcess::NotRunning) break;
    QTest::qWait(10);
  }
  // Still waiting for the user, not ended by a failed start-up.
  EXPECT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();
  program.kill();
  ASSERT_TRUE(program.waitForFinished(10000));

  // Once the program is gone, the log is complete.
  EXPECT_EQ(callNames(editor.calls()), expected);
  nlohmann::json saved;
  ASSERT_TRUE(editor.stop(saved));
  EXPECT_TRUE(sameJson(saved, level));
}

}  // namespace
}  // namespace e2e

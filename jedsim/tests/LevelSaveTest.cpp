// Writing the level file through the platform's calls, each made to fail in
// turn; the saver handing a failed save back; when an idle level is saved.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "jedsim/Editor.h"
#include "jedsim/IdleSave.h"
#include "jedsim/LevelFile.h"
#include "jedsim/LevelSaver.h"

namespace jedsim {
namespace {

using host::Variant;

enum class Step { None, Remove, Create, ChangeMode, Write, Sync, Close, Replace, SyncDirectory };

const char* stepName(Step s) {
  switch (s) {
    case Step::None:
      return "none";
    case Step::Remove:
      return "remove";
    case Step::Create:
      return "create";
    case Step::ChangeMode:
      return "changeMode";
    case Step::Write:
      return "write";
    case Step::Sync:
      return "sync";
    case Step::Close:
      return "close";
    case Step::Replace:
      return "replace";
    case Step::SyncDirectory:
      return "syncDirectory";
  }
  return "?";
}

// The real calls, one of which fails with `error`; every call is recorded.
class FailingFiles : public LevelFileSystem {
 public:
  Step failAt = Step::None;
  int error = EIO;
  std::vector<Step> calls;
  int createdMode = -1;
  std::vector<unsigned> changedModes;
  // Each write takes no byte (a full disk), or at most this many.
  bool writesNothing = false;
  int nothingWritten = 0;
  std::size_t writeAtMost = static_cast<std::size_t>(-1);

  int remove(const std::string& path) override {
    if (fails(Step::Remove)) return -1;
    return LevelFileSystem::remove(path);
  }
  int create(const std::string& path, int mode) override {
    createdMode = mode;
    if (fails(Step::Create)) return -1;
    return LevelFileSystem::create(path, mode);
  }
  int changeMode(int fd, unsigned mode) override {
    changedModes.push_back(mode);
    if (fails(Step::ChangeMode)) return -1;
    return LevelFileSystem::changeMode(fd, mode);
  }
  long write(int fd, const char* data, std::size_t size) override {
    if (fails(Step::Write)) return -1;
    if (writesNothing) {
      // A save that kept asking would never end: after many, the write fails.
      if (++nothingWritten > 1000) {
        errno = EIO;
        return -1;
      }
      return 0;
    }
    return LevelFileSystem::write(fd, data, std::min(size, writeAtMost));
  }
  int sync(int fd) override {
    if (fails(Step::Sync)) return -1;
    return LevelFileSystem::sync(fd);
  }
  int close(int fd) override {
    const int closed = LevelFileSystem::close(fd);  // the descriptor is gone either way
    if (fails(Step::Close)) return -1;
    return closed;
  }
  bool replace(const std::string& from, const std::string& to) override {
    if (fails(Step::Replace)) return false;
    return LevelFileSystem::replace(from, to);
  }
  int syncDirectory(const std::string& directory) override {
    if (fails(Step::SyncDirectory)) return -1;
    return LevelFileSystem::syncDirectory(directory);
  }

 private:
  bool fails(Step s) {
    calls.push_back(s);
    if (s != failAt) return false;
    errno = error;
    return true;
  }
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class LevelSave : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("jedsim_save_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "out.json").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      found.push_back(entry.path().filename().string());
    return found;
  }

  std::filesystem::path dir_;
  std::string path_;
};

// A level with one thing, its template `name`.
std::shared_ptr<Editor> levelNamed(const std::string& name) {
  return Editor::fromJsonText(R"({"things": [{"template": ")" + name + R"("}]})");
}

std::string templateIn(const std::string& path) {
  return Editor::load(path)->things().at(0).templ.asText();
}

struct FailCase {
  Step step;
  int error;
  const char* what;  // the message after "PATH: ", before the reason
  bool posixOnly;    // a call the Windows build never makes
  bool replaced;     // the new file already stands when the call fails
};

// clang-format off
const FailCase kFailures[] = {
    {Step::Remove,        EACCES, "cannot write",                     false, false},
    {Step::Create,        EACCES, "cannot write",                     false, false},
    {Step::ChangeMode,    EPERM,  "cannot keep its permission bits",  true,  false},
    {Step::Write,         ENOSPC, "cannot write",                     false, false},
    {Step::Sync,          EIO,    "cannot write",                     false, false},
    {Step::Close,         EIO,    "cannot write",                     false, false},
    {Step::Replace,       EXDEV,  "cannot replace",                   false, false},
    {Step::SyncDirectory, EIO,    "cannot put the new file on disk",  true,  true},
};
// clang-format on

#ifdef _WIN32
constexpr bool kPosix = false;
#else
constexpr bool kPosix = true;
#endif

// Every call of a save that fails makes the save fail with the call's reason,
// leaves the old file as it was (unless it was already replaced) and no
// temporary beside it.
TEST_F(LevelSave, EveryFailingCallFailsTheSaveAndLeavesTheOldFile) {
  for (const FailCase& c : kFailures) {
    if (c.posixOnly && !kPosix) continue;
    SCOPED_TRACE(stepName(c.step));
    { std::ofstream(path_) << "old"; }
    FailingFiles files;
    files.failAt = c.step;
    files.error = c.error;
    try {
      levelNamed("new")->save(path_, &files);
      ADD_FAILURE() << "saved";
    } catch (const LevelError& e) {
      EXPECT_EQ(std::string(e.what()), path_ + ": " + c.what + ": " + std::strerror(c.error));
    }
    EXPECT_NE(std::find(files.calls.begin(), files.calls.end(), c.step), files.calls.end());
    if (c.replaced) {
      EXPECT_EQ(templateIn(path_), "new");
    } else {
      EXPECT_EQ(readFile(path_), "old");
    }
    EXPECT_EQ(names(), std::vector<std::string>{"out.json"});
  }
}

// A write may take fewer bytes than it was given: the rest follows until
// the whole level is in the file. One that takes none is a full disk.
TEST_F(LevelSave, ShortWritesWriteTheWholeLevelAndAWriteOfNothingIsAFullDisk) {
  {
    { std::ofstream(path_) << "old"; }
    FailingFiles files;
    files.writeAtMost = 3;
    levelNamed("a template named at length")->save(path_, &files);
    EXPECT_GT(std::count(files.calls.begin(), files.calls.end(), Step::Write), 1);
    EXPECT_EQ(templateIn(path_), "a template named at length");
  }
  { std::ofstream(path_) << "old"; }
  FailingFiles files;
  files.writesNothing = true;
  try {
    levelNamed("new")->save(path_, &files);
    ADD_FAILURE() << "saved";
  } catch (const LevelError& e) {
    EXPECT_EQ(std::string(e.what()), path_ + ": cannot write: " + std::strerror(ENOSPC));
  }
  EXPECT_EQ(files.nothingWritten, 1);
  EXPECT_EQ(readFile(path_), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"out.json"});
}

#ifndef _WIN32
// The temporary is private from its first moment when it replaces a file,
// and takes that file's bits before a byte of the level is in it; a new
// name gets the usual bits and no change.
TEST_F(LevelSave, TheTemporaryIsMadePrivateAndTakesTheReplacedFilesBitsBeforeItsFirstByte) {
  struct Case {
    int existing;  // -1: no file there yet
    int created;
    std::vector<unsigned> changed;
  };
  const Case cases[] = {
      {-1, 0666, {}},
      {0640, 0600, {0640}},
      {0604, 0600, {0604}},
      {0600, 0600, {0600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.existing);
    std::filesystem::remove(path_);
    if (c.existing >= 0) {
      { std::ofstream(path_) << "{}"; }
      ASSERT_EQ(::chmod(path_.c_str(), static_cast<mode_t>(c.existing)), 0);
    }
    FailingFiles files;
    levelNamed("x")->save(path_, &files);
    EXPECT_EQ(files.createdMode, c.created);
    EXPECT_EQ(files.changedModes, c.changed);
    const auto firstWrite = std::find(files.calls.begin(), files.calls.end(), Step::Write);
    const auto change = std::find(files.calls.begin(), files.calls.end(), Step::ChangeMode);
    if (!c.changed.empty()) {
      EXPECT_LT(change, firstWrite);
    }
    const std::vector<Step> ends(files.calls.end() - 4, files.calls.end());
    EXPECT_EQ(ends,
              (std::vector<Step>{Step::Sync, Step::Close, Step::Replace, Step::SyncDirectory}));
  }
}
#endif

// A save that failed is handed back: the saver offers the level again at the
// next chance, whether or not it changed since, and the save then made
// holds the level as it stands; after it nothing is offered again.
TEST_F(LevelSave, AFailedSaveIsOfferedAgainChangedOrNot) {
  for (const FailCase& c : kFailures) {
    if (c.posixOnly && !kPosix) continue;
    for (const bool changedAgain : {false, true}) {
      SCOPED_TRACE(std::string(stepName(c.step)) + (changedAgain ? ", changed again" : ""));
      { std::ofstream(path_) << "old"; }
      const auto e = levelNamed("first");
      FailingFiles files;
      LevelSaver saver(*e, path_, &files);
      e->things()[0].templ = Variant(std::string("changed"));
      const auto copy = saver.takeChanges();
      ASSERT_NE(copy, nullptr);
      files.failAt = c.step;
      files.error = c.error;
      EXPECT_THROW(saver.write(*copy), LevelError);
      files.failAt = Step::None;
      if (changedAgain) e->things()[0].templ = Variant(std::string("changed again"));
      const auto again = saver.takeChanges();
      ASSERT_NE(again, nullptr) << "the failed save was not offered again";
      saver.write(*again);
      EXPECT_EQ(templateIn(path_), changedAgain ? "changed again" : "changed");
      EXPECT_EQ(saver.takeChanges(), nullptr);
      EXPECT_FALSE(saver.saveFinal());
      EXPECT_EQ(saver.saves(), 1);
    }
  }
}

// The last save also writes a level whose save failed, and the one after it
// does not.
TEST_F(LevelSave, TheFinalSaveWritesALevelWhoseSaveFailed) {
  for (const FailCase& c : kFailures) {
    if (c.posixOnly && !kPosix) continue;
    SCOPED_TRACE(stepName(c.step));
    { std::ofstream(path_) << "old"; }
    const auto e = levelNamed("first");
    FailingFiles files;
    LevelSaver saver(*e, path_, &files);
    e->things()[0].templ = Variant(std::string("changed"));
    files.failAt = c.step;
    files.error = c.error;
    EXPECT_THROW(saver.write(*saver.takeChanges()), LevelError);
    files.failAt = Step::None;
    EXPECT_TRUE(saver.saveFinal());
    EXPECT_EQ(templateIn(path_), "changed");
    EXPECT_FALSE(saver.saveFinal());
  }
}

// Two copies taken before the first is written: the first failing hands
// nothing back, since the second, still to be written, covers it; once that
// is written nothing is offered again.
TEST_F(LevelSave, AFailedSaveCoveredByANewerCopyIsNotOfferedTwice) {
  const auto e = levelNamed("first");
  FailingFiles files;
  LevelSaver saver(*e, path_, &files);
  e->things()[0].templ = Variant(std::string("one"));
  const auto older = saver.takeChanges();
  e->things()[0].templ = Variant(std::string("two"));
  const auto newer = saver.takeChanges();
  ASSERT_NE(older, nullptr);
  ASSERT_NE(newer, nullptr);
  files.failAt = Step::Sync;
  EXPECT_THROW(saver.write(*older), LevelError);
  files.failAt = Step::None;
  EXPECT_EQ(saver.takeChanges(), nullptr);
  saver.write(*newer);
  EXPECT_EQ(templateIn(path_), "two");
  EXPECT_EQ(saver.takeChanges(), nullptr);
  EXPECT_EQ(saver.saves(), 1);
}

// When a level that clients go on holding is offered for a save: a quiet
// period after its last change, not while changes keep coming, and once
// more each quiet period after (a failed save tried again).
TEST(IdleSaveTest, AChangedLevelIsOfferedOnceItHasStoodStillForTheQuietPeriod) {
  using std::chrono::milliseconds;
  struct Look {
    int ms;
    std::uint64_t revision;
    bool due;
  };
  struct Case {
    const char* name;
    std::vector<Look> looks;
  };
  // Quiet period 1000 ms; the level starts at revision 1 at 0 ms.
  const Case cases[] = {
      {"left alone", {{999, 1, false}, {1000, 1, true}, {1999, 1, false}, {2000, 1, true}}},
      {"changed once", {{500, 2, false}, {1000, 2, false}, {1499, 2, false}, {1500, 2, true}}},
      {"changes keep coming",
       {{400, 2, false},
        {800, 3, false},
        {1200, 4, false},
        {1600, 5, false},
        {2000, 6, false},
        {2999, 6, false},
        {3000, 6, true}}},
      {"changed after an offer",
       {{1000, 1, true}, {1100, 2, false}, {2000, 2, false}, {2100, 2, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = IdleSave::Clock::time_point{} + std::chrono::hours(1);
    IdleSave idle(1, start, milliseconds(1000));
    for (const Look& l : c.looks) {
      SCOPED_TRACE(l.ms);
      EXPECT_EQ(idle.due(l.revision, start + milliseconds(l.ms)), l.due);
    }
  }
}

}  // namespace
}  // namespace jedsim

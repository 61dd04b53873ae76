// Saving a level long enough that its text is made in many pieces beside
// the saving thread: the bytes, the first value that cannot be written and
// the first failing write are what a save in one go would give.

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>

#include "jedsim/Editor.h"
#include "jedsim/LevelFile.h"
#include "jedsim/OrderedPieces.h"

namespace jedsim {
namespace {

using host::Variant;

// Many pieces of sectors, things and lights (more than the pieces held at
// once, so every slot is used again), with reals whose text is not short.
std::shared_ptr<Editor> largeLevel() {
  auto ed = std::make_shared<Editor>();
  for (int i = 0; i < 300; ++i) {
    Sector s;
    for (int v = 0; v < 4; ++v) s.vertices.push_back({i + v / 3.0, 0.1 * v, 1e-7 * i});
    s.ambient = Variant(i / 7.0);
    s.colorMap = Variant(std::string("map \"") + std::to_string(i) + "\"");
    Surface f;
    for (int v = 0; v < 4; ++v)
      f.corners.push_back(Corner{v, 0.3 * v, 64.0 / 3.0, 0.7, {1, 0.5, 5e-324}});
    s.surfaces.push_back(f);
    ed->sectors().push_back(s);
  }
  for (int i = 0; i < 3000; ++i) {
    Thing t;
    t.templ = Variant(std::string("crate"));
    t.position = {i * 0.1, 1e21, -0.0};
    ed->things().push_back(t);
    Light l;
    l.position = {i / 3.0, 2.0, 3.0};
    ed->lights().push_back(l);
  }
  for (int i = 0; i < 300; i += 7) ed->select(0, i);
  return ed;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class LargeLevelSave : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("jedsim_large_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "out.json").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
  std::string path_;
};

TEST_F(LargeLevelSave, TheFileIsTheLibrarysOwnLayoutOfTheLevel) {
  const auto level = largeLevel();
  level->save(path_);
  EXPECT_EQ(readFile(path_), level->toJson().dump(2) + "\n");
}

// Values that cannot be written, in different pieces: the first in the level
// is named, whichever piece is made first.
TEST_F(LargeLevelSave, TheFirstValueThatCannotBeWrittenIsNamed) {
  { std::ofstream(path_) << "old"; }
  const auto level = largeLevel();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  level->lights()[2900].rgb[1] = nan;
  level->things()[2500].orient[0] = nan;
  level->sectors()[290].tint[2] = std::numeric_limits<double>::infinity();
  level->version() = Variant(nan);
  struct Case {
    const char* fixed;  // what was put right before the save
    const char* message;
  };
  const Case cases[] = {
      {"", "light 2900 rgb"},
      {"light", "sector 290 tint"},
      {"sector", "thing 2500 orient"},
      {"thing", "the version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const std::string fixed = c.fixed;
    if (fixed == "light") level->lights()[2900].rgb[1] = 0.0;
    if (fixed == "sector") level->sectors()[290].tint[2] = 0.0;
    if (fixed == "thing") level->things()[2500].orient[0] = 0.0;
    try {
      level->save(path_);
      ADD_FAILURE() << "saved";
    } catch (const LevelError& e) {
      EXPECT_EQ(std::string(e.what()),
                path_ + ": cannot write " + c.message + ": it is not a finite number");
    }
    EXPECT_EQ(readFile(path_), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
  }
}

// Fails the n-th write; notes whether every call came from the saving thread.
class FullDisk : public LevelFileSystem {
 public:
  explicit FullDisk(int failing) : failing_(failing) {}
  int create(const std::string& path, int mode) override {
    here();
    return LevelFileSystem::create(path, mode);
  }
  long write(int fd, const char* data, std::size_t size) override {
    here();
    if (++writes == failing_) {
      errno = ENOSPC;
      return -1;
    }
    return LevelFileSystem::write(fd, data, size);
  }
  int sync(int fd) override {
    here();
    return LevelFileSystem::sync(fd);
  }
  int close(int fd) override {
    here();
    return LevelFileSystem::close(fd);
  }
  int writes = 0;
  bool elsewhere = false;

 private:
  void here() { elsewhere = elsewhere || std::this_thread::get_id() != saver_; }
  int failing_;
  std::thread::id saver_ = std::this_thread::get_id();
};

TEST_F(LargeLevelSave, AFailingWriteIsReportedOnceFromTheSavingThread) {
  { std::ofstream(path_) << "old"; }
  FullDisk disk(3);
  try {
    largeLevel()->save(path_, &disk);
    ADD_FAILURE() << "saved";
  } catch (const LevelError& e) {
    EXPECT_EQ(std::string(e.what()), path_ + ": cannot write: " + std::strerror(ENOSPC));
  }
  EXPECT_EQ(disk.writes, 3);  // nothing written after it
  EXPECT_FALSE(disk.elsewhere);
  EXPECT_EQ(readFile(path_), "old");
}

// The pieces in order however the makers race, and a write that throws ends
// the run at once, its makers stopped and joined.
TEST(OrderedPieces, PiecesAreWrittenInOrderAndAThrowingWriteStopsTheMakers) {
  std::vector<MakePiece> pieces;
  for (int i = 0; i < 200; ++i)
    pieces.push_back([i](std::string& out, unsigned) {
      if (i % 3 == 0) std::this_thread::yield();
      out = std::to_string(i) + ",";
    });
  std::string expected;
  for (int i = 0; i < 200; ++i) expected += std::to_string(i) + ",";
  for (const std::size_t ahead : {1u, 2u, 5u}) {
    std::string text;
    writeInOrder(pieces, 3, ahead, [&text](const std::string& piece) { text += piece; });
    EXPECT_EQ(text, expected) << ahead;
  }
  int written = 0;
  EXPECT_THROW(writeInOrder(pieces, 3, 4,
                            [&written](const std::string&) {
                              if (++written == 10) throw std::runtime_error("disk gone");
                            }),
               std::runtime_error);
  EXPECT_EQ(written, 10);
}

}  // namespace
}  // namespace jedsim

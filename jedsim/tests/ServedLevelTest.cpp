// The served level's saves as a full disk meets them: each failure said
// once while it lasts, with the path named once, and the recovery said too.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "jedsim/LevelFile.h"
#include "jedsim/ServedLevel.h"

namespace jedsim {
namespace {

// The real calls, but a write fails with ENOSPC while the disk is full.
class FullDisk : public LevelFileSystem {
 public:
  bool full = false;
  long write(int fd, const char* data, std::size_t size) override {
    if (!full) return LevelFileSystem::write(fd, data, size);
    errno = ENOSPC;
    return -1;
  }
};

class ServedLevelSaves : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("jedsim_served_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    options_.level = (dir_ / "level.json").string();
    options_.save = (dir_ / "out.json").string();
    // Enough things that the level is written in several pieces: the first
    // write fails in the middle of the level, not at its end.
    std::ofstream level(options_.level);
    level << R"({"things": [)";
    for (int i = 0; i < 5000; ++i) level << (i ? "," : "") << R"({"template": "walkplayer"})";
    level << "]}";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A change to what a save writes.
  static void change(ServedLevel& level, const char* templ) {
    const auto lock = level.shared()->lock();
    level.editor().things().at(0).templ = host::Variant(templ);
  }
  std::string savedTemplate() const {
    return Editor::load(options_.save)->things().at(0).templ.asText();
  }
  std::string noSpace() const {
    return "jedsim: " + options_.save + ": cannot write: " + std::strerror(ENOSPC);
  }
  std::string savedAgain() const { return "jedsim: " + options_.save + ": saved again"; }

  std::filesystem::path dir_;
  Options options_;
  FullDisk disk_;
  std::vector<std::string> reports_;
};

TEST_F(ServedLevelSaves, AFullDiskIsReportedOnceWhileItLastsAndOnceWhenSavingWorksAgain) {
  ServedLevel level(options_, &disk_,
                    [this](const std::string& line) { reports_.push_back(line); });
  disk_.full = true;
  for (const char* templ : {"a", "b", "c"}) {
    change(level, templ);
    level.saveChanges();
    EXPECT_TRUE(level.saveFailed());
  }
  EXPECT_FALSE(std::filesystem::exists(options_.save));
  EXPECT_EQ(reports_, std::vector<std::string>{noSpace()});

  // Room again: the level kept unsaved is written at the next chance.
  disk_.full = false;
  level.saveChanges();
  EXPECT_FALSE(level.saveFailed());
  EXPECT_EQ(savedTemplate(), "c");
  EXPECT_EQ(reports_, (std::vector<std::string>{noSpace(), savedAgain()}));

  // Full once more: a new failure, said again.
  disk_.full = true;
  change(level, "d");
  level.saveChanges();
  EXPECT_FALSE(level.saveFinal());
  EXPECT_EQ(reports_, (std::vector<std::string>{noSpace(), savedAgain(), noSpace()}));
  EXPECT_EQ(savedTemplate(), "c");
}

TEST_F(ServedLevelSaves, BackgroundSavesReportAsSavesOnTheCallersThreadDo) {
  ServedLevel level(options_, &disk_,
                    [this](const std::string& line) { reports_.push_back(line); });
  level.saveInTheBackground();
  disk_.full = true;
  change(level, "a");
  level.saveChanges();  // written, and failing, on the saving thread
  EXPECT_FALSE(level.saveFinal());
  EXPECT_EQ(reports_, std::vector<std::string>{noSpace()});

  ServedLevel again(options_, nullptr,
                    [this](const std::string& line) { reports_.push_back(line); });
  again.saveInTheBackground();
  change(again, "b");
  again.saveChanges();
  EXPECT_TRUE(again.saveFinal());
  EXPECT_EQ(savedTemplate(), "b");
  EXPECT_EQ(reports_.size(), 1u);  // nothing to say about saves that work
}

}  // namespace
}  // namespace jedsim

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/Conversions.h"
#include "jedsim/AdjoinIndex.h"
#include "jedsim/Editor.h"
#include "jedsim/LevelFile.h"
#include "jedsim/LevelSaver.h"
#include "jedsim/tests/TestLevels.h"

namespace jedsim {
namespace {

using host::Variant;
using nlohmann::json;

std::uint64_t bits(double d) {
  return std::bit_cast<std::uint64_t>(d);
}

// A level whose every value is one that a careless writer would change: a
// real 3.0 beside an integer 3, the shortest reals that need 17 digits, a
// negative zero, the smallest denormal, text and boolean values.
constexpr const char* kTricky = R"({
  "version": 3.0, "mots": -1,
  "sectors": [
    {"flags": 3, "ambient": 3.0, "extralight": 0.30000000000000004, "colormap": "dflt.cmp",
     "sound": null, "volume": true, "layer": -2147483648, "tint": [-0.0, 5e-324, 1.7976931348623157e308],
     "vertices": [[0.1, 0.2, 0.30000000000000004], [1, 2, 3], [-1e-300, 123456789.125, 2.5]],
     "surfaces": [{"adjoin": 1, "adjoinsurface": 0, "flags": [1, -2, 2147483647], "geolighttex": [4, 3, 0],
                   "material": "wall.mat", "extralight": 1, "txscale": 1.0,
                   "corners": [{"vertex": 2, "uv": [0.1, -0.0], "light": 0.7, "rgb": [1.0, 0.5, 0.25]},
                               {"vertex": 0, "uv": [64.0, 1e-10], "light": 3, "rgb": [0, 0, 0]}]}]},
    {"surfaces": [{"adjoin": 0, "adjoinsurface": 0}]}
  ],
  "things": [{"template": "crate1", "layer": 1, "position": [0.1, 0.2, 0.3], "orient": [0.0, 190.0, -45.5],
              "snapped": true},
             {"template": 7}],
  "lights": [{"position": [1, 2, 3], "rgb": [0.1, 0.2, 0.3], "intensity": [2.0, 0.5], "range": 3.0,
              "flags": 1, "layer": 0.0}],
  "selection": {"sectors": [1, 0], "things": [1], "lights": [0], "mode6": [9, 4]}
})";

TEST(LevelJson, WriteThenReadKeepsEveryValueBitForBit) {
  const auto first = Editor::fromJsonText(kTricky, "tricky.json");
  const json written = first->toJson();
  const auto second = Editor::fromJsonText(written.dump(2), "written.json");
  EXPECT_EQ(second->toJson(), written);
  // The JSON equality above already tells 3 from 3.0; check a few by type
  // and bits as the automation members answer them.
  const Sector& s = second->sectors()[0];
  EXPECT_EQ(second->version(), Variant(3.0));
  EXPECT_EQ(second->mots(), Variant(-1));
  EXPECT_EQ(s.flags, Variant(3));
  EXPECT_EQ(s.ambient, Variant(3.0));
  EXPECT_EQ(s.sound, Variant::null());
  EXPECT_EQ(s.volume, Variant(true));
  EXPECT_EQ(s.layer, Variant(INT32_MIN));
  EXPECT_EQ(s.surfaces[0].extraLight, Variant(1));
  EXPECT_EQ(second->things()[1].templ, Variant(7));
  EXPECT_EQ(second->lights()[0].layer, Variant(0.0));
  // clang-format off
  const std::vector<std::pair<double, double>> reals = {
      {s.tint[0], -0.0}, {s.tint[1], 5e-324}, {s.tint[2], 1.7976931348623157e308},
      {s.vertices[0][2], 0.1 + 0.2}, {s.vertices[2][0], -1e-300}, {s.surfaces[0].corners[0].v, -0.0},
      {s.surfaces[0].corners[1].v, 1e-10}};
  // clang-format on
  for (const auto& [got, want] : reals) EXPECT_EQ(bits(got), bits(want)) << got;
  EXPECT_TRUE(second->things()[0].snapped);
  EXPECT_FALSE(second->toJson()["things"][1].contains("snapped"));
  EXPECT_EQ(second->selection(0), (std::vector<std::int32_t>{1, 0}));
  EXPECT_EQ(second->selection(6), (std::vector<std::int32_t>{9, 4}));
}

TEST(LevelJson, VersionAndMotsKeepTheirJsonType) {
  struct Case {
    const char* json;
    Variant expected;
  };
  const std::vector<Case> cases = {{"0.92", Variant(0.92)},
                                   {"3.0", Variant(3.0)},
                                   {"3", Variant(3)},
                                   {"\"0.9\"", Variant("0.9")},
                                   {"true", Variant(true)},
                                   {"null", Variant::null()},
                                   {"4294967296", Variant(4294967296.0)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const std::string text =
        std::string(R"({"version": )") + c.json + R"(, "mots": )" + c.json + "}";
    const auto e = Editor::fromJsonText(text);
    EXPECT_EQ(e->version(), c.expected);
    EXPECT_EQ(e->mots(), c.expected);
    const fixtures::Session s{e};
    EXPECT_EQ(s.app.Version(), c.expected);
    EXPECT_EQ(s.app.IsMots(), c.expected);
    const auto again = Editor::fromJsonText(e->toJson().dump());
    EXPECT_EQ(again->version(), c.expected);
  }
}

// Each text is refused with a message that starts as given.
void expectRefused(const std::vector<std::pair<std::string, std::string>>& cases) {
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    try {
      Editor::fromJsonText(text, "level.json");
      ADD_FAILURE() << "accepted";
    } catch (const LevelError& e) {
      // The JSON parser's own wording follows its position; the rest is ours.
      EXPECT_TRUE(std::string(e.what()).starts_with(message)) << e.what();
    }
  }
}

TEST(LevelJson, MalformedFilesNameTheFileAndTheFault) {
  const std::string sq = R"({"vertices": [[0,0,0],[1,0,0],[1,1,0],[0,1,0]], "surfaces": [)";
  // clang-format off
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{\"sectors\": [", "level.json: not valid JSON: parse error at line 1, column 14"},
      {"[]", "level.json: expected an object, found array"},
      {R"({"sectors": {}})", "level.json: \"sectors\" must be an array"},
      {R"({"sectors": [{}, {}, )" + sq + R"({}, {"corners": [{"vertex": 0}, {"vertex": 9}]}]}]})",
       "level.json: sector 2, surface 1: corner 1 names vertex 9 but the sector has 4 vertices"},
      {R"({"sectors": [)" + sq + R"({"corners": [{"uv": [0, 0]}]}]}]})",
       "level.json: sector 0, surface 0, corner 0: \"vertex\" is missing"},
      {R"({"sectors": [)" + sq + R"({"adjoin": 1, "adjoinsurface": 0}]}]})",
       "level.json: sector 0, surface 0: adjoins sector 1 but the level has 1 sectors"},
      {R"({"sectors": [)" + sq + R"({"adjoin": 0, "adjoinsurface": 3}]}]})",
       "level.json: sector 0, surface 0: adjoins surface 3 of sector 0, which has 1 surfaces"},
      {R"({"sectors": [)" + sq + R"({"adjoin": -1, "adjoinsurface": 0}]}]})",
       "level.json: sector 0, surface 0: an unadjoined surface has \"adjoin\" -1 and \"adjoinsurface\" -1"},
      {R"({"sectors": [)" + sq + R"({"flags": [1, 2.5, 3]}]}]})",
       "level.json: sector 0, surface 0: \"flags\"[1] must be an integer, found a real"},
      {R"({"sectors": [{"verteces": []}]})", "level.json: sector 0: unknown key \"verteces\""},
      {R"({"sectors": [{"vertices": [[0, 0]]}]})", "level.json: sector 0: vertex 0 must be an array of 3 numbers"},
      {R"({"sectors": [{"tint": [0, "1", 0]}]})", "level.json: sector 0: \"tint\"[1] must be a number, found string"},
      {R"({"sectors": [{"ambient": [1]}]})",
       "level.json: sector 0: \"ambient\" must be a number, text, boolean or null, found array"},
      {R"({"things": [{"orient": [0, 1]}]})", "level.json: thing 0: \"orient\" must be an array of 3 numbers"},
      {R"({"lights": [{"intensity": [1, 2, 3]}]})", "level.json: light 0: \"intensity\" must be an array of 2 numbers"},
      {R"({"version": {"major": 1}})", "level.json: \"version\" must be a number, text, boolean or null, found object"},
      {R"({"things": [{}], "selection": {"things": [0, 1]}})",
       "level.json: selection \"things\": thing 1 does not exist (the level has 1)"},
      {R"({"sectors": [{}], "selection": {"sectors": [0, 0]}})",
       "level.json: selection \"sectors\": sector 0 is listed twice"},
      {R"({"selection": {"surfaces": []}})", "level.json: selection: unknown key \"surfaces\""},
      {R"({"sectors": [{"layer": 1}], "selection": {"mode1": [-1]}})",
       "level.json: selection \"mode1\": item -1 does not exist"},
      {R"({"things": [{"position": [[[[[1]]]], 2, 3]}]})",
       "level.json: thing 0: \"position\"[0] must be a number, found array"},
      {R"({"things": [{"position": [1, 2, 3, 4, 5, 6, 7, 8]}]})",
       "level.json: thing 0: \"position\" must be an array of 3 numbers"},
      {R"({"sectors": [{"surfaces": [{"corners": [{"vertex": 0}]}], "vertices": [[0, 0, 0]]}, {"vertices": 1}]})",
       "level.json: sector 1: \"vertices\" must be an array"},
      {R"({"sectors": [{"surfaces": [{"corners": [{"vertex": 1}]}], "vertices": [[0, 0, 0]]}]})",
       "level.json: sector 0, surface 0: corner 0 names vertex 1 but the sector has 1 vertices"},
      {R"({"selection": {"things": [0]}, "things": [{}]})" "x", "level.json: not valid JSON: parse error at line 1"},
      {R"({"sectors": [7]})", "level.json: sector 0: expected an object, found number"},
  };
  // clang-format on
  expectRefused(cases);
}

// Every index in the file at its bound: the last valid value is taken and
// the one past it refused, naming what it names and how many there are. The
// level's counts all differ (2 sectors, 3 things, 4 lights; sector 0 has 4
// vertices and 2 surfaces, sector 1 has 6 and 5), so an index checked
// against the wrong count is told apart.
TEST(LevelJson, EveryIndexIsTakenUpToItsBoundAndRefusedOnePast) {
  const json base = json::parse(R"({
    "sectors": [
      {"vertices": [[0,0,0],[1,0,0],[1,1,0],[0,1,0]],
       "surfaces": [{"corners": [{"vertex": 0}]}, {}]},
      {"vertices": [[0,0,0],[1,0,0],[1,1,0],[0,1,0],[0,0,1],[1,0,1]],
       "surfaces": [{"corners": [{"vertex": 0}]}, {}, {}, {}, {}]}
    ],
    "things": [{}, {}, {}],
    "lights": [{}, {}, {}, {}]
  })");
  using Set = void (*)(json&, int);
  struct Case {
    const char* field;
    Set set;
    int last;             // the last valid value; the one after it is refused
    const char* refused;  // the message for last + 1
  };
  // clang-format off
  const Case cases[] = {
      {"corner vertex, sector 0",
       [](json& l, int v) { l["sectors"][0]["surfaces"][0]["corners"][0]["vertex"] = v; }, 3,
       "level.json: sector 0, surface 0: corner 0 names vertex 4 but the sector has 4 vertices"},
      {"corner vertex, sector 1",
       [](json& l, int v) { l["sectors"][1]["surfaces"][0]["corners"][0]["vertex"] = v; }, 5,
       "level.json: sector 1, surface 0: corner 0 names vertex 6 but the sector has 6 vertices"},
      {"adjoin",
       [](json& l, int v) { l["sectors"][0]["surfaces"][1]["adjoin"] = v;
                            l["sectors"][0]["surfaces"][1]["adjoinsurface"] = 0; }, 1,
       "level.json: sector 0, surface 1: adjoins sector 2 but the level has 2 sectors"},
      {"adjoinsurface, of sector 1",
       [](json& l, int v) { l["sectors"][0]["surfaces"][1]["adjoin"] = 1;
                            l["sectors"][0]["surfaces"][1]["adjoinsurface"] = v; }, 4,
       "level.json: sector 0, surface 1: adjoins surface 5 of sector 1, which has 5 surfaces"},
      {"adjoinsurface, of sector 0",
       [](json& l, int v) { l["sectors"][1]["surfaces"][4]["adjoin"] = 0;
                            l["sectors"][1]["surfaces"][4]["adjoinsurface"] = v; }, 1,
       "level.json: sector 1, surface 4: adjoins surface 2 of sector 0, which has 2 surfaces"},
      {"selection sectors", [](json& l, int v) { l["selection"]["sectors"] = {v}; }, 1,
       "level.json: selection \"sectors\": sector 2 does not exist (the level has 2)"},
      {"selection things", [](json& l, int v) { l["selection"]["things"] = {v}; }, 2,
       "level.json: selection \"things\": thing 3 does not exist (the level has 3)"},
      {"selection lights", [](json& l, int v) { l["selection"]["lights"] = {v}; }, 3,
       "level.json: selection \"lights\": light 4 does not exist (the level has 4)"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    json level = base;
    c.set(level, c.last);
    EXPECT_NO_THROW(Editor::fromJsonText(level.dump(), "level.json"));
    c.set(level, c.last + 1);
    try {
      Editor::fromJsonText(level.dump(), "level.json");
      ADD_FAILURE() << "accepted " << c.last + 1;
    } catch (const LevelError& e) {
      EXPECT_EQ(std::string(e.what()), c.refused);
    }
  }

  // The bottom bound: 0 taken, -1 refused, for every index that has one.
  // clang-format off
  const Case bottoms[] = {
      {"corner vertex", cases[0].set, 0,
       "level.json: sector 0, surface 0: corner 0 names vertex -1 but the sector has 4 vertices"},
      {"adjoinsurface", cases[3].set, 0,
       "level.json: sector 0, surface 1: adjoins surface -1 of sector 1, which has 5 surfaces"},
      {"selection sectors", cases[5].set, 0,
       "level.json: selection \"sectors\": sector -1 does not exist (the level has 2)"},
      {"selection things", cases[6].set, 0,
       "level.json: selection \"things\": thing -1 does not exist (the level has 3)"},
      {"selection lights", cases[7].set, 0,
       "level.json: selection \"lights\": light -1 does not exist (the level has 4)"},
      {"selection mode1", [](json& l, int v) { l["selection"]["mode1"] = {v}; }, 0,
       "level.json: selection \"mode1\": item -1 does not exist"},
      {"selection mode6", [](json& l, int v) { l["selection"]["mode6"] = {v}; }, 0,
       "level.json: selection \"mode6\": item -1 does not exist"},
  };
  // clang-format on
  for (const Case& c : bottoms) {
    SCOPED_TRACE(std::string(c.field) + " at the bottom");
    json level = base;
    c.set(level, c.last);
    EXPECT_NO_THROW(Editor::fromJsonText(level.dump(), "level.json"));
    c.set(level, c.last - 1);
    try {
      Editor::fromJsonText(level.dump(), "level.json");
      ADD_FAILURE() << "accepted -1";
    } catch (const LevelError& e) {
      EXPECT_EQ(std::string(e.what()), c.refused);
    }
  }
}

// The last of two values would silently win: a file that says two things
// is refused, with the key and where it stands.
TEST(LevelJson, DuplicateKeysAreRefusedWithTheirPlace) {
  // clang-format off
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{\"mots\": true,\n \"mots\": false}", "level.json: key \"mots\" is given twice (line 2)"},
      {"{\"sectors\": [{}, {\"layer\": 1, \"layer\": 2}]}", "level.json: sector 1: key \"layer\" is given twice (line 1)"},
      {"{\"sectors\": [{\"surfaces\": [{}, {\"adjoin\": -1,\n\n \"adjoin\": -1}]}]}",
       "level.json: sector 0, surface 1: key \"adjoin\" is given twice (line 3)"},
      {"{\"sectors\": [{\"vertices\": [[0, 0, 0]], \"surfaces\": [{\"corners\": [{\"vertex\": 0, \"vertex\": 0}]}]}]}",
       "level.json: sector 0, surface 0, corner 0: key \"vertex\" is given twice"},
      {"{\"things\": [{}, {}, {\"template\": \"a\", \"template\": \"b\"}]}",
       "level.json: thing 2: key \"template\" is given twice"},
      {"{\"lights\": [{\"rgb\": [1, 1, 1], \"rgb\": [0, 0, 0]}]}", "level.json: light 0: key \"rgb\" is given twice"},
      {"{\"selection\": {\"mode1\": [1], \"mode1\": [2]}}", "level.json: selection: key \"mode1\" is given twice"},
  };
  // clang-format on
  expectRefused(cases);
}

class LevelFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("jedsim_tests_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(LevelFiles, SaveReplacesTheFileWholeAndLeavesNoTemporary) {
  const auto path = (dir_ / "out.json").string();
  { std::ofstream(path) << "old"; }
  const auto e = Editor::fromJsonText(kTricky);
  e->save(path);
  EXPECT_EQ(Editor::load(path)->toJson(), e->toJson());
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"out.json"});
}

// The temporary's name is predictable; a link planted under it (in a
// directory others can write to) must not redirect the write elsewhere.
// (Wine makes no symbolic links.)
#ifndef _WIN32
TEST_F(LevelFiles, SaveNeverWritesThroughALinkPlantedAtItsTemporaryName) {
  const auto path = (dir_ / "out.json").string();
  const auto victim = (dir_ / "victim.txt").string();
  { std::ofstream(victim) << "keep"; }
  std::filesystem::create_symlink(victim, path + ".tmp." + std::to_string(::getpid()));
  const auto e = Editor::fromJsonText(kTricky);
  e->save(path);
  EXPECT_EQ(Editor::load(path)->toJson(), e->toJson());
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  std::ifstream in(victim);
  const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "keep");
}
#endif

// Paths are UTF-8 on every build; on Windows the name on disk is the one
// meant, not its bytes read in the ANSI code page.
TEST_F(LevelFiles, ANameBeyondAsciiIsSavedAndLoadedUnderThatName) {
  const std::u8string name = u8"niveau-\u00e9t\u00e9-\u4e2d.json";
  const std::u8string full = (dir_ / name).u8string();
  const std::string path(full.begin(), full.end());
  const auto e = Editor::fromJsonText(kTricky);
  jedsim::checkSaveTarget(path);
  e->save(path);
  e->save(path);  // and replaced
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / name));
  EXPECT_EQ(Editor::load(path)->toJson(), e->toJson());
  std::vector<std::string> names;  // as UTF-8
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    const std::u8string found = entry.path().filename().u8string();
    names.emplace_back(found.begin(), found.end());
  }
  EXPECT_EQ(names, std::vector<std::string>{std::string(name.begin(), name.end())});
}

#ifdef _WIN32
// A name that is not well-formed Unicode names no file on a platform whose
// names are UTF-16: it is refused by name, and nothing is made under a
// repaired name (a lone surrogate turned into U+FFFD, say).
TEST_F(LevelFiles, ANameThatIsNoUnicodeIsRefusedAndNothingIsMade) {
  struct Case {
    const char* what;
    std::string name;
  };
  const Case cases[] = {
      {"a lone surrogate", "lone-\xED\xA0\x80.json"},
      {"a cut sequence", "cut-\xE2\x82.json"},
      {"a lone continuation byte", "stray-\x80.json"},
  };
  const std::string illegal = std::strerror(EILSEQ);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir_.string() + "\\" + c.name;
    const auto message = [&](auto&& call) {
      try {
        call();
      } catch (const LevelError& e) {
        return std::string(e.what());
      }
      return std::string("no error");
    };
    EXPECT_EQ(message([&] { Editor::load(path); }), path + ": cannot open: " + illegal);
    EXPECT_EQ(message([&] { Editor::fromJsonText(kTricky)->save(path); }),
              path + ": cannot write: " + illegal);
    EXPECT_EQ(message([&] { jedsim::checkSaveTarget(path); }), path + ": cannot write: " + illegal);
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
  }
}
#endif

TEST_F(LevelFiles, LoadAndSaveFailuresNameThePath) {
  const auto missing = (dir_ / "missing.json").string();
  try {
    Editor::load(missing);
    ADD_FAILURE() << "loaded a missing file";
  } catch (const LevelError& e) {
    EXPECT_EQ(std::string(e.what()), missing + ": cannot open: No such file or directory");
  }
  const auto bad = (dir_ / "bad.json").string();
  { std::ofstream(bad) << R"({"sectors": [{"vertices": 1}]})"; }
  EXPECT_THROW(
      {
        try {
          Editor::load(bad);
        } catch (const LevelError& e) {
          EXPECT_EQ(std::string(e.what()), bad + ": sector 0: \"vertices\" must be an array");
          throw;
        }
      },
      LevelError);
  const auto nowhere = (dir_ / "no" / "such" / "dir.json").string();
  EXPECT_THROW(Editor().save(nowhere), LevelError);
}

#ifndef _WIN32
// Only a regular file is a level, and what is there is told before a byte is
// read: a FIFO with no writer would block the open for ever, and a device
// such as /dev/zero would be read until memory runs out.
TEST_F(LevelFiles, AnythingButARegularFileIsRefusedBeforeReading) {
  const auto fifo = (dir_ / "level.fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {fifo, fifo + ": cannot load: not a regular file but a FIFO"},
      {"/dev/zero", "/dev/zero: cannot load: not a regular file but a character device"},
      {dir_.string(), dir_.string() + ": cannot load: not a regular file but a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      Editor::load(c.path);
      ADD_FAILURE() << "loaded";
    } catch (const LevelError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST_F(LevelFiles, SaveKeepsThePermissionBitsOfTheFileItReplaces) {
  const auto e = Editor::fromJsonText(kTricky);
  for (const mode_t mode : {0600, 0640, 0604}) {
    SCOPED_TRACE(mode);
    const auto path = (dir_ / ("level" + std::to_string(mode) + ".json")).string();
    { std::ofstream(path) << "{}"; }
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    e->save(path);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(Editor::load(path)->toJson(), e->toJson());
  }
}
#endif

// A save that fails part way names the file and the reason, leaves the file
// it was to replace as it was and no temporary, and keeps the level in
// memory: once the cause is gone, the next save writes it.
TEST_F(LevelFiles, AFailedSaveKeepsTheOldFileAndTheLevel) {
  const auto path = (dir_ / "out.json").string();
  { std::ofstream(path) << "old"; }
  const auto e = Editor::fromJsonText(kTricky);
  e->things()[1].templ = Variant(std::string("bad \xff byte"));
  try {
    e->save(path);
    ADD_FAILURE() << "saved";
  } catch (const LevelError& err) {
    EXPECT_EQ(std::string(err.what()),
              path + ": cannot write thing 1 template: its text is not valid UTF-8");
  }
  {
    std::ifstream in(path);  // closed again: a file open elsewhere cannot be replaced
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
  e->things()[1].templ = Variant(std::string("good"));
  e->save(path);
  EXPECT_EQ(Editor::load(path)->toJson(), e->toJson());
}

TEST_F(LevelFiles, ASaveTargetIsCheckedWithoutLeavingAnything) {
  const auto fine = (dir_ / "new.json").string();
  EXPECT_NO_THROW(checkSaveTarget(fine));
  EXPECT_FALSE(std::filesystem::exists(fine));
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  const auto nowhere = (dir_ / "no" / "such.json").string();
  EXPECT_THROW(checkSaveTarget(nowhere), LevelError);
  std::filesystem::create_directory(dir_ / "taken");
  try {
    checkSaveTarget((dir_ / "taken").string());
    ADD_FAILURE() << "accepted a directory";
  } catch (const LevelError& err) {
    EXPECT_EQ(std::string(err.what()),
              (dir_ / "taken").string() + ": cannot save here: not a regular file but a directory");
  }
}

// A save may be written off the thread that serves calls: it writes the
// copy taken when the client went away, while the level changes on, and
// nothing is copied or written twice for one change.
TEST_F(LevelFiles, SaverWritesTheCopyTakenAndOnlyChanges) {
  const auto path = (dir_ / "saved.json").string();
  const auto e = Editor::fromJsonText(kTricky);
  LevelSaver saver(*e, path);
  EXPECT_EQ(saver.takeChanges(), nullptr);  // nothing changed since the load
  e->select(3, 0);
  const auto copy = saver.takeChanges();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(saver.takeChanges(), nullptr);  // already taken
  const json atCopy = e->toJson();
  e->things()[0].templ = Variant(std::string("changed after the copy"));
  saver.write(*copy);
  EXPECT_EQ(Editor::load(path)->toJson(), atCopy);
  // The change after the copy is still to save, and the last save has it.
  EXPECT_TRUE(saver.saveFinal());
  EXPECT_EQ(Editor::load(path)->toJson(), e->toJson());
  EXPECT_FALSE(saver.saveFinal());
  EXPECT_EQ(saver.saves(), 2);
}

// The sample level is what the e2e tests and a person trying the tool start
// from: its adjoins must be two-sided and lie on coincident walls, and its
// selection must hold the adjoined room and corridor.
TEST(SampleLevel, IsConsistent) {
  const auto e = Editor::load(JEDSIM_SAMPLE_LEVEL);
  const auto& sectors = std::as_const(*e).sectors();
  ASSERT_GE(sectors.size(), 3u);
  int adjoins = 0;
  for (std::size_t si = 0; si < sectors.size(); ++si)
    for (std::size_t fi = 0; fi < sectors[si].surfaces.size(); ++fi) {
      const Surface& f = sectors[si].surfaces[fi];
      if (f.adjoin < 0) continue;
      ++adjoins;
      SCOPED_TRACE(::testing::Message() << "sector " << si << " surface " << fi);
      const Sector& other = sectors[static_cast<std::size_t>(f.adjoin)];
      const Surface& back = other.surfaces[static_cast<std::size_t>(f.adjoinSurface)];
      EXPECT_EQ(back.adjoin, static_cast<std::int32_t>(si));
      EXPECT_EQ(back.adjoinSurface, static_cast<std::int32_t>(fi));
      EXPECT_TRUE(AdjoinIndex::coincident(sectors[si], f, other, back));
    }
  EXPECT_GE(adjoins, 4);
  const auto& sel = e->selection(0);
  ASSERT_EQ(sel.size(), 2u);
  const auto& first = sectors[static_cast<std::size_t>(sel[0])].surfaces;
  EXPECT_TRUE(std::any_of(first.begin(), first.end(),
                          [&](const Surface& f) { return f.adjoin == sel[1]; }));
  EXPECT_GE(e->selection(3).size(), 2u);
  EXPECT_GE(e->selection(5).size(), 1u);
  EXPECT_TRUE(host::versionAtLeast(e->version(), 8450.0L));
}

}  // namespace
}  // namespace jedsim

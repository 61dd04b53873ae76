// jedsim.exe serving "JED.App" to other processes through the platform's
// COM: calls, by-reference arguments and errors marshalled across the
// process boundary, one level shared by every client, the level saved when
// a client has released everything, and the server ending when told to.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "jedsim/com/ClassId.h"
#include "jedsim/com/tests/ComCalls.h"
#include "jedsim/com/tests/ServerProcess.h"

namespace {

using comtest::Args;
using comtest::get;
using comtest::hex;
using comtest::method;
using comtest::objectOf;
using comtest::put;
using comtest::Ref;

// Each test gets its own folder with a copy of the level, and its thread joins a single-threaded
// apartment. The Refs are locals of the test bodies, so they release their proxies before TearDown
// leaves the apartment.
class LocalServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    comtest::writeFile(dir.file("level.json"),
                       comtest::readFile(E2E_LEVELS_DIR "/three-rooms.json"));
  }
  void TearDown() override { CoUninitialize(); }

  ::testing::AssertionResult startServer(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{dir.file("level.json"), "--save", dir.file("saved.json"), "--log",
                                  dir.file("calls.txt")};
    // The extra switches come last, after the level and the save and log files, so {"--fail-at",
    // "2"} adds to the common command line and replaces none of it.
    args.insert(args.end(), extra.begin(), extra.end());
    return server.start(args);
  }
  Ref connect() {
    IDispatch* app = nullptr;
    // Asking for CLSCTX_LOCAL_SERVER alone rules out an in-process server, so the calls really
    // cross a process boundary. A failure is recorded here and gives an empty Ref, which callers
    // must check before they use it.
    const HRESULT hr = CoCreateInstance(jedsim::com::kClassId, nullptr, CLSCTX_LOCAL_SERVER,
                                        IID_IDispatch, reinterpret_cast<void**>(&app));
    EXPECT_EQ(hr, S_OK) << hex(hr);
    return Ref(app);
  }
  nlohmann::json saved() const {
    // readFile gives "" for a missing file and parse throws on that, so this may be called only
    // once a save has been made.
    return nlohmann::json::parse(comtest::readFile(dir.file("saved.json")));
  }

  // Declared before server and so destroyed after it: the process has ended before its folder is
  // deleted.
  comtest::TempDir dir;
  comtest::ServerProcess server;
};

TEST_F(LocalServerTest, CallsCrossTheProcessBoundaryWithTheirArguments) {
  ASSERT_TRUE(startServer());
  {
    Ref app = connect();
    ASSERT_TRUE(app);
    const auto count = method(app.get(), L"NMultiSelected", Args().i2(0));
    ASSERT_EQ(count.hr, S_OK) << hex(count.hr);
    EXPECT_EQ(V_I4(&count.result), 2);

    Ref level = objectOf(get(app.get(), L"Level"));
    ASSERT_TRUE(level);
    Ref thing = objectOf(method(level.get(), L"GetThing", Args().i2(0)));
    ASSERT_TRUE(thing);
    VARIANT x, y, z;
    // Variants passed by reference are read as well as written when marshalled, so each needs a
    // valid type before the call.
    for (VARIANT* v : {&x, &y, &z}) VariantInit(v);
    double pitch = 0, yaw = 0, roll = 0;
    ASSERT_EQ(method(thing.get(), L"GetXYZ", Args().refVariant(x).refVariant(y).refVariant(z)).hr,
              S_OK);
    ASSERT_EQ(method(thing.get(), L"GetOrient", Args().refR8(pitch).refR8(yaw).refR8(roll)).hr,
              S_OK);
    EXPECT_EQ(V_VT(&x), VT_R8);
    EXPECT_EQ(V_R8(&x), 108.5);
    EXPECT_EQ(V_R8(&y), 8.0);
    EXPECT_EQ(V_R8(&z), 1.0);
    EXPECT_EQ(yaw, 10.0);

    // The editor's own description reaches the other process unchanged.
    const auto missing = method(level.get(), L"GetThing", Args().i4(999));
    EXPECT_EQ(missing.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(missing.description, L"GetThing: thing index 999 out of range (count 2)");
    // A refused argument is refused across processes as in process.
    EXPECT_EQ(method(thing.get(), L"GetXYZ", Args().r8(0).r8(0).r8(0)).hr, DISP_E_TYPEMISMATCH);

    ASSERT_EQ(put(thing.get(), L"Template", Args().text(L"w\u00e4chter")).hr, S_OK);
    const auto added = get(level.get(), L"AddThing");
    ASSERT_EQ(added.hr, S_OK);
    // AddThing answers the new thing's index: things 0 and 1 were there, so it is 2, and the saved
    // file then holds three.
    EXPECT_EQ(V_I4(&added.result), 2);
  }
  // This client has let go of everything: the level is saved now, while the
  // server goes on serving.
  const nlohmann::json level = saved();
  ASSERT_EQ(level["things"].size(), 3u);
  // The file holds U+00E4 as the UTF-8 bytes C3 A4. The literal is split because the "c" that
  // follows would be read as another hex digit of \xa4.
  EXPECT_EQ(level["things"][0]["template"],
            "w\xc3\xa4"
            "chter");
  EXPECT_TRUE(server.running());

  // A value the server is not expected to return, so a code that was never filled in fails the
  // check below.
  DWORD code = 99;
  ASSERT_TRUE(server.stop(code));
  EXPECT_EQ(code, 0u) << server.output();
  EXPECT_NE(comtest::readFile(dir.file("calls.txt")).find("AddThing"), std::string::npos);
}

TEST_F(LocalServerTest, EveryClientGetsItsOwnApplicationOnTheOneLevel) {
  ASSERT_TRUE(startServer());
  Ref first = connect();
  Ref second = connect();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first.get(), second.get());
  Ref level = objectOf(get(first.get(), L"Level"));
  ASSERT_EQ(get(level.get(), L"AddSector").hr, S_OK);
  // An object obtained through the application also keeps its client alive, so the level goes
  // before first.reset() can count as the client leaving.
  level.reset();
  // What one client did, the other sees.
  Ref other = objectOf(get(second.get(), L"Level"));
  const auto n = get(other.get(), L"NSectors");
  // The level starts with three sectors and the first client added one.
  EXPECT_EQ(V_I4(&n.result), 4);
  other.reset();

  first.reset();  // one client gone: saved, the other still served
  EXPECT_EQ(saved()["sectors"].size(), 4u);
  EXPECT_EQ(get(second.get(), L"IsMots").hr, S_OK);
  second.reset();
  DWORD code = 99;
  ASSERT_TRUE(server.stop(code));
  EXPECT_EQ(code, 0u) << server.output();
}

TEST_F(LocalServerTest, ARequestedFailureCarriesItsDescription) {
  // Calls are counted from 1: Version is call 1, NMultiSelected is call 2 and fails, and the
  // second Version, call 3, succeeds again.
  ASSERT_TRUE(startServer({"--fail-at", "2"}));
  Ref app = connect();
  ASSERT_TRUE(app);
  EXPECT_EQ(get(app.get(), L"Version").hr, S_OK);
  const auto failed = method(app.get(), L"NMultiSelected", Args().i2(3));
  EXPECT_EQ(failed.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(failed.description, L"jedsim: call 2 (NMultiSelected) failed on request");
  EXPECT_EQ(get(app.get(), L"Version").hr, S_OK);
  app.reset();
  DWORD code = 99;
  ASSERT_TRUE(server.stop(code));
  EXPECT_EQ(code, 0u);
}

TEST_F(LocalServerTest, AClientThatChangedNothingCostsNoSave) {
  ASSERT_TRUE(startServer());
  {
    Ref app = connect();
    ASSERT_TRUE(app);
    EXPECT_EQ(get(app.get(), L"Version").hr, S_OK);
  }
  // An absent file and an empty one both read as "", so this holds whichever of them the server
  // leaves before its first save.
  EXPECT_EQ(comtest::readFile(dir.file("saved.json")), "");
  DWORD code = 99;
  ASSERT_TRUE(server.stop(code, WM_CLOSE));
  EXPECT_EQ(code, 0u);
  // The final save writes the level all the same.
  EXPECT_EQ(saved()["sectors"].size(), 3u);
}

TEST_F(LocalServerTest, ALevelThatCouldNotBeSavedIsRefusedAtStart) {
  DWORD code = 99;
  // run rather than start, because this server has to end by itself and start would take that as a
  // failure.
  ASSERT_TRUE(
      server.run({dir.file("level.json"), "--save", dir.file("no-such-folder\\out.json")}, code));
  EXPECT_EQ(code, 2u);
  EXPECT_EQ(server.output().find("serving"), std::string::npos) << server.output();
}

}  // namespace

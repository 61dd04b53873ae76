// jedsim_com.dll, the in-process server: its class object made through the
// DLL's own entry, registered in this process and created through the
// platform as any client creates "JED.App"; the level lives while a client
// holds one of its objects and is saved when each client has gone.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "jedsim/com/ClassId.h"
#include "jedsim/com/tests/ComCalls.h"
#include "jedsim/com/tests/InprocClass.h"
#include "jedsim/com/tests/ServerProcess.h"

namespace {

using comtest::Args;
using comtest::get;
using comtest::hex;
using comtest::objectOf;
using comtest::Ref;

class InprocServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    comtest::writeFile(dir.file("level.json"),
                       comtest::readFile(E2E_LEVELS_DIR "/three-rooms.json"));
    setArguments("\"" + dir.file("level.json") + "\" --save \"" + dir.file("saved.json") + "\"");
    dll = std::make_unique<comtest::InprocClass>();
    ASSERT_TRUE(dll->ok());
  }
  void TearDown() override {
    dll.reset();
    CoUninitialize();
  }
  static void setArguments(const std::string& line) { comtest::InprocClass::setArguments(line); }
  HRESULT create(Ref& app) {
    IDispatch* p = nullptr;
    const HRESULT hr = CoCreateInstance(jedsim::com::kClassId, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IDispatch, reinterpret_cast<void**>(&p));
    app = Ref(p);
    return hr;
  }
  std::size_t savedSectors() const {
    return nlohmann::json::parse(comtest::readFile(dir.file("saved.json")))["sectors"].size();
  }

  comtest::TempDir dir;
  std::unique_ptr<comtest::InprocClass> dll;
};

TEST_F(InprocServerTest, ClientsShareTheLevelWhileAnyHoldsIt) {
  Ref first, second;
  ASSERT_EQ(create(first), S_OK);
  ASSERT_EQ(create(second), S_OK);
  {
    Ref level = objectOf(get(first.get(), L"Level"));
    ASSERT_EQ(get(level.get(), L"AddSector").hr, S_OK);
  }
  first.reset();
  EXPECT_EQ(savedSectors(), 4u);  // saved as the first client went
  {
    Ref level = objectOf(get(second.get(), L"Level"));
    EXPECT_EQ(comtest::intOf(get(level.get(), L"NSectors")), 4);
    ASSERT_EQ(get(level.get(), L"AddSector").hr, S_OK);
  }
  EXPECT_EQ(dll->canUnloadNow(), S_FALSE);
  second.reset();
  EXPECT_EQ(savedSectors(), 5u);

  // Nobody holds the level now: the next client gets the file afresh.
  Ref third;
  ASSERT_EQ(create(third), S_OK);
  Ref level = objectOf(get(third.get(), L"Level"));
  EXPECT_EQ(comtest::intOf(get(level.get(), L"NSectors")), 3);
  level.reset();
  third.reset();

  // Unloadable once no object is left and its class object is revoked.
  dll->revoke();
  EXPECT_EQ(dll->canUnloadNow(), S_OK);
}

TEST_F(InprocServerTest, CreationFailsWithoutALevel) {
  setArguments("");
  Ref app;
  EXPECT_TRUE(FAILED(create(app)));
  EXPECT_FALSE(app);
  setArguments("\"" + dir.file("missing.json") + "\"");
  EXPECT_TRUE(FAILED(create(app)));
  EXPECT_FALSE(app);
}

// The DLL may be unloaded only when nothing can reach its code any more: no
// object of it left, no lock on it, and its class object neither registered
// nor held by anyone. Each step below changes one of those, in turn.
TEST_F(InprocServerTest, TheDllIsUnloadableOnlyWhenNothingReachesItsCode) {
  Ref app, level;
  IClassFactory* factory = nullptr;
  const struct {
    const char* step;
    std::function<void()> run;
    HRESULT canUnload;
  } steps[] = {
      {"class object registered, no client", [] {}, S_FALSE},
      {"a client made", [&] { ASSERT_EQ(create(app), S_OK); }, S_FALSE},
      {"its level held", [&] { level = objectOf(get(app.get(), L"Level")); }, S_FALSE},
      {"the client's application released", [&] { app.reset(); }, S_FALSE},
      {"the class object revoked, the level still held", [&] { dll->revoke(); }, S_FALSE},
      {"the level released", [&] { level.reset(); }, S_OK},
      {"the class object got afresh",
       [&] { ASSERT_EQ(dll->classObject(reinterpret_cast<void**>(&factory)), S_OK); }, S_FALSE},
      {"the server locked", [&] { ASSERT_EQ(factory->LockServer(TRUE), S_OK); }, S_FALSE},
      {"the class object released, the lock kept", [&] { factory->Release(); }, S_FALSE},
      {"the lock undone through a class object got and released",
       [&] {
         ASSERT_EQ(dll->classObject(reinterpret_cast<void**>(&factory)), S_OK);
         ASSERT_EQ(factory->LockServer(FALSE), S_OK);
         factory->Release();
       },
       S_OK},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    s.run();
    EXPECT_EQ(dll->canUnloadNow(), s.canUnload) << hex(dll->canUnloadNow());
  }
}

}  // namespace

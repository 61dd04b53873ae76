// jedsim_com.dll, the in-process server: its class object made through the
// DLL's own entry, registered in this process and created through the
// platform as any client creates "JED.App"; the level lives while a client
// holds one of its objects and is saved when each client has gone.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "jedsim/com/ClassId.h"
#include "jedsim/com/WideText.h"
#include "jedsim/com/tests/ComCalls.h"
#include "jedsim/com/tests/ServerProcess.h"

namespace {

using comtest::Args;
using comtest::get;
using comtest::hex;
using comtest::objectOf;
using comtest::Ref;

using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
using CanUnloadNow = HRESULT(WINAPI*)();

class InprocServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    comtest::writeFile(dir.file("level.json"),
                       comtest::readFile(E2E_LEVELS_DIR "/three-rooms.json"));
    setArguments("\"" + dir.file("level.json") + "\" --save \"" + dir.file("saved.json") + "\"");
    dll = LoadLibraryW(jedsim::com::toWide(JEDSIM_COM_DLL).value().c_str());
    ASSERT_TRUE(dll);
    getClassObject = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));
    canUnloadNow = reinterpret_cast<CanUnloadNow>(
        reinterpret_cast<void*>(GetProcAddress(dll, "DllCanUnloadNow")));
    ASSERT_TRUE(getClassObject && canUnloadNow);
    IUnknown* factory = nullptr;
    ASSERT_EQ(getClassObject(jedsim::com::kClassId, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
              S_OK);
    // Registered for this process only: the registry stays as it is.
    ASSERT_EQ(CoRegisterClassObject(jedsim::com::kClassId, factory, CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    factory->Release();
  }
  void TearDown() override {
    if (cookie) CoRevokeClassObject(cookie);
    CoUninitialize();
    if (dll) FreeLibrary(dll);
    SetEnvironmentVariableW(L"JEDSIM_ARGS", nullptr);
  }
  static void setArguments(const std::string& line) {
    SetEnvironmentVariableW(L"JEDSIM_ARGS", jedsim::com::toWide(line).value().c_str());
  }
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
  HMODULE dll = nullptr;
  GetClassObject getClassObject = nullptr;
  CanUnloadNow canUnloadNow = nullptr;
  DWORD cookie = 0;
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
  EXPECT_EQ(canUnloadNow(), S_FALSE);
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
  CoRevokeClassObject(cookie);
  cookie = 0;
  EXPECT_EQ(canUnloadNow(), S_OK);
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

}  // namespace

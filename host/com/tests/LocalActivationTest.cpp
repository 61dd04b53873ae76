// A local server's object made on a thread of its own while the calling
// thread takes its messages (host/com/LocalActivation.h), against
// jedsim.exe: the object serves the caller's own apartment, the caller is
// told while it waits, and every reference goes back to the server.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "host/com/LocalActivation.h"
#include "jedsim/com/ClassId.h"
#include "jedsim/com/tests/ComCalls.h"
#include "jedsim/com/tests/ServerProcess.h"

namespace {

using comtest::Args;
using comtest::hex;
using comtest::method;
using comtest::objectOf;
using comtest::Ref;

// Notes the thread it is told on.
class ThreadNoting : public host::Waiting {
 public:
  void whileWaiting(std::chrono::milliseconds) override {
    ++told;
    if (GetCurrentThreadId() != caller) ++elsewhere;
  }
  DWORD caller = GetCurrentThreadId();
  int told = 0;
  int elsewhere = 0;
};

// Whether the saved level holds `things` things within the patience of a
// loaded machine: the making thread lets go of its own reference soon after
// the caller has the object, not at a set moment.
bool savedWithin(const std::string& path, std::size_t things) {
  for (int waited = 0; waited < 20000; waited += 20) {
    const std::string text = comtest::readFile(path);
    if (!text.empty() && nlohmann::json::parse(text, nullptr, false)
                                 .value("things", nlohmann::json::array())
                                 .size() == things)
      return true;
    Sleep(20);
  }
  return false;
}

TEST(LocalActivation, TheObjectServesTheCallersApartmentAndIsReleasedWhole) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  {
    comtest::TempDir dir;
    comtest::writeFile(dir.file("level.json"),
                       comtest::readFile(E2E_LEVELS_DIR "/three-rooms.json"));
    comtest::ServerProcess server;
    ASSERT_TRUE(server.start({dir.file("level.json"), "--save", dir.file("saved.json")}));
    ThreadNoting waiting;
    IDispatch* made = nullptr;
    const HRESULT hr = host::com::createLocalServerObject(jedsim::com::kClassId, &waiting, &made);
    ASSERT_EQ(hr, S_OK) << hex(hr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(waiting.elsewhere, 0);
    {
      Ref app(made);
      // Called from this thread, as the window's thread calls it: a proxy
      // of the caller's own apartment, not the making thread's.
      const auto count = method(app.get(), L"NMultiSelected", Args().i2(0));
      ASSERT_EQ(count.hr, S_OK) << hex(count.hr);
      EXPECT_EQ(V_I4(&count.result), 2);
      Ref level = objectOf(comtest::get(app.get(), L"Level"));
      ASSERT_TRUE(level);
      ASSERT_EQ(comtest::get(level.get(), L"AddThing").hr, S_OK);
    }
    // Saved once the client has let go of everything, the making thread's
    // own reference included.
    EXPECT_TRUE(savedWithin(dir.file("saved.json"), 3u));
    DWORD code = 99;
    ASSERT_TRUE(server.stop(code));
    EXPECT_EQ(code, 0u) << server.output();
  }
  CoUninitialize();
}

TEST(LocalActivation, AClassWithNoServerFailsAsTheDirectCreationDoes) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  // A class id nobody registered or serves.
  const CLSID nobody = {
      0x5d1c2a77, 0x0b6e, 0x4c55, {0x9e, 0x31, 0x6a, 0x2f, 0x70, 0x11, 0xc4, 0x02}};
  ThreadNoting waiting;
  IDispatch* viaThread = reinterpret_cast<IDispatch*>(1);
  const HRESULT threaded = host::com::createLocalServerObject(nobody, &waiting, &viaThread);
  IDispatch* direct = nullptr;
  const HRESULT plain = host::com::createLocalServerObject(nobody, nullptr, &direct);
  EXPECT_TRUE(FAILED(threaded)) << hex(threaded);
  EXPECT_EQ(threaded, plain) << hex(threaded) << " against " << hex(plain);
  EXPECT_EQ(viaThread, nullptr);
  EXPECT_EQ(direct, nullptr);
  CoUninitialize();
}

}  // namespace

// Registering "JED.App": jedsim.exe /RegServer and /UnregServer, the DLL's
// DllRegisterServer and DllUnregisterServer, and the platform creating the
// class from what they wrote, starting the local server itself or loading
// the DLL. Each test leaves the class unregistered.

#include <gtest/gtest.h>
// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "jedsim/com/ClassId.h"
#include "jedsim/com/Registration.h"
#include "jedsim/com/tests/ComCalls.h"
#include "jedsim/com/tests/ServerProcess.h"
#include "text/Utf16.h"

namespace {

using comtest::get;
using comtest::Ref;

const std::wstring kClassKey = std::wstring(L"CLSID\\") + jedsim::com::kClassIdText;

// The default value (or `name`) of a key, or nothing when it is absent.
std::optional<std::wstring> readValue(HKEY root, const std::wstring& path,
                                      const wchar_t* name = nullptr) {
  wchar_t buf[2048];
  DWORD size = sizeof buf;
  if (RegGetValueW(root, path.c_str(), name, RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return std::wstring(buf);
}

// Where the class is looked up: the user's classes, and under Wine the
// classes it reads.
std::vector<std::pair<HKEY, std::wstring>> classRoots() {
  std::vector<std::pair<HKEY, std::wstring>> roots{{HKEY_CURRENT_USER, L"Software\\Classes\\"}};
  if (jedsim::com::runningUnderWine()) roots.push_back({HKEY_CLASSES_ROOT, L""});
  return roots;
}

// Whether a jedsim.exe process runs (no other test serves meanwhile).
bool jedsimRunning() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  bool found = false;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !found;
       more = Process32NextW(snapshot, &entry))
    found = lstrcmpiW(entry.szExeFile, L"jedsim.exe") == 0;
  CloseHandle(snapshot);
  return found;
}

class RegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    comtest::writeFile(dir.file("level.json"),
                       comtest::readFile(E2E_LEVELS_DIR "/three-rooms.json"));
  }
  void TearDown() override {
    jedsim::com::unregisterServer(jedsim::com::ServerKind::InProcess);
    jedsim::com::unregisterServer(jedsim::com::ServerKind::Local);
    SetEnvironmentVariableW(L"JEDSIM_ARGS", nullptr);
    CoUninitialize();
  }
  // Runs jedsim.exe with these arguments to its end; its exit code.
  DWORD runServerCommand(const std::vector<std::string>& args) {
    comtest::ServerProcess p;
    DWORD code = 99;
    EXPECT_TRUE(p.run(args, code)) << p.output();
    return code;
  }
  comtest::TempDir dir;
};

TEST_F(RegistrationTest, ThePlatformStartsTheRegisteredLocalServer) {
  ASSERT_EQ(runServerCommand({dir.file("level.json"), "--save", dir.file("saved.json"), "--fail-at",
                              "99", "/RegServer"}),
            0u);
  for (const auto& [root, prefix] : classRoots()) {
    const auto command = readValue(root, prefix + kClassKey + L"\\LocalServer32");
    ASSERT_TRUE(command);
    // The level and the switches, with absolute paths, for a start by the
    // platform from any folder.
    EXPECT_NE(command->find(L"jedsim.exe\" \""), std::wstring::npos) << *command;
    EXPECT_NE(command->find(L"level.json\" --save \""), std::wstring::npos) << *command;
    EXPECT_NE(command->find(L"--fail-at 99"), std::wstring::npos) << *command;
    EXPECT_EQ(readValue(root, prefix + L"JED.App\\CLSID"), jedsim::com::kClassIdText);
  }
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(L"JED.App", &clsid), S_OK);
  EXPECT_TRUE(IsEqualCLSID(clsid, jedsim::com::kClassId));

  // No server runs: the platform starts one with the registered command.
  IDispatch* p = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&p)),
            S_OK);
  Ref app(p);
  EXPECT_TRUE(jedsimRunning());
  Ref level = comtest::objectOf(get(app.get(), L"Level"));
  EXPECT_EQ(get(level.get(), L"AddSector").hr, S_OK);
  level.reset();
  app.reset();
  // Started for a client, it ends when its last client has gone, saving
  // with the registered switches.
  const DWORD began = GetTickCount();
  while (jedsimRunning() && GetTickCount() - began < 30000) Sleep(10);
  EXPECT_FALSE(jedsimRunning());
  const auto saved = comtest::readFile(dir.file("saved.json"));
  EXPECT_EQ(nlohmann::json::parse(saved)["sectors"].size(), 4u);

  ASSERT_EQ(runServerCommand({"/UnregServer"}), 0u);
  for (const auto& [root, prefix] : classRoots()) {
    EXPECT_FALSE(readValue(root, prefix + kClassKey));
    EXPECT_FALSE(readValue(root, prefix + L"JED.App"));
  }
  EXPECT_TRUE(FAILED(CLSIDFromProgID(L"JED.App", &clsid)));
}

// The window of the running jedsim.exe, where the platform sends its close
// and end-of-session messages; waited for.
HWND serverWindow() {
  for (const DWORD began = GetTickCount(); GetTickCount() - began < 10000; Sleep(10))
    if (HWND w = FindWindowW(L"JedsimServerWindow", nullptr)) return w;
  return nullptr;
}

// A client killed in the middle of its work leaves a server the platform
// started for it with nothing to end it: the platform keeps the dead
// client's references for minutes. The client's work is on disk within
// seconds all the same, and the platform's close and end-of-session
// messages end the server with its save.
TEST_F(RegistrationTest, AKilledClientsWorkIsSavedAndThePlatformsMessagesEndItsServer) {
  const struct {
    const char* name;
    bool waitForTheSave;  // the level is on disk before the server is told to end
    bool endSession;      // else WM_CLOSE
  } cases[] = {
      {"left alone, then closed", true, false},
      {"closed at once", false, false},
      {"the session ending at once", false, true},
  };
  ASSERT_EQ(
      runServerCommand({dir.file("level.json"), "--save", dir.file("saved.json"), "/RegServer"}),
      0u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    comtest::writeFile(dir.file("saved.json"), "");  // replaced by the first save
    comtest::ServerProcess client;
    ASSERT_TRUE(client.startProgram(JEDSIM_HOLDING_CLIENT, "changed")) << client.output();
    HWND window = serverWindow();
    ASSERT_TRUE(window);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE server = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    ASSERT_TRUE(server);
    client.kill();
    if (c.waitForTheSave) {
      std::size_t sectors = 0;
      for (const DWORD killed = GetTickCount(); GetTickCount() - killed < 5000 && sectors != 4;
           Sleep(50)) {
        const std::string text = comtest::readFile(dir.file("saved.json"));
        if (!text.empty()) sectors = nlohmann::json::parse(text)["sectors"].size();
      }
      EXPECT_EQ(sectors, 4u) << "the killed client's work was not on disk within five seconds";
      EXPECT_EQ(WaitForSingleObject(server, 0), static_cast<DWORD>(WAIT_TIMEOUT))
          << "the server ended by itself";
    }
    if (c.endSession) {
      DWORD_PTR answer = 0;
      SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, 0, SMTO_BLOCK, 10000, &answer);
      EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE));
      SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, 0, SMTO_BLOCK, 10000, &answer);
    } else {
      PostMessageW(window, WM_CLOSE, 0, 0);
    }
    EXPECT_EQ(WaitForSingleObject(server, 20000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 99;
    GetExitCodeProcess(server, &code);
    CloseHandle(server);
    EXPECT_EQ(code, 0u);
    const std::string saved = comtest::readFile(dir.file("saved.json"));
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(nlohmann::json::parse(saved)["sectors"].size(), 4u);
  }
  ASSERT_EQ(runServerCommand({"/UnregServer"}), 0u);
}

// Started by the platform with a level it cannot load, the server refuses
// the client itself (our E_FAIL) rather than ending unregistered, which
// leaves the client to whatever the platform makes of a server that never
// came (a wait and another error).
TEST_F(RegistrationTest, AServerThatCannotLoadItsLevelRefusesTheClient) {
  ASSERT_EQ(runServerCommand({dir.file("no-such-level.json"), "/RegServer"}), 0u);
  IDispatch* p = nullptr;
  EXPECT_EQ(CoCreateInstance(jedsim::com::kClassId, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&p)),
            E_FAIL);
  EXPECT_EQ(p, nullptr);
  const DWORD began = GetTickCount();
  while (jedsimRunning() && GetTickCount() - began < 30000) Sleep(10);
  EXPECT_FALSE(jedsimRunning());
  ASSERT_EQ(runServerCommand({"/UnregServer"}), 0u);
}

TEST_F(RegistrationTest, ThePlatformLoadsTheRegisteredDll) {
  HMODULE dll = LoadLibraryW(text::toWide(JEDSIM_COM_DLL, text::Mode::WellFormed).value().c_str());
  ASSERT_TRUE(dll);
  using Entry = HRESULT(WINAPI*)();
  const auto reg =
      reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(dll, "DllRegisterServer")));
  const auto unreg =
      reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(dll, "DllUnregisterServer")));
  ASSERT_TRUE(reg && unreg);
  ASSERT_EQ(reg(), S_OK);
  for (const auto& [root, prefix] : classRoots()) {
    const std::wstring key = prefix + kClassKey + L"\\InprocServer32";
    const auto path = readValue(root, key);
    ASSERT_TRUE(path);
    EXPECT_NE(path->find(L"jedsim_com.dll"), std::wstring::npos) << *path;
    EXPECT_EQ(readValue(root, key, L"ThreadingModel"), L"Apartment");
  }

  SetEnvironmentVariableW(
      L"JEDSIM_ARGS",
      text::toWide("\"" + dir.file("level.json") + "\"", text::Mode::Lossless).value().c_str());
  IDispatch* p = nullptr;
  ASSERT_EQ(CoCreateInstance(jedsim::com::kClassId, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&p)),
            S_OK);
  Ref app(p);
  EXPECT_EQ(comtest::intOf(comtest::method(app.get(), L"NMultiSelected", comtest::Args().i2(5))),
            1);
  app.reset();

  // With the local server registered too, removing the DLL keeps the class.
  ASSERT_EQ(jedsim::com::registerServer(jedsim::com::ServerKind::Local, L"\"jedsim.exe\""), S_OK);
  ASSERT_EQ(unreg(), S_OK);
  for (const auto& [root, prefix] : classRoots()) {
    EXPECT_FALSE(readValue(root, prefix + kClassKey + L"\\InprocServer32"));
    EXPECT_TRUE(readValue(root, prefix + kClassKey + L"\\LocalServer32"));
  }
  CoFreeUnusedLibraries();
  FreeLibrary(dll);
}

}  // namespace

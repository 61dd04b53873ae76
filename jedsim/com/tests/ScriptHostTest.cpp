// An automation client that nobody here wrote: the platform's script host
// runs a VBScript against jedsim.exe, creating "JED.App" from its
// registration. Its literals arrive as 16-bit integers, its variables as
// variant references, and its errors carry the editor's description.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "jedsim/com/tests/ServerProcess.h"
#include "text/Utf16.h"

namespace {

constexpr const char* kScript = R"(Set app = CreateObject("JED.App")
WScript.Echo "selected " & app.NMultiSelected(0)
Set lv = app.Level
Set t = lv.GetThing(0)
t.GetXYZ x, y, z
WScript.Echo "at " & x & " " & y & " " & z & " " & TypeName(z)
t.Template = "from a script"
app.MapMode = 3
WScript.Echo "mode " & app.MapMode
WScript.Echo "new " & lv.AddThing
On Error Resume Next
Set missing = lv.GetThing(999)
WScript.Echo "error " & Err.Description
Err.Clear
t.GetXYZ 1, 2, 3
WScript.Echo "literals " & Err.Number
)";

constexpr const char* kEchoed =
    "selected 2\r\n"
    "at 108.5 8 1 Double\r\n"
    "mode 3\r\n"
    "new 2\r\n"
    "error GetThing: thing index 999 out of range (count 3)\r\n"
    // Literals cannot receive outputs: the script host's type mismatch (its
    // text depends on the user's language).
    "literals 13\r\n";

TEST(ScriptHost, AScriptDrivesTheEditorThroughItsRegistration) {
  comtest::TempDir dir;
  comtest::writeFile(dir.file("level.json"), comtest::readFile(E2E_LEVELS_DIR "/three-rooms.json"));
  comtest::writeFile(dir.file("probe.vbs"), kScript);
  DWORD code = 99;
  {
    comtest::ServerProcess reg;
    ASSERT_TRUE(reg.run({dir.file("level.json"), "/RegServer"}, code));
    ASSERT_EQ(code, 0u);
  }
  comtest::ServerProcess server;
  ASSERT_TRUE(server.start({dir.file("level.json"), "--save", dir.file("saved.json")}));
  std::string echoed;
  const std::wstring line = L"cscript.exe //nologo \"" +
                            text::toWide(dir.file("probe.vbs"), text::Mode::WellFormed).value() +
                            L"\"";
  EXPECT_TRUE(comtest::runProgram(line, echoed, code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(echoed, kEchoed);
  ASSERT_TRUE(server.stop(code));
  EXPECT_EQ(code, 0u);
  const auto saved = nlohmann::json::parse(comtest::readFile(dir.file("saved.json")));
  EXPECT_EQ(saved["things"].size(), 3u);
  EXPECT_EQ(saved["things"][0]["template"], "from a script");

  comtest::ServerProcess unreg;
  ASSERT_TRUE(unreg.run({"/UnregServer"}, code));
}

}  // namespace

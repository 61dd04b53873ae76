#pragma once

#include <windows.h>

// The class the stand-in editor serves as "JED.App", out of process
// (jedsim.exe) and in process (jedsim_com.dll).
namespace jedsim::com {

inline constexpr wchar_t kProgId[] = L"JED.App";
inline constexpr wchar_t kClassIdText[] = L"{40A13640-2EC5-4958-81A7-774BC560C65E}";
inline constexpr CLSID kClassId = {
    0x40a13640, 0x2ec5, 0x4958, {0x81, 0xa7, 0x77, 0x4b, 0xc5, 0x60, 0xc6, 0x5e}};

}  // namespace jedsim::com

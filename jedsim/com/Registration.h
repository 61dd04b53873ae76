#pragma once

#include <windows.h>

#include <string>

// The registry entries of "JED.App": its class name and class, with the
// local server (jedsim.exe) or the in-process server (jedsim_com.dll) that
// serves it, for the current user. Wine 8 reads no per-user classes, so
// under Wine the same entries also go where the platform looks there
// (HKEY_CLASSES_ROOT); on Windows that would be the machine's classes and
// need an administrator, so it is left alone.
namespace jedsim::com {

enum class ServerKind { Local, InProcess };

// Registers the class with that server: for a local server `command` is the
// command line that starts it, for an in-process one the DLL's path.
HRESULT registerServer(ServerKind kind, const std::wstring& command);

// Removes that server; the class and its name go with the last server.
HRESULT unregisterServer(ServerKind kind);

bool runningUnderWine();

}  // namespace jedsim::com

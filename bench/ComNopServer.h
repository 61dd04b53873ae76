#pragma once

// clang-format off
#include <windows.h>
#include <ole2.h>
// clang-format on

// The least a server can do: members Nop and Nop3 that do nothing, looked up
// ignoring case, answering an integer when a result is wanted. The caller
// owns the one reference.
IDispatch* makeLeastNop();

// Serves that object as the class `clsid` from this process, one object,
// until it is released.
int runNopServer(const CLSID& clsid);

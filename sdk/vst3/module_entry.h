#pragma once
// Module entry and exit, counted: only the first entry and the matching last exit do the work.
// The module's exported entry points (InitDll/ExitDll on Windows, ModuleEntry/ModuleExit on
// Linux) call these.

#include "sdk/vst3/types.h"

#include <string>

namespace Steinberg {

// `moduleHandle` is the platform's handle of the module (the dlopen handle on Linux; on
// Windows it may be null, the handle is found from the module's own code).
bool moduleEntry(void* moduleHandle);
// False when called without a matching entry.
bool moduleExit();
int32 moduleEntryCount();

// The handle of the module that holds this layer (HINSTANCE on Windows, the dlopen handle given
// to moduleEntry on Linux while the module is entered, null otherwise).
void* getModuleHandle();
// The full path of the module file (UTF-8), or "" when unknown.
std::string getModulePath();

namespace Detail {
void* findOwnModuleHandle();
}

} // namespace Steinberg

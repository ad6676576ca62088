#pragma once
// Opening a module binary the way the platform's hosts do.

#include <string>

namespace qzhost::platform {

// The module binary inside a bundle folder, as the platform's loader takes the path.
std::string moduleBinaryPath(const std::string& bundle);

// Null on failure, with the reason in `error`.
void* openLibrary(const std::string& path, std::string& error);
void* librarySymbol(void* library, const char* name);
void closeLibrary(void* library);

// The module's entry and exit: ModuleEntry(handle)/ModuleExit() on Linux, where both are
// required, and the optional InitDll()/ExitDll() on Windows. `present` tells whether the
// module exports the function; a missing optional one counts as success.
bool moduleEntryRequired();
bool callModuleEntry(void* library, bool& present);
bool callModuleExit(void* library, bool& present);

} // namespace qzhost::platform

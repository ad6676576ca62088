/*
 * Finds, opens and runs the module binary through the dynamic loader on Linux. A caller turns the
 * bundle folder into a binary path, opens it, and hands the returned handle to the symbol, entry
 * and exit calls until it is closed. Entry and exit are looked up by name at each call, so nothing
 * is remembered here in between.
 */
#include "library.h"

#include <dlfcn.h>

namespace qzhost::platform {

namespace {

std::string bundleName(std::string bundle)
{
    while (bundle.size() > 1 && bundle.back() == '/')
        bundle.pop_back();
    const auto slash = bundle.find_last_of('/');
    return slash == std::string::npos ? bundle : bundle.substr(slash + 1);
}

} // namespace

std::string moduleBinaryPath(const std::string& bundle)
{
    std::string stem = bundleName(bundle);
    const std::string extension = ".vst3";
    // Cuts the extension only when something stands before it: "/a/Gain.vst3/" gives
    // "/a/Gain.vst3/Contents/x86_64-linux/Gain.so".
    if (stem.size() > extension.size() && stem.compare(stem.size() - extension.size(), extension.size(), extension) == 0)
        stem.resize(stem.size() - extension.size());
    std::string root = bundle;
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root + "/Contents/x86_64-linux/" + stem + ".so";
}

void* openLibrary(const std::string& path, std::string& error)
{
    void* library = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!library) {
        const char* reason = ::dlerror();
        error = reason ? reason : "dlopen failed";
    }
    return library;
}

void* librarySymbol(void* library, const char* name)
{
    return ::dlsym(library, name);
}

void closeLibrary(void* library)
{
    ::dlclose(library);
}

bool moduleEntryRequired()
{
    return true;
}

bool callModuleEntry(void* library, bool& present)
{
    using Entry = bool (*)(void*);
    auto entry = reinterpret_cast<Entry>(librarySymbol(library, "ModuleEntry"));
    present = entry != nullptr;
    // A missing entry gives false too; only the present flag tells it from an entry that failed.
    return entry && entry(library);
}

bool callModuleExit(void* library, bool& present)
{
    using Exit = bool (*)();
    auto exit = reinterpret_cast<Exit>(librarySymbol(library, "ModuleExit"));
    present = exit != nullptr;
    return exit && exit();
}

} // namespace qzhost::platform

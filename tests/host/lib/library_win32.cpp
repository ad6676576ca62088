/*
 * Finds, opens and runs the module binary through the Windows loader. Paths that come in Unix
 * style are rewritten to a drive path first, and the loader then takes them as UTF-16. The handle
 * from opening serves the symbol, entry and exit calls until the library is closed.
 */
#include "library.h"

#include <windows.h>

namespace qzhost::platform {

namespace {

// The tests pass Unix paths; wine maps the drive Z: onto the Unix root.
std::string windowsPath(std::string path)
{
    if (!path.empty() && path.front() == '/')
        path = "Z:" + path;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    // The limit of 3 keeps the separator of a bare drive root; "/a/Gain.vst3/" becomes
    // "Z:\a\Gain.vst3".
    while (path.size() > 3 && path.back() == '\\')
        path.pop_back();
    return path;
}

std::wstring widen(const std::string& utf8)
{
    if (utf8.empty())
        return {};
    // The first call only counts the UTF-16 units; the length is passed in, so no terminator is
    // counted and the wstring supplies its own.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring wide(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), n);
    return wide;
}

} // namespace

std::string moduleBinaryPath(const std::string& bundle)
{
    const std::string root = windowsPath(bundle);
    const auto slash = root.find_last_of('\\');
    const std::string name = slash == std::string::npos ? root : root.substr(slash + 1);
    // The binary keeps the bundle's full name, extension included.
    return root + "\\Contents\\x86_64-win\\" + name;
}

void* openLibrary(const std::string& path, std::string& error)
{
    HMODULE library = LoadLibraryW(widen(path).c_str());
    if (!library)
        error = "LoadLibraryW failed with error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(library);
}

void* librarySymbol(void* library, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void closeLibrary(void* library)
{
    FreeLibrary(static_cast<HMODULE>(library));
}

bool moduleEntryRequired()
{
    return false;
}

bool callModuleEntry(void* library, bool& present)
{
    using Entry = bool (*)();
    auto entry = reinterpret_cast<Entry>(librarySymbol(library, "InitDll"));
    present = entry != nullptr;
    return !entry || entry();
}

bool callModuleExit(void* library, bool& present)
{
    using Exit = bool (*)();
    auto exit = reinterpret_cast<Exit>(librarySymbol(library, "ExitDll"));
    present = exit != nullptr;
    return !exit || exit();
}

} // namespace qzhost::platform

/*
 * Finds the module's handle from its own code and turns its file path into UTF-8.
 */
#include "sdk/vst3/module_entry.h"

#include "sdk/vst3/string_convert.h"

#include <windows.h>

namespace Steinberg {

namespace Detail {
// The module that holds this code, found from an address inside it.
void* findOwnModuleHandle()
{
    HMODULE module = nullptr;
    // The first flag makes the name argument an address; the second leaves the reference count
    // alone, so no FreeLibrary is due.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&findOwnModuleHandle), &module))
        return nullptr;
    return module;
}
} // namespace Detail

std::string getModulePath()
{
    auto module = static_cast<HMODULE>(getModuleHandle());
    if (!module)
        return {};
    std::u16string path(32768, u'\0');
    DWORD length = GetModuleFileNameW(module, reinterpret_cast<wchar_t*>(path.data()), static_cast<DWORD>(path.size()));
    // A truncated path returns the full buffer size, so it is rejected too.
    if (length == 0 || length >= path.size())
        return {};
    path.resize(length);
    return Vst::StringConvert::convert(path);
}

} // namespace Steinberg

/*
 * Converts a UTF-8 address to UTF-16 and has the shell open it.
 */
#include "editor/external_url.h"

#include <windows.h>
#include <shellapi.h>

#include <string>

namespace VarnossQZ {

bool openUrlWithSystem(const std::string& url)
{
    // The count includes the terminating null: 1 means an empty address, 0 a failed conversion.
    const int count = MultiByteToWideChar(CP_UTF8, 0, url.c_str(), -1, nullptr, 0);
    if (count <= 1)
        return false;
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    if (MultiByteToWideChar(CP_UTF8, 0, url.c_str(), -1, wide.data(), count) <= 1)
        return false;
    const HINSTANCE result = ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

} // namespace VarnossQZ

/*
 * Asks Windows for DPI and work areas and resizes the browser's child window. An unknown DPI
 * travels as 0 and an unreadable work area as untouched outputs, so callers set their defaults
 * before they ask.
 */
#include "editor/display_info.h"

#include "core/ui_size_state.h"

#include <windows.h>
#include <shellscalingapi.h>

namespace VarnossQZ {

namespace {

constexpr double kBaseDpi = 96.0;

HMONITOR monitorUnderCursor()
{
    POINT cursor{};
    if (GetCursorPos(&cursor))
        return MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST);
    return MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
}

// GetDpiForMonitor lives in shcore.dll, which not every system the module loads on provides
// at start-up; it is looked up when needed.
UINT monitorDpi(HMONITOR monitor)
{
    using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, MONITOR_DPI_TYPE, UINT*, UINT*);
    // The flag limits the search to the system directory, so a file of the same name elsewhere is
    // not picked up.
    HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!shcore)
        return 0;
    UINT x = 0, y = 0;
    const auto get = reinterpret_cast<GetDpiForMonitorFn>(
        reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
    // The call has to come before FreeLibrary, as the function's code may be unmapped after it.
    const bool ok = get && monitor && SUCCEEDED(get(monitor, MDT_EFFECTIVE_DPI, &x, &y));
    FreeLibrary(shcore);
    return ok ? x : 0;
}

} // namespace

DisplayInfo platformDisplayUnderCursor()
{
    DisplayInfo info;
    const HMONITOR monitor = monitorUnderCursor();
    UINT dpi = monitorDpi(monitor);
    if (dpi == 0)
        dpi = GetDpiForSystem();
    // 144 DPI gives 1.5; 110 DPI gives 1.1458, which is rounded to 1.15.
    info.dpiScale = dpi == 0 ? 1.0 : sanitizeAutoScale(dpi / kBaseDpi);
    monitorWorkArea(monitor, info.workWidth, info.workHeight);
    return info;
}

void monitorWorkArea(void* monitor, std::int32_t& width, std::int32_t& height)
{
    if (!monitor)
        return;
    MONITORINFO mi{};
    // GetMonitorInfoW fails unless the size is filled in first.
    mi.cbSize = sizeof mi;
    if (!GetMonitorInfoW(static_cast<HMONITOR>(monitor), &mi))
        return;
    // A difference is needed because a monitor left of the primary one has negative coordinates:
    // from -1920 to 0 the width is 1920.
    width = mi.rcWork.right - mi.rcWork.left;
    height = mi.rcWork.bottom - mi.rcWork.top;
}

void platformWindowWorkArea(void* window, std::int32_t& width, std::int32_t& height)
{
    if (!window)
        return;
    monitorWorkArea(MonitorFromWindow(static_cast<HWND>(window), MONITOR_DEFAULTTONEAREST), width, height);
}

std::uint32_t platformWindowDpi(void* window)
{
    return window ? GetDpiForWindow(static_cast<HWND>(window)) : 0;
}

void resizeBrowserWindow(void* parentWindow, webhost::Webview*, std::int32_t width, std::int32_t height)
{
    if (!parentWindow)
        return;
    const HWND child = FindWindowExW(static_cast<HWND>(parentWindow), nullptr, L"webview", nullptr);
    // The flags make Windows ignore the position 0, 0 and the null z-order handle, and leave the
    // keyboard focus where it is.
    if (child)
        SetWindowPos(child, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace VarnossQZ

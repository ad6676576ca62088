/*
 * Opens a plain top-level window as the editor's parent and destroys it again.
 */
#include "editor_platform.h"

#include <windows.h>

namespace qzhost {

EditorWindow openEditorWindow(int width, int height)
{
    // A size of zero or less falls back to 640 by 480.
    RECT frame{0, 0, width > 0 ? width : 640, height > 0 ? height : 480};
    // Grows the rectangle by borders and title bar so that the client area keeps the requested
    // size. Its left and top may turn negative, hence the differences below.
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    HWND window = CreateWindowExW(0, L"STATIC", L"VarnossQZ", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT,
                                  CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    return {window, "HWND"};
}

void closeEditorWindow(EditorWindow& window)
{
    // Clearing the handle makes a second call harmless.
    if (window.handle)
        DestroyWindow(static_cast<HWND>(window.handle));
    window.handle = nullptr;
}

} // namespace qzhost

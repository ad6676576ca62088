/*
 * Turns a key the page gave back into a window message posted to the web view's parent.
 */
#include "editor/host_keys.h"

#include <windows.h>

namespace VarnossQZ {

namespace {

UINT messageFor(HostKeyMessage kind)
{
    switch (kind) {
    case HostKeyMessage::KeyDown:
        return WM_KEYDOWN;
    case HostKeyMessage::KeyUp:
        return WM_KEYUP;
    case HostKeyMessage::SysKeyDown:
        return WM_SYSKEYDOWN;
    case HostKeyMessage::SysKeyUp:
        return WM_SYSKEYUP;
    }
    return WM_KEYDOWN;
}

} // namespace

bool postKeyToHost(void* webviewWindow, const HostKey& key)
{
    if (webviewWindow == nullptr)
        return false;
    // GetAncestor returns the desktop for a top-level window, so that case too counts as having no
    // host window.
    const HWND target = GetAncestor(static_cast<HWND>(webviewWindow), GA_PARENT);
    if (target == nullptr || target == GetDesktopWindow())
        return false;
    const UINT scanCode = MapVirtualKeyW(key.keyCode, MAPVK_VK_TO_VSC);
    const LPARAM lParam = static_cast<LPARAM>(hostKeyLParam(key, scanCode));
    // Posting only queues the message, so true means it was queued, not that the host acted on it.
    return PostMessageW(target, messageFor(hostKeyMessage(key)), key.keyCode, lParam) != FALSE;
}

} // namespace VarnossQZ

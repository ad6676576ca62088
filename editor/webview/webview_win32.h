#pragma once
// The Win32 layer of the editor browser: a "webview" window that becomes a child of the host's
// plug-in window, its size and limits, its title, the content root and termination.

#include "editor/webview/webview.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace webhost {

class WebviewWin32 : public Webview {
public:
    WebviewWin32(HWND parentWindow, bool debug, ReadyCallback ready);
    ~WebviewWin32() override;

    void SetTitle(const std::string& title) override;
    void SetViewSize(std::int32_t width, std::int32_t height, SizeHint hint) override;
    std::string GetContentRoot() override;
    void* GetNativeWindow() override;
    void Terminate() override;

    // Starts the browser in the window; false when it cannot even be asked for.
    virtual bool StartBrowser() = 0;
    // Fits the browser to the window's client area.
    virtual void ResizeBrowser() {}

protected:
    struct Size {
        std::int32_t width = 0;
        std::int32_t height = 0;
    };

    HWND windowHandle = nullptr;
    bool debug = false;
    ReadyCallback readyCallback;
    Size minSize;
    Size maxSize;

private:
    friend LRESULT CALLBACK WebviewWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // Set once the window has gone, so the handle is never used again (it may name another
    // window by then).
    bool windowGone = false;
};

LRESULT CALLBACK WebviewWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The module that holds this code, found from an address inside it; null when that fails.
HMODULE ownModuleHandle();
// The full file name of the plug-in module, cut to bufferUnits - 1 code units; "" on failure.
std::wstring ownModuleFileName(DWORD bufferUnits);

} // namespace webhost

/*
 * Creates and runs the native window that hosts the browser. The constructor registers the window
 * class, creates a top-level window, stores the object's address in it and, given a parent, turns
 * it into a child. From then on WebviewWndProc finds the object through that address and passes on
 * resizing, size limits and destruction. windowGone is the shared sign that the handle is dead:
 * the window procedure sets it, and the methods that change the window check it first. The content
 * root is worked out from the path of the module that holds this code.
 */
#include "editor/webview/webview_win32.h"

#include "sdk/vst3/string_convert.h"

#include <shlwapi.h>

namespace webhost {

namespace {

constexpr wchar_t kWindowClass[] = L"webview";
constexpr UINT kApplicationIcon = 32512;

// Null for messages that arrive before the constructor stores the address or after WM_NCDESTROY
// clears it, so callers check the result.
WebviewWin32* windowObject(HWND window)
{
    return reinterpret_cast<WebviewWin32*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Looked up when needed: a user32 without it must not keep the module from loading.
void makeProcessPerMonitorAware()
{
    using SetAwareness = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (!user32)
        return;
    auto setAwareness = reinterpret_cast<SetAwareness>(
        reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
    if (setAwareness)
        setAwareness(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
}

} // namespace

HMODULE ownModuleHandle()
{
    HMODULE module = nullptr;
    // The address of a function in this module identifies it whatever its file is called, and the
    // unchanged reference count means no handle has to be freed.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&WebviewWndProc), &module))
        return nullptr;
    return module;
}

std::wstring ownModuleFileName(DWORD bufferUnits)
{
    HMODULE module = ownModuleHandle();
    if (!module || bufferUnits == 0)
        return {};
    std::wstring name(bufferUnits, L'\0');
    // With bufferUnits 10 and a 20-unit path the call returns 10, and the result keeps the 9 units
    // before the terminator.
    const DWORD length = GetModuleFileNameW(module, name.data(), bufferUnits);
    if (length == 0)
        return {};
    // A name that does not fit comes back cut, terminated inside the buffer.
    name.resize(length < bufferUnits ? length : bufferUnits - 1);
    return name;
}

WebviewWin32::WebviewWin32(HWND parentWindow, bool debug, ReadyCallback ready)
    : debug(debug), readyCallback(std::move(ready))
{
    HINSTANCE executable = GetModuleHandleW(nullptr);
    HICON icon = static_cast<HICON>(LoadImageW(executable, MAKEINTRESOURCEW(kApplicationIcon), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                               LR_DEFAULTCOLOR));
    HMODULE module = ownModuleHandle();
    if (!module)
        module = executable;

    // A second registration in the process fails and leaves the first in force.
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = WebviewWndProc;
    windowClass.hInstance = module;
    windowClass.hIcon = icon;
    windowClass.hIconSm = icon;
    windowClass.lpszClassName = kWindowClass;
    RegisterClassExW(&windowClass);

    windowHandle = CreateWindowExW(0, kWindowClass, L"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 640, 480,
                                   nullptr, nullptr, module, nullptr);
    if (!windowHandle)
        return;
    // Messages sent during creation found no object; later ones do. A WM_SIZE that arrives before
    // this constructor ends calls the empty ResizeBrowser, since no derived part exists yet.
    SetWindowLongPtrW(windowHandle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

    if (parentWindow) {
        SetParent(windowHandle, parentWindow);
        // Replaces the whole style, dropping the caption and sizing border; the SWP_FRAMECHANGED
        // below makes Windows recompute the frame from it.
        SetWindowLongPtrW(windowHandle, GWL_STYLE, WS_CHILD);
        SetWindowPos(windowHandle, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOSIZE);
        RedrawWindow(windowHandle, nullptr, nullptr, RDW_INVALIDATE);
    }
    // Changes nothing when the host has set the process's awareness already.
    makeProcessPerMonitorAware();
    ShowWindow(windowHandle, SW_SHOW);
    UpdateWindow(windowHandle);
}

WebviewWin32::~WebviewWin32()
{
    // The window must never reach the window procedure with this object's address again.
    if (windowHandle && !windowGone && IsWindow(windowHandle)) {
        // With the address cleared, the WM_DESTROY that DestroyWindow sends at once reaches no
        // half-destroyed object.
        SetWindowLongPtrW(windowHandle, GWLP_USERDATA, 0);
        DestroyWindow(windowHandle);
    }
}

void WebviewWin32::SetTitle(const std::string& title)
{
    if (!windowHandle || windowGone)
        return;
    const std::u16string text = Steinberg::Vst::StringConvert::convert(title);
    // wchar_t is 16 bits wide on Windows, so the UTF-16 text can be passed as it is.
    SetWindowTextW(windowHandle, reinterpret_cast<const wchar_t*>(text.c_str()));
}

void WebviewWin32::SetViewSize(std::int32_t width, std::int32_t height, SizeHint hint)
{
    if (!windowHandle || windowGone)
        return;
    LONG_PTR style = GetWindowLongPtrW(windowHandle, GWL_STYLE);
    if (hint == SizeHint::Fixed)
        style &= ~static_cast<LONG_PTR>(WS_THICKFRAME | WS_MAXIMIZEBOX);
    else
        style |= WS_THICKFRAME | WS_MAXIMIZEBOX;
    SetWindowLongPtrW(windowHandle, GWL_STYLE, style);

    // Max and Min only record a limit that WM_GETMINMAXINFO reads later; the size stays, though
    // the style above has already been made resizable.
    if (hint == SizeHint::Max) {
        maxSize = {width, height};
        return;
    }
    if (hint == SizeHint::Min) {
        minSize = {width, height};
        return;
    }
    SetWindowPos(windowHandle, nullptr, 0, 0, width, height,
                 SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    // Called directly as well, since WM_SIZE comes only when the size really changes.
    ResizeBrowser();
}

std::string WebviewWin32::GetContentRoot()
{
    if (!ownModuleHandle())
        return {};
    std::wstring moduleName(MAX_PATH, L'\0');
    const DWORD length = GetModuleFileNameW(ownModuleHandle(), moduleName.data(), MAX_PATH);
    // A length equal to MAX_PATH means the path was cut, and a cut path would name the wrong
    // folder.
    if (length == 0 || length >= MAX_PATH)
        return {};
    moduleName.resize(length);
    std::wstring folder = moduleName;
    folder.push_back(L'\0');
    if (!PathRemoveFileSpecW(folder.data()))
        return {};
    folder.resize(wcslen(folder.c_str()));
    const std::wstring resources = folder + L"\\..\\Resources\\";
    if (resources.size() >= MAX_PATH)
        return {};
    std::wstring full(MAX_PATH, L'\0');
    const DWORD fullLength = GetFullPathNameW(resources.c_str(), MAX_PATH, full.data(), nullptr);
    if (fullLength == 0 || fullLength >= MAX_PATH)
        return {};
    full.resize(fullLength);
    // Only well-formed UTF-16 converts; anything else is a failure, not a different folder.
    const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, full.c_str(), static_cast<int>(full.size()),
                                          nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return {};
    std::string result(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, full.c_str(), static_cast<int>(full.size()), result.data(),
                        bytes, nullptr, nullptr);
    return result;
}

void* WebviewWin32::GetNativeWindow()
{
    return windowHandle;
}

void WebviewWin32::Terminate()
{
    // DestroyWindow sends WM_DESTROY before it returns, which sets windowGone, so a second call
    // does nothing.
    if (windowHandle && !windowGone && IsWindow(windowHandle))
        DestroyWindow(windowHandle);
}

LRESULT CALLBACK WebviewWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WebviewWin32* object = windowObject(window);
    switch (message) {
    case WM_DESTROY:
        // The window is on its way out already: destroying it again would re-enter here.
        if (object)
            object->windowGone = true;
        return 0;
    case WM_SIZE:
        if (object)
            object->ResizeBrowser();
        return 0;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_GETMINMAXINFO:
        if (object) {
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            // A limit still at its initial 0 by 0 is left to the system's defaults.
            if (object->maxSize.width > 0 && object->maxSize.height > 0) {
                info->ptMaxSize = {object->maxSize.width, object->maxSize.height};
                info->ptMaxTrackSize = info->ptMaxSize;
            }
            if (object->minSize.width > 0 && object->minSize.height > 0)
                info->ptMinTrackSize = {object->minSize.width, object->minSize.height};
        }
        return 0;
    case WM_NCDESTROY:
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        return DefWindowProcW(window, message, wParam, lParam);
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace webhost

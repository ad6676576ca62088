/*
 * These helpers give a test its surroundings: the folder of the running program, the control
 * object of a fake WebView2 DLL, scratch folders and a host window. loaderFake joins programFolder
 * and fakeAt, then resets the fake so that settings from an earlier test do not carry over.
 * Folders from makeTemporaryFolder stay on disk until a caller hands them to removeTree, while
 * HostWindow destroys its own window.
 */
#include "tests/editor_win32/test_support_win32.h"

#include <windows.h>

#include <atomic>

namespace testsupport {

std::wstring programFolder()
{
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    // The separator goes too: C:\t\a.exe gives C:\t, so callers add their own backslash.
    return path.substr(0, path.find_last_of(L"\\/"));
}

FakeWebView2* fakeAt(const std::wstring& dllPath)
{
    HMODULE module = LoadLibraryW(dllPath.c_str());
    if (!module)
        return nullptr;
    auto control = reinterpret_cast<FakeWebView2ControlFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "FakeWebView2Control")));
    // The reference taken by LoadLibraryW is kept, so the DLL stays loaded after the return.
    return control ? control() : nullptr;
}

FakeWebView2* loaderFake(const FakeConfig& config)
{
    FakeWebView2* fake = fakeAt(programFolder() + L"\\WebView2Loader.dll");
    if (fake)
        fake->reset(config);
    return fake;
}

std::wstring makeTemporaryFolder(const wchar_t* prefix)
{
    static std::atomic<int> counter{0};
    wchar_t base[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, base);
    // The process id separates parallel runs and the counter separates calls: prefix x in process
    // 42 gives x-42-1, then x-42-2.
    std::wstring folder = std::wstring(base) + prefix + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                          std::to_wstring(++counter);
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

void removeTree(const std::wstring& folder)
{
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            // Without this skip the recursion would re-enter the same folder or climb into its
            // parent.
            if (name == L"." || name == L"..")
                continue;
            const std::wstring path = folder + L"\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                removeTree(path);
            else
                DeleteFileW(path.c_str());
        } while (FindNextFileW(find, &entry));
        // The search handle is closed first, because an open one can block the folder's removal.
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

bool copyFile(const std::wstring& from, const std::wstring& to)
{
    return CopyFileW(from.c_str(), to.c_str(), FALSE) != 0;
}

void pumpMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

HostWindow::HostWindow()
{
    handle = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
}

HostWindow::~HostWindow()
{
    if (handle && IsWindow(static_cast<HWND>(handle)))
        DestroyWindow(static_cast<HWND>(handle));
}

} // namespace testsupport

#pragma once
// Shared by the browser tests: the program's own folder, the stand-in WebView2 beside it, a
// temporary folder, and a message pump for the windows the tests make.

#include "tests/editor_win32/fake_webview2/fake_webview2.h"

#include <string>

namespace testsupport {

// The folder of the test program (where the stand-in loader lies), without a trailing backslash.
std::wstring programFolder();
// The control of the stand-in loaded from path (loading it if needed); null when it cannot be.
FakeWebView2* fakeAt(const std::wstring& dllPath);
// The stand-in loader beside the program, reset to config.
FakeWebView2* loaderFake(const FakeConfig& config = {});
// A new empty folder below the temporary folder; removed with everything in it by removeTree.
std::wstring makeTemporaryFolder(const wchar_t* prefix);
void removeTree(const std::wstring& folder);
bool copyFile(const std::wstring& from, const std::wstring& to);
// Handles every message waiting for this thread.
void pumpMessages();
// A plain top-level window standing in for the host's plug-in window.
struct HostWindow {
    HostWindow();
    ~HostWindow();
    void* handle = nullptr;
};

} // namespace testsupport

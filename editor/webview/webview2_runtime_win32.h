#pragma once
// Finding the WebView2 runtime: WebView2Loader.dll beside the plug-in module when there is one,
// otherwise the installed Evergreen runtime (or an Edge preview channel) named in the registry,
// whose own entry point is then called. Nothing here runs before the editor is opened.

#include "editor/webview/webview2_win32.h"

#include <optional>
#include <string>

namespace webhost {

// Where a runtime DLL was found and how it was found: 0 from the registry, 1 from a fixed folder.
struct RuntimeLocation {
    std::wstring dllPath;
    int runtimeType = 0;
};

// The runtime DLL of a version folder for this process's architecture.
std::wstring runtimeDllOfVersionFolder(const std::wstring& versionFolder);
// True when the last part of the folder is a version a.b.c.d of at least 86.0.616.0.
bool isUsableVersionFolder(const std::wstring& versionFolder);

// The installed runtime, after the browser-folder and channel overrides (environment variables,
// then the WebView2 policies); an error code when there is none or the override is unusable.
struct RuntimeSearchResult {
    std::optional<RuntimeLocation> location;
    HRESULT error = S_OK;
};
RuntimeSearchResult findInstalledRuntime();

// The user data folder after the WEBVIEW2_USER_DATA_FOLDER / UserDataFolder policy override.
std::wstring effectiveUserDataFolder(const std::wstring& userDataFolder);

// Starts creating an environment for userDataFolder, taking the loader from loaderFolder when one
// lies there. The environment arrives in handler; the result is that of starting the request.
HRESULT startWebView2Environment(const std::wstring& loaderFolder, const std::wstring& userDataFolder,
                                 webview2::EnvironmentCompletedHandler* handler);

} // namespace webhost

#pragma once
// The editor browser on Microsoft Edge WebView2, inside the Win32 "webview" window.

#include "editor/webview/webview2_win32.h"
#include "editor/webview/webview_win32.h"

#include <cstdint>
#include <memory>
#include <string>

namespace webhost {

// 64-bit FNV-1a over UTF-16 text, two bytes per code unit, low byte first.
std::uint64_t fnv1a64(const std::wstring& text);
// "<localAppData>\webhost\<16 hex digits of the module path's hash>"; "" when it does not fit.
std::wstring userDataFolderFor(const std::wstring& localAppData, const std::wstring& modulePath);

// What the WebView2 handlers reach the browser through; cleared when the browser goes, so a
// callback that arrives later does nothing.
struct BrowserLink;

class EdgeChromiumBrowser : public WebviewWin32 {
public:
    EdgeChromiumBrowser(HWND parentWindow, bool debug, ReadyCallback ready);
    ~EdgeChromiumBrowser() override;

    void Navigate(const std::string& url) override;
    void EvalJS(const std::string& script, ScriptResultCallback callback) override;
    void AddInitScript(const std::string& script) override;
    void SetVisible(bool visible) override;
    void SetContentScale(double scale) override;
    void Dispatch(DispatchTask task) override;
    bool StartBrowser() override;
    void ResizeBrowser() override;

    HRESULT OnEnvironmentCreated(HRESULT errorCode, webview2::Environment* environment);
    HRESULT OnControllerCreated(HRESULT errorCode, webview2::Controller* controller);
    HRESULT OnWebMessageReceived(webview2::WebView* sender, webview2::WebMessageReceivedEventArgs* args);
    HRESULT OnPermissionRequested(webview2::WebView* sender, webview2::PermissionRequestedEventArgs* args);
    HRESULT OnNavigationStarting(webview2::WebView* sender, webview2::NavigationStartingEventArgs* args);

    // The user data folder WebView2 is started with.
    const wchar_t* dataFolder() const { return browserDataFolder; }

private:
    void MakeUserDataFolder();

    wchar_t browserDataFolder[MAX_PATH] = {};
    webview2::WebView* coreWebView = nullptr;
    webview2::Controller* webviewController = nullptr;
    webview2::ControllerCompletedHandler* controllerCompletedHandler = nullptr;
    webview2::EnvironmentCompletedHandler* environmentCompletedHandler = nullptr;
    webview2::WebMessageReceivedEventHandler* webMessageHandler = nullptr;
    webview2::PermissionRequestedEventHandler* permissionHandler = nullptr;
    webview2::NavigationStartingEventHandler* navigationHandler = nullptr;
    webview2::Settings* webviewSettings = nullptr;
    EventRegistrationToken webMessageToken{};
    EventRegistrationToken permissionToken{};
    EventRegistrationToken navigationToken{};
    double rasterizationScale = 1.0;
    // The address the host navigated to: the one page that is answered and may be shown.
    std::wstring pageAddress;
    bool readyDone = false;
    std::shared_ptr<BrowserLink> link;
};

} // namespace webhost

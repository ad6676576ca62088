/*
 * Hosts a WebView2 control in the parent window through a chain of asynchronous steps:
 * CreateWebview builds the browser and calls StartBrowser, OnEnvironmentCreated asks for a
 * controller, and OnControllerCreated configures the view and runs the ready callback. Until that
 * last step has obtained coreWebView, Navigate, AddInitScript and EvalJS drop their calls, so the
 * host starts its work from the ready callback. pageAddress, set by Navigate, is what incoming
 * messages, clipboard requests and navigations are checked against. The WebView2 callbacks reach
 * the browser through a shared BrowserLink, which the destructor clears before it tears anything
 * down.
 */
#include "editor/webview/edge_chromium_browser_win32.h"

#include "editor/webview/com_handler_win32.h"
#include "editor/webview/page_address_win32.h"
#include "editor/webview/webview2_runtime_win32.h"
#include "sdk/vst3/string_convert.h"

#include <shlobj.h>

#include <functional>

namespace webhost {

// Owned jointly by the browser and the callbacks that captured it, so it can still be tested after
// the browser is destroyed.
struct BrowserLink {
    EdgeChromiumBrowser* browser = nullptr;
};

namespace {

using Steinberg::Vst::StringConvert::convert;

// Gives every document window.external.invoke before the bridge's stubs use it.
constexpr char kExternalInvokeScript[] = "window.external={invoke:s=>window.chrome.webview.postMessage(s)}";

// wchar_t is 16 bits on Windows, so UTF-16 units are copied one for one and a surrogate pair stays
// two units.
std::wstring toWide(const std::string& utf8)
{
    const std::u16string text = convert(utf8);
    return std::wstring(text.begin(), text.end());
}

std::string toUtf8(const wchar_t* text)
{
    if (!text)
        return {};
    return convert(std::u16string(reinterpret_cast<const char16_t*>(text)));
}

// A string that WebView2 handed out, freed with the allocator it came from.
struct CoString {
    // Getters write straight into this field through its address. It stays null if nothing was
    // handed out, which CoTaskMemFree accepts.
    LPWSTR text = nullptr;
    CoString() = default;
    // A copy would free the same string twice.
    CoString(const CoString&) = delete;
    CoString& operator=(const CoString&) = delete;
    ~CoString() { CoTaskMemFree(text); }
    std::wstring value() const { return text ? std::wstring(text) : std::wstring(); }
};

// Takes the pointer by reference so that the member itself is nulled, which makes a second call
// harmless.
template <class Interface>
void releaseAndClear(Interface*& pointer)
{
    if (pointer) {
        pointer->Release();
        pointer = nullptr;
    }
}

// A COM handler whose Invoke calls a function.
template <class Interface, const GUID& interfaceId, class... Args>
class CallbackHandler final : public ComHandler<CallbackHandler<Interface, interfaceId, Args...>, Interface, interfaceId> {
public:
    explicit CallbackHandler(std::function<HRESULT(Args...)> function) : function(std::move(function)) {}

    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override
    {
        // Nothing may leave a WebView2 handler abnormally.
        try {
            return function(args...);
        } catch (...) {
            return E_FAIL;
        }
    }

private:
    // Release() in the base deletes through the derived type and needs this access. With the
    // destructor private, other code cannot delete a handler or put one on the stack, so its
    // lifetime follows the reference count.
    friend class ComHandler<CallbackHandler, Interface, interfaceId>;
    ~CallbackHandler() = default;

    std::function<HRESULT(Args...)> function;
};

using EnvironmentHandler = CallbackHandler<webview2::EnvironmentCompletedHandler,
                                           webview2::IID_EnvironmentCompletedHandler, HRESULT, webview2::Environment*>;
using ControllerHandler = CallbackHandler<webview2::ControllerCompletedHandler,
                                          webview2::IID_ControllerCompletedHandler, HRESULT, webview2::Controller*>;
using MessageHandler = CallbackHandler<webview2::WebMessageReceivedEventHandler,
                                       webview2::IID_WebMessageReceivedEventHandler, webview2::WebView*,
                                       webview2::WebMessageReceivedEventArgs*>;
using PermissionHandler = CallbackHandler<webview2::PermissionRequestedEventHandler,
                                          webview2::IID_PermissionRequestedEventHandler, webview2::WebView*,
                                          webview2::PermissionRequestedEventArgs*>;
using NavigationHandler = CallbackHandler<webview2::NavigationStartingEventHandler,
                                          webview2::IID_NavigationStartingEventHandler, webview2::WebView*,
                                          webview2::NavigationStartingEventArgs*>;
using ScriptHandler = CallbackHandler<webview2::ExecuteScriptCompletedHandler,
                                      webview2::IID_ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;

// Wraps a browser method so that it runs only while the browser exists.
template <class... Args>
std::function<HRESULT(Args...)> whileAlive(const std::shared_ptr<BrowserLink>& link,
                                           HRESULT (EdgeChromiumBrowser::*method)(Args...))
{
    // The lambda holds the link and not the browser, and tests it at the time of the call.
    // WebView2 may keep a handler longer than the browser lives; such a late call returns E_FAIL
    // without touching freed memory.
    return [link, method](Args... args) -> HRESULT {
        if (!link->browser)
            return E_FAIL;
        return (link->browser->*method)(args...);
    };
}

} // namespace

std::uint64_t fnv1a64(const std::wstring& text)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (wchar_t unit : text) {
        const auto value = static_cast<std::uint16_t>(unit);
        // The unit 0x0041 is hashed as 0x41, then 0x00. The folder name depends on this order, so
        // changing it would move existing user data to a different folder.
        for (std::uint8_t byte : {static_cast<std::uint8_t>(value & 0xff), static_cast<std::uint8_t>(value >> 8)}) {
            hash ^= byte;
            hash *= 0x100000001b3ull;
        }
    }
    return hash;
}

std::wstring userDataFolderFor(const std::wstring& localAppData, const std::wstring& modulePath)
{
    static constexpr wchar_t digits[] = L"0123456789abcdef";
    std::uint64_t hash = fnv1a64(modulePath);
    std::wstring hex(16, L'0');
    // Fills the digits from the right, lowest four bits first, and keeps leading zeros: a hash of
    // 0x1f gives fourteen zeros followed by "1f".
    for (int i = 15; i >= 0; --i, hash >>= 4)
        hex[i] = digits[hash & 0xf];
    std::wstring folder = localAppData + L"\\webhost\\" + hex;
    // MAX_PATH (260) includes the terminator, so 259 characters is the longest folder accepted.
    // MakeUserDataFolder relies on this limit when it copies into its fixed array.
    if (folder.size() >= MAX_PATH)
        return {};
    return folder;
}

EdgeChromiumBrowser::EdgeChromiumBrowser(HWND parentWindow, bool debug, ReadyCallback ready)
    : WebviewWin32(parentWindow, debug, std::move(ready)), link(std::make_shared<BrowserLink>())
{
    // The link stores a raw pointer, so the browser must stay at this address for its whole life.
    link->browser = this;
    MakeUserDataFolder();
    // A new handler starts with one reference, which belongs to the browser and is released in the
    // destructor.
    controllerCompletedHandler = new ControllerHandler(whileAlive(link, &EdgeChromiumBrowser::OnControllerCreated));
    environmentCompletedHandler = new EnvironmentHandler(whileAlive(link, &EdgeChromiumBrowser::OnEnvironmentCreated));
    webMessageHandler = new MessageHandler(whileAlive(link, &EdgeChromiumBrowser::OnWebMessageReceived));
    permissionHandler = new PermissionHandler(whileAlive(link, &EdgeChromiumBrowser::OnPermissionRequested));
    navigationHandler = new NavigationHandler(whileAlive(link, &EdgeChromiumBrowser::OnNavigationStarting));
}

EdgeChromiumBrowser::~EdgeChromiumBrowser()
{
    // Must come first: removing the events and closing the controller may still lead to callbacks,
    // and from here on those find no browser.
    link->browser = nullptr;
    if (coreWebView) {
        coreWebView->remove_WebMessageReceived(webMessageToken);
        coreWebView->remove_PermissionRequested(permissionToken);
        coreWebView->remove_NavigationStarting(navigationToken);
    }
    if (webviewController) {
        // Close() shuts the view down even if someone else still holds a reference to the
        // controller; releasing alone would not.
        webviewController->Close();
        releaseAndClear(webviewController);
    }
    releaseAndClear(coreWebView);
    releaseAndClear(webviewSettings);
    releaseAndClear(permissionHandler);
    releaseAndClear(webMessageHandler);
    releaseAndClear(navigationHandler);
    releaseAndClear(environmentCompletedHandler);
    releaseAndClear(controllerCompletedHandler);
    readyCallback = nullptr;
}

// Leaves browserDataFolder empty if the local application data path or the module path cannot be
// found, or if the result is too long.
void EdgeChromiumBrowser::MakeUserDataFolder()
{
    wchar_t localAppData[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, localAppData)))
        return;
    const std::wstring modulePath = ownModuleFileName(MAX_PATH);
    if (modulePath.empty())
        return;
    const std::wstring folder = userDataFolderFor(localAppData, modulePath);
    // wstring::copy writes no terminator, so the next line adds it. An empty folder copies nothing
    // and gets its terminator at index 0.
    folder.copy(browserDataFolder, MAX_PATH - 1);
    browserDataFolder[folder.size()] = L'\0';
}

void EdgeChromiumBrowser::Navigate(const std::string& url)
{
    if (!coreWebView)
        return;
    // Set before the navigation starts, because OnNavigationStarting cancels whatever does not
    // match this address.
    pageAddress = toWide(url);
    coreWebView->Navigate(pageAddress.c_str());
}

void EdgeChromiumBrowser::AddInitScript(const std::string& script)
{
    if (!coreWebView)
        return;
    // Applies to documents created from now on, not to the one already loaded.
    coreWebView->AddScriptToExecuteOnDocumentCreated(toWide(script).c_str(), nullptr);
}

void EdgeChromiumBrowser::EvalJS(const std::string& script, ScriptResultCallback callback)
{
    if (!coreWebView)
        return;
    // Captures the link because the script may finish after the browser is gone; the callback is
    // then skipped. It is also skipped when the script call fails or its result does not parse.
    auto completion = [link = link, callback = std::move(callback)](HRESULT errorCode, LPCWSTR resultJson) -> HRESULT {
        if (FAILED(errorCode))
            return E_FAIL;
        if (!link->browser || !callback)
            return S_OK;
        // The false argument makes a parse error yield a discarded value instead of an exception.
        const json value = json::parse(toUtf8(resultJson), nullptr, false);
        if (!value.is_discarded())
            callback(value);
        return S_OK;
    };
    auto* handler = new ScriptHandler(std::move(completion));
    coreWebView->ExecuteScript(toWide(script).c_str(), handler);
    // Gives up the reference from new. WebView2 holds its own until the script has completed.
    handler->Release();
}

void EdgeChromiumBrowser::SetVisible(bool visible)
{
    if (!webviewController)
        return;
    webviewController->put_IsVisible(visible ? TRUE : FALSE);
    if (visible)
        ResizeBrowser();
}

void EdgeChromiumBrowser::SetContentScale(double scale)
{
    // Written as a negated comparison so that NaN is rejected along with zero and negative values.
    if (!(scale > 0.0))
        return;
    // Kept even without a controller, so a scale set early is applied later by
    // OnControllerCreated.
    rasterizationScale = scale;
    if (!webviewController)
        return;
    // An optional interface: on a runtime without it the scale is remembered but has no effect on
    // the view.
    webview2::Controller3* controller3 = nullptr;
    if (SUCCEEDED(webviewController->QueryInterface(webview2::IID_Controller3, reinterpret_cast<void**>(&controller3))) &&
        controller3) {
        controller3->put_RasterizationScale(scale);
        controller3->Release();
    }
}

void EdgeChromiumBrowser::ResizeBrowser()
{
    if (!webviewController)
        return;
    RECT bounds{};
    GetClientRect(windowHandle, &bounds);
    webviewController->put_Bounds(bounds);
}

// Runs the task at once on the calling thread, so it has finished when Dispatch returns. Nothing
// is queued or moved to another thread.
void EdgeChromiumBrowser::Dispatch(DispatchTask task)
{
    if (task)
        task();
}

bool EdgeChromiumBrowser::StartBrowser()
{
    std::wstring loaderFolder = ownModuleFileName(32768);
    const auto slash = loaderFolder.find_last_of(L"\\/");
    // Cuts the file name and the separator before it: "C:\Plug\a.dll" becomes "C:\Plug". A path
    // without a separator becomes empty.
    loaderFolder.resize(slash == std::wstring::npos ? 0 : slash);
    // Success means that the start was accepted. The view itself becomes usable once
    // OnControllerCreated has run.
    return SUCCEEDED(startWebView2Environment(loaderFolder, browserDataFolder, environmentCompletedHandler));
}

HRESULT EdgeChromiumBrowser::OnEnvironmentCreated(HRESULT errorCode, webview2::Environment* environment)
{
    if (FAILED(errorCode) || !environment)
        return E_FAIL;
    environment->CreateCoreWebView2Controller(windowHandle, controllerCompletedHandler);
    return S_OK;
}

HRESULT EdgeChromiumBrowser::OnControllerCreated(HRESULT errorCode, webview2::Controller* controller)
{
    // One controller per browser: a second arrival changes nothing and readies nothing.
    if (FAILED(errorCode) || !controller || webviewController)
        return E_FAIL;
    webviewController = controller;
    // The controller argument is borrowed for the length of the callback, so the browser takes its
    // own reference. The pointers fetched below arrive already referenced. An early return leaves
    // them all for the destructor to release, and the ready callback does not run.
    webviewController->AddRef();

    if (webviewController->get_CoreWebView2(&coreWebView) != S_OK || !coreWebView)
        return E_FAIL;

    // A version test: the interface is requested just to see whether the runtime offers it and is
    // released straight away. An older runtime ends the setup here.
    IUnknown* newEnough = nullptr;
    if (FAILED(coreWebView->QueryInterface(webview2::IID_WebView10, reinterpret_cast<void**>(&newEnough))) ||
        !newEnough)
        return E_FAIL;
    newEnough->Release();

    if (coreWebView->get_Settings(&webviewSettings) != S_OK || !webviewSettings)
        return E_FAIL;
    webviewSettings->put_IsZoomControlEnabled(FALSE);

    webview2::Settings5* settings5 = nullptr;
    if (SUCCEEDED(webviewSettings->QueryInterface(webview2::IID_Settings5, reinterpret_cast<void**>(&settings5))) &&
        settings5) {
        settings5->put_IsPinchZoomEnabled(FALSE);
        settings5->Release();
    }

    webview2::Controller3* controller3 = nullptr;
    if (SUCCEEDED(webviewController->QueryInterface(webview2::IID_Controller3, reinterpret_cast<void**>(&controller3))) &&
        controller3) {
        // The host decides the scale. With detection left on, the runtime would replace it when
        // the window moves to a monitor with another scale.
        controller3->put_ShouldDetectMonitorScaleChanges(FALSE);
        controller3->put_RasterizationScale(rasterizationScale);
        controller3->Release();
    }

    if (debug && coreWebView->OpenDevToolsWindow() != S_OK)
        return E_FAIL;
    // The event handlers and the init script are in place before the ready callback, so they
    // already cover the first page the host opens from it.
    if (coreWebView->add_WebMessageReceived(webMessageHandler, &webMessageToken) != S_OK)
        return E_FAIL;
    if (coreWebView->add_PermissionRequested(permissionHandler, &permissionToken) != S_OK)
        return E_FAIL;
    // Keeps the view on the host's page: links, redirects and dropped files do not replace it.
    if (coreWebView->add_NavigationStarting(navigationHandler, &navigationToken) != S_OK)
        return E_FAIL;
    AddInitScript(kExternalInvokeScript);

    if (!readyDone) {
        // Set before the callback runs, so that a nested arrival cannot run it a second time.
        readyDone = true;
        if (readyCallback)
            readyCallback(this);
    }
    return S_OK;
}

HRESULT EdgeChromiumBrowser::OnWebMessageReceived(webview2::WebView* sender, webview2::WebMessageReceivedEventArgs* args)
{
    if (!args)
        return S_OK;
    // Only the host's own page is answered.
    CoString source;
    if (FAILED(args->get_Source(&source.text)) || !isSamePage(source.value(), pageAddress))
        return S_OK;
    CoString message;
    // Fails for a message that is not a string; such a message is neither handled nor echoed.
    if (FAILED(args->TryGetWebMessageAsString(&message.text)) || !message.text)
        return S_OK;
    try {
        HandleScriptMessage(toUtf8(message.text));
    } catch (...) {
        // A message that fails is dropped; the echo still follows.
    }
    // The echo returns the original text unchanged, to the view that sent it where that is known.
    webview2::WebView* target = sender ? sender : coreWebView;
    if (target)
        target->PostWebMessageAsString(message.text);
    return S_OK;
}

HRESULT EdgeChromiumBrowser::OnPermissionRequested(webview2::WebView* sender, webview2::PermissionRequestedEventArgs* args)
{
    if (!args)
        return S_OK;
    // Returning without setting a state leaves the decision to the runtime, which is what happens
    // for other permission kinds.
    INT32 kind = 0;
    if (FAILED(args->get_PermissionKind(&kind)) || kind != webview2::PermissionKindClipboardRead)
        return S_OK;
    // The grant is for the host's page only; anything else keeps the runtime's default. The
    // runtime names the requester by its origin, so the page's own origin counts as the page.
    CoString uri;
    if (FAILED(args->get_Uri(&uri.text)) ||
        !(isSamePage(uri.value(), pageAddress) || isOriginOfPage(uri.value(), pageAddress)))
        return S_OK;
    args->put_State(webview2::PermissionStateAllow);
    return S_OK;
}

HRESULT EdgeChromiumBrowser::OnNavigationStarting(webview2::WebView* sender, webview2::NavigationStartingEventArgs* args)
{
    if (!args)
        return S_OK;
    CoString uri;
    // An address that cannot be read is cancelled too, so a failure here never lets a page
    // through.
    if (FAILED(args->get_Uri(&uri.text)) || !isSamePage(uri.value(), pageAddress))
        args->put_Cancel(TRUE);
    return S_OK;
}

std::unique_ptr<Webview> CreateWebview(void* parentWindow, bool debug, ReadyCallback ready, Steinberg::FUnknown*)
{
    auto browser = std::make_unique<EdgeChromiumBrowser>(static_cast<HWND>(parentWindow), debug, std::move(ready));
    // On failure the unique_ptr destroys the browser, which releases its handlers, and the caller
    // gets null.
    if (!browser->StartBrowser())
        return nullptr;
    return browser;
}

} // namespace webhost

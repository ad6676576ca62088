/*
 * Plays the WebView2 loader and runtime inside one DLL, logging what the browser does and letting
 * a test decide when each asynchronous step ends. An exported create function stores the
 * environment handler, completeEnvironment invokes it, and the controller request made there
 * stores the handler for completeController. Event and script handlers given to the web view wait
 * likewise until a test raises them. The objects, handlers, settings and log share one static
 * State, so log lines keep their order across objects and a reset has to separate the tests.
 * Nothing is locked, so use it from one thread.
 */
#include "tests/editor_win32/fake_webview2/fake_webview2.h"

#include "editor/webview/webview2_win32.h"

#include <deque>
#include <string>

namespace {

namespace wv = webhost::webview2;

// Keeps the log plain ASCII: a character from 128 up becomes a question mark, and one stored as a
// surrogate pair becomes two. A null pointer turns into "<null>", so it can be told from an empty
// string.
std::string narrow(const wchar_t* text)
{
    if (!text)
        return "<null>";
    std::string result;
    for (; *text; ++text)
        result.push_back(*text < 128 ? static_cast<char>(*text) : '?');
    return result;
}

// COM hands strings out in memory from CoTaskMemAlloc, which the receiver frees with
// CoTaskMemFree. Memory from new would break that release.
LPWSTR coString(const std::wstring& text)
{
    // One unit more than the text, for the terminator written below, because std::wstring::copy
    // does not add one.
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    text.copy(copy, text.size());
    copy[text.size()] = L'\0';
    return copy;
}

// State contains the fake objects by value, so it can be completed only after them. Methods that
// need its fields are therefore declared in the classes and defined further down.
struct State;
State& state();

// Declared early for the inline methods of the fakes, which log before State is complete.
void record(const std::string& line);

// Reference counting shared by every fake object: the object itself lives as long as the fake,
// only the references others hold are counted and logged.
struct Counted {
    // Prefix of the release lines in the log, for example "WebView.Release(1)".
    const char* name;
    // Starts at 0 and not at 1: handing the object out adds the first reference, so the count is
    // just what others hold.
    ULONG references = 0;
    explicit Counted(const char* name) : name(name) {}
    // Not logged. A new reference is visible in the log only through the number that the next
    // release leaves.
    ULONG addRef() { return ++references; }
    // Nothing is deleted at zero, because the objects are members of the static State. After
    // get_CoreWebView2 and one QueryInterface the count is 2, and the next call logs "Release(1)".
    // The count is unsigned, so one release too many would wrap to a huge value.
    ULONG release()
    {
        --references;
        record(std::string(name) + ".Release(" + std::to_string(references) + ")");
        return references;
    }
};

// Puts a handler into a slot and takes a reference to it, giving back the one held for an earlier
// occupant. A null handler leaves the slot empty.
template <class Handler>
void hold(Handler*& slot, Handler* handler)
{
    if (slot)
        slot->Release();
    slot = handler;
    if (slot)
        slot->AddRef();
}

// Clears the slot after giving back its reference, so dropping an empty slot again does nothing.
template <class Handler>
void drop(Handler*& slot)
{
    if (slot)
        slot->Release();
    slot = nullptr;
}

// Serves the log alone; the QueryInterface methods decide by the GUID themselves. An interface
// missing from this list appears as "other".
const char* iidName(REFIID riid)
{
    if (IsEqualGUID(riid, wv::IID_Environment))
        return "Environment";
    if (IsEqualGUID(riid, wv::IID_Controller))
        return "Controller";
    if (IsEqualGUID(riid, wv::IID_Controller2))
        return "Controller2";
    if (IsEqualGUID(riid, wv::IID_Controller3))
        return "Controller3";
    if (IsEqualGUID(riid, wv::IID_WebView))
        return "WebView";
    if (IsEqualGUID(riid, wv::IID_WebView10))
        return "WebView10";
    if (IsEqualGUID(riid, wv::IID_Settings))
        return "Settings";
    if (IsEqualGUID(riid, wv::IID_Settings5))
        return "Settings5";
    if (IsEqualGUID(riid, IID_IUnknown))
        return "IUnknown";
    return "other";
}

// Derives from the newest settings interface used here, so one object can serve as both Settings
// and Settings5. The overrides have to cover the whole interface; those answering E_NOTIMPL leave
// no trace in the log, so a start step that begins to use one needs a real body here.
struct FakeSettings final : wv::Settings5, Counted {
    FakeSettings() : Counted("Settings") {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return release(); }
    HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL*) override { return E_NOTIMPL; }
    // The log prefix names the interface that brings the method in, "Settings" here and
    // "Settings5" for pinch zoom, although both run on the same object. A BOOL is printed as a
    // number, so FALSE reads 0.
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) override
    {
        record("Settings.put_IsZoomControlEnabled(" + std::to_string(value) + ")");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AreBrowserAcceleratorKeysEnabled(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsPasswordAutosaveEnabled(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_IsPasswordAutosaveEnabled(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsGeneralAutofillEnabled(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsPinchZoomEnabled(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL value) override
    {
        record("Settings5.put_IsPinchZoomEnabled(" + std::to_string(value) + ")");
        return S_OK;
    }
};

// Holds no state of its own: its handlers and pending scripts are kept in State, where the test
// control can reach them. The add and remove methods backed by such a slot are defined below
// State.
struct FakeWebView final : wv::WebView, Counted {
    FakeWebView() : Counted("WebView") {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return release(); }
    HRESULT STDMETHODCALLTYPE get_Settings(wv::Settings** settings) override;
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR*) override { return E_NOTIMPL; }
    // Records the address and loads nothing. It does not raise the navigation event either; a test
    // does that with startNavigation.
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override
    {
        record("WebView.Navigate(" + narrow(uri) + ")");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(wv::NavigationStartingEventHandler* handler,
                                                     EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_ContentLoading(void*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_SourceChanged(void*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_HistoryChanged(void*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(void*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(wv::NavigationStartingEventHandler*,
                                                          EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(void*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(void*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_PermissionRequested(wv::PermissionRequestedEventHandler* handler,
                                                      EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(void*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken) override { return E_NOTIMPL; }
    // A handler passed along is never invoked, but it changes the log line to end in ", handler)".
    // A browser that began to wait for this completion would thus fail the exact comparisons in
    // the tests.
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR script, void* handler) override
    {
        record("WebView.AddScriptToExecuteOnDocumentCreated(" + narrow(script) + (handler ? ", handler)" : ")"));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, wv::ExecuteScriptCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE CapturePreview(INT32, void*, void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reload() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR) override { return E_NOTIMPL; }
    // This is the browser's echo to the page. There is no page, so the text ends up in the log.
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override
    {
        record("WebView.PostWebMessageAsString(" + narrow(text) + ")");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(wv::WebMessageReceivedEventHandler* handler,
                                                     EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR, void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GoBack() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GoForward() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stop() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(void*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(void*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override;
    HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(void*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(void*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR, INT32) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR, INT32) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(void*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken) override { return E_NOTIMPL; }
};

// One object answers for the base controller and its later versions. Calls from the third version
// are logged as "Controller3", the older ones as "Controller".
struct FakeController final : wv::Controller3, Counted {
    FakeController() : Counted("Controller") {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return release(); }
    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override
    {
        record("Controller.put_IsVisible(" + std::to_string(visible) + ")");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT*) override { return E_NOTIMPL; }
    // The four numbers are the edges left, top, right and bottom, not a width and height. A 320 by
    // 240 view at the origin reads (0,0,320,240).
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override
    {
        record("Controller.put_Bounds(" + std::to_string(bounds.left) + "," + std::to_string(bounds.top) + "," +
               std::to_string(bounds.right) + "," + std::to_string(bounds.bottom) + ")");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(void*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE MoveFocus(INT32) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(void*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_GotFocus(void*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_LostFocus(void*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(void*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return E_NOTIMPL; }
    // Closing drops neither handlers nor references. What remains counted after it is what the
    // browser itself has not given back.
    HRESULT STDMETHODCALLTYPE Close() override
    {
        record("Controller.Close()");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(wv::WebView** webView) override;
    HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(wv::Color*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(wv::Color) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_RasterizationScale(double*) override { return E_NOTIMPL; }
    // std::to_string prints six decimals, so 1.5 is logged as 1.500000 and expected lines have to
    // be written that way.
    HRESULT STDMETHODCALLTYPE put_RasterizationScale(double scale) override
    {
        record("Controller3.put_RasterizationScale(" + std::to_string(scale) + ")");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ShouldDetectMonitorScaleChanges(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL value) override
    {
        record("Controller3.put_ShouldDetectMonitorScaleChanges(" + std::to_string(value) + ")");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_RasterizationScaleChanged(void*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_RasterizationScaleChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_BoundsMode(INT32*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_BoundsMode(INT32) override { return E_NOTIMPL; }
};

// First object the browser receives. Its one working job is to take the request for a controller.
struct FakeEnvironment final : wv::Environment, Counted {
    FakeEnvironment() : Counted("Environment") {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return release(); }
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND parent, wv::ControllerCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(void*, int, LPCWSTR, LPCWSTR, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(void*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override { return E_NOTIMPL; }
};

// Event arguments: made per event, released by whoever raised it.
struct MessageArgs final : wv::WebMessageReceivedEventArgs {
    std::wstring source, text;
    // Chooses between the two kinds of page message: text posted as a string, or some other value
    // that has no string form.
    bool isString = true;
    // Starts with the reference of whoever raises the event, unlike the counted fakes, which start
    // at 0. A handler that adds its own reference keeps the object alive beyond the event.
    ULONG references = 1;
    // Offers no other interface, not even IUnknown, so handlers have to work with the pointer they
    // are given.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The count is copied before the delete, because the member no longer exists afterwards.
        const ULONG left = --references;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override
    {
        *value = coString(source);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override
    {
        *value = coString(isString ? L"\"" + text + L"\"" : text);
        return S_OK;
    }
    // A message that is not a string gives a null pointer and E_INVALIDARG. This is the path by
    // which the browser can tell such messages apart, so it has to check the result before reading
    // the text.
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override
    {
        if (!isString) {
            *value = nullptr;
            return E_INVALIDARG;
        }
        *value = coString(text);
        return S_OK;
    }
};

// Carries the question in and the decision out: requestPermission fills the address and kind, the
// handler may set the state, and the state is read back once the handler returns.
struct PermissionArgs final : wv::PermissionRequestedEventArgs {
    std::wstring uri;
    INT32 kind = 0;
    // Stays at the default unless the handler calls put_State, so an untouched request reads as
    // left to the runtime.
    INT32 state = wv::PermissionStateDefault;
    ULONG references = 1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --references;
        if (left == 0)
            delete this;
        return left;
    }
    // Makes a fresh copy on each call, which then belongs to the handler.
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override
    {
        *value = coString(uri);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_PermissionKind(INT32* value) override
    {
        *value = kind;
        return S_OK;
    }
    // Fixed at TRUE, so tests cannot show a difference between requests from a click and requests
    // from a script.
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override
    {
        *value = TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_State(INT32* value) override
    {
        *value = state;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_State(INT32 value) override
    {
        state = value;
        return S_OK;
    }
    // No deferral is offered, so the decision has to be made before the handler returns.
    HRESULT STDMETHODCALLTYPE GetDeferral(void**) override { return E_NOTIMPL; }
};

// Works like the permission arguments: the address goes in, and startNavigation reads the cancel
// flag after the handler has run.
struct NavigationArgs final : wv::NavigationStartingEventArgs {
    std::wstring uri;
    // Navigation goes ahead unless the handler objects, so a handler that does nothing lets the
    // address through.
    BOOL cancel = FALSE;
    ULONG references = 1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --references;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override
    {
        *value = coString(uri);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override
    {
        *value = TRUE;
        return S_OK;
    }
    // Redirects are not modelled; each raised navigation looks like a direct one.
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override
    {
        *value = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_RequestHeaders(void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override
    {
        *value = cancel;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override
    {
        cancel = value;
        return S_OK;
    }
    // The same number for each event, so it cannot be used here to tell navigations apart.
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override
    {
        *value = 1;
        return S_OK;
    }
};

// Both the control that the tests hold and the home of the objects the browser sees. The COM
// objects reach it through state(), the tests through the FakeWebView2 interface.
struct State final : FakeWebView2 {
    FakeConfig config;
    std::string lines;
    // Copies of the arguments of the create call, since the caller's strings need not outlive it.
    std::wstring dataFolder, executableFolder;
    // The loader entry point writes -2 here and the runtime entry point writes its own argument,
    // so the value helps to show which way the browser started.
    int type = -2;
    bool check = false;
    bool options = false;
    // Held by value, so the addresses given to the browser stay valid for as long as the DLL is
    // loaded, whatever the counts say.
    FakeEnvironment environment;
    FakeController controller;
    FakeWebView webView;
    FakeSettings settings;
    // In this and the next four fields, a non-null pointer stands for one reference taken by hold.
    // Clear such a slot through drop, or release the handler by hand as the complete functions do.
    wv::EnvironmentCompletedHandler* environmentHandler = nullptr;
    wv::ControllerCompletedHandler* controllerHandler = nullptr;
    wv::WebMessageReceivedEventHandler* messageHandler = nullptr;
    wv::PermissionRequestedEventHandler* permissionHandler = nullptr;
    wv::NavigationStartingEventHandler* navigationHandler = nullptr;
    // Unlike the single slots this is a queue, because several scripts can be under way at once.
    // Each entry owns one reference.
    std::deque<wv::ExecuteScriptCompletedHandler*> scripts;

    // Returns the fake to its first state under a new config. Destroy the browser beforehand: a
    // release that arrives after the counts are cleared would wrap them.
    void reset(const FakeConfig& newConfig) override
    {
        drop(environmentHandler);
        drop(controllerHandler);
        drop(messageHandler);
        drop(permissionHandler);
        drop(navigationHandler);
        for (auto* handler : scripts)
            handler->Release();
        scripts.clear();
        config = newConfig;
        // Done after the handlers are let go, as is clearing the log. Anything a dying handler
        // releases or logs is thereby wiped and cannot leak into the next test.
        environment.references = controller.references = webView.references = settings.references = 0;
        lines.clear();
        dataFolder.clear();
        executableFolder.clear();
        type = -2;
        check = options = false;
    }
    // The pointer goes stale with the next recorded call, so a caller that keeps the text has to
    // copy it.
    const char* log() override { return lines.c_str(); }
    void clearLog() override { lines.clear(); }
    const wchar_t* userDataFolder() override { return dataFolder.c_str(); }
    const wchar_t* browserFolder() override { return executableFolder.c_str(); }
    int runtimeType() override { return type; }
    bool checkRunningInstance() override { return check; }
    bool optionsGiven() override { return options; }

    // Ends the first asynchronous step with the result the test wants. S_FALSE means nothing was
    // waiting; otherwise the handler's own answer comes back, which is how tests see that the
    // browser refused.
    HRESULT completeEnvironment(HRESULT errorCode) override
    {
        wv::EnvironmentCompletedHandler* handler = environmentHandler;
        // The slot is emptied before the call, so the step counts as finished while the handler
        // runs and a second completion finds nothing. The slot's reference moves to the local
        // pointer and is given back after the call.
        environmentHandler = nullptr;
        if (!handler)
            return S_FALSE;
        // An error code comes with a null environment. On success the browser asks for its
        // controller during this call, which fills controllerHandler for the next step.
        const HRESULT result = handler->Invoke(errorCode, SUCCEEDED(errorCode) ? &environment : nullptr);
        handler->Release();
        return result;
    }
    HRESULT completeController(HRESULT errorCode, bool nullController) override
    {
        wv::ControllerCompletedHandler* handler = controllerHandler;
        controllerHandler = nullptr;
        if (!handler)
            return S_FALSE;
        // The pointer depends on nullController and not on the error code. That allows success
        // without a controller, and also an error that still carries one, which the browser then
        // must not use.
        const HRESULT result = handler->Invoke(errorCode, nullController ? nullptr : &controller);
        handler->Release();
        return result;
    }
    bool environmentPending() override { return environmentHandler != nullptr; }
    bool controllerPending() override { return controllerHandler != nullptr; }

    // Raises the message event as if the page at source had posted text. The handler stays
    // registered, so this can be repeated. Both strings have to be non-null, as they are copied
    // into std::wstring.
    HRESULT postMessage(const wchar_t* source, const wchar_t* text, bool isString) override
    {
        if (!messageHandler)
            return S_FALSE;
        auto* args = new MessageArgs;
        args->source = source;
        args->text = text;
        args->isString = isString;
        const HRESULT result = messageHandler->Invoke(&webView, args);
        // Gives back the creator's reference. The arguments are deleted here unless the handler
        // kept one.
        args->Release();
        return result;
    }
    // Without a registered handler it returns S_FALSE and leaves stateOut as it was, so callers
    // should start it with a value that cannot be mistaken for an answer.
    HRESULT requestPermission(const wchar_t* uri, INT32 kind, INT32* stateOut) override
    {
        if (!permissionHandler)
            return S_FALSE;
        auto* args = new PermissionArgs;
        args->uri = uri;
        args->kind = kind;
        const HRESULT result = permissionHandler->Invoke(&webView, args);
        *stateOut = args->state;
        // Follows the reading of the state, because this release normally deletes the arguments.
        args->Release();
        return result;
    }
    // Asks the browser's handler about an address without loading anything. As with permissions,
    // cancel is left unwritten when no handler is registered.
    HRESULT startNavigation(const wchar_t* uri, BOOL* cancel) override
    {
        if (!navigationHandler)
            return S_FALSE;
        auto* args = new NavigationArgs;
        args->uri = uri;
        const HRESULT result = navigationHandler->Invoke(&webView, args);
        *cancel = args->cancel;
        args->Release();
        return result;
    }
    // Finishes the oldest waiting script. After EvalJS "6*7" and then "document", the first call
    // answers "6*7". The result text is passed on even with an error code, so the browser has to
    // look at the code first.
    HRESULT completeScript(HRESULT errorCode, const wchar_t* resultJson) override
    {
        if (scripts.empty())
            return S_FALSE;
        wv::ExecuteScriptCompletedHandler* handler = scripts.front();
        // Taken out before the call, so a callback that runs another script adds it behind the
        // ones still waiting.
        scripts.pop_front();
        const HRESULT result = handler->Invoke(errorCode, resultJson);
        handler->Release();
        return result;
    }
    // Ranges from 0 to 3. Waiting environment, controller and script handlers are left out, as
    // those end by being completed and not by being removed.
    int registeredHandlers() override
    {
        return (messageHandler ? 1 : 0) + (permissionHandler ? 1 : 0) + (navigationHandler ? 1 : 0);
    }
    // Sums the references others hold on the four objects. A browser that is ready holds one each
    // on the controller, web view and settings, which makes 3; after its destruction the sum has
    // to be 0.
    int referencesHeld() override
    {
        return static_cast<int>(environment.references + controller.references + webView.references +
                                settings.references);
    }
};

// Built on first use, so it exists whichever exported function is called first. It lasts until the
// DLL is unloaded.
State& state()
{
    static State instance;
    return instance;
}

// The line break separates the entries for the reader. Text that itself contains one, such as a
// script of several lines, would be read back as several entries.
void record(const std::string& line)
{
    state().lines += line + "\n";
}

// Object and interface are separate parameters because a fake has two bases. The pointer is stored
// as the interface the caller asked for, since a void pointer would not be adjusted later. COM
// wants the reference added before it is handed out.
template <class Object, class Interface>
HRESULT answer(Object* object, Interface* as, void** out)
{
    *out = as;
    object->AddRef();
    return S_OK;
}

// COM requires the out pointer to be null on failure, so a caller that tests the pointer instead
// of the result is still right.
HRESULT refuse(void** out)
{
    *out = nullptr;
    return E_NOINTERFACE;
}

// The query is logged before the decision, so refused interfaces appear in the log as well.
HRESULT FakeSettings::QueryInterface(REFIID riid, void** object)
{
    record(std::string("Settings.QueryInterface(") + iidName(riid) + ")");
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, wv::IID_Settings))
        return answer(this, static_cast<wv::Settings*>(this), object);
    // With the switch off the object behaves like a runtime that does not know this interface yet.
    if (IsEqualGUID(riid, wv::IID_Settings5) && state().config.answersSettings5)
        return answer(this, static_cast<wv::Settings5*>(this), object);
    return refuse(object);
}

HRESULT FakeWebView::QueryInterface(REFIID riid, void** object)
{
    record(std::string("WebView.QueryInterface(") + iidName(riid) + ")");
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, wv::IID_WebView))
        return answer(this, static_cast<wv::WebView*>(this), object);
    // The answer is the plain WebView pointer, enough for a caller that just asks whether the
    // version is there and releases it. The class has no methods beyond WebView, so nothing newer
    // may be called through this pointer.
    if (IsEqualGUID(riid, wv::IID_WebView10) && state().config.answersWebView10)
        return answer(this, static_cast<wv::WebView*>(this), object);
    return refuse(object);
}

HRESULT FakeWebView::get_Settings(wv::Settings** out)
{
    record("WebView.get_Settings()");
    // The configured code is returned as it is, with a null pointer. Any value but S_OK takes this
    // path, success codes such as S_FALSE included.
    if (state().config.getSettings != S_OK) {
        *out = nullptr;
        return state().config.getSettings;
    }
    *out = &state().settings;
    // This reference belongs to the caller. Its later release shows up in the log, this step does
    // not.
    state().settings.AddRef();
    return S_OK;
}

HRESULT FakeWebView::add_NavigationStarting(wv::NavigationStartingEventHandler* handler, EventRegistrationToken* token)
{
    record("WebView.add_NavigationStarting()");
    // A configured failure stores no handler and leaves the token untouched, so there is nothing
    // to remove afterwards. The attempt is still in the log.
    if (state().config.addNavigation != S_OK)
        return state().config.addNavigation;
    // There is one slot per event, so a second registration takes the place of the first.
    hold(state().navigationHandler, handler);
    // Each event has its own fixed token, here 3, so the log can show whether the browser passes
    // the right one to the right remove method.
    token->value = 3;
    return S_OK;
}

// The token is logged but not compared. The slot is emptied whatever it says, so a wrong token
// shows only in the log line.
HRESULT FakeWebView::remove_NavigationStarting(EventRegistrationToken token)
{
    record("WebView.remove_NavigationStarting(" + std::to_string(token.value) + ")");
    drop(state().navigationHandler);
    return S_OK;
}

// Same pattern as the navigation event, with token 2 and its own failure switch.
HRESULT FakeWebView::add_PermissionRequested(wv::PermissionRequestedEventHandler* handler, EventRegistrationToken* token)
{
    record("WebView.add_PermissionRequested()");
    if (state().config.addPermission != S_OK)
        return state().config.addPermission;
    hold(state().permissionHandler, handler);
    token->value = 2;
    return S_OK;
}

HRESULT FakeWebView::remove_PermissionRequested(EventRegistrationToken token)
{
    record("WebView.remove_PermissionRequested(" + std::to_string(token.value) + ")");
    drop(state().permissionHandler);
    return S_OK;
}

// Registered first in the browser's start and given token 1. A failure set here therefore stops
// the start before the other two handlers are added.
HRESULT FakeWebView::add_WebMessageReceived(wv::WebMessageReceivedEventHandler* handler, EventRegistrationToken* token)
{
    record("WebView.add_WebMessageReceived()");
    if (state().config.addWebMessage != S_OK)
        return state().config.addWebMessage;
    hold(state().messageHandler, handler);
    token->value = 1;
    return S_OK;
}

HRESULT FakeWebView::remove_WebMessageReceived(EventRegistrationToken token)
{
    record("WebView.remove_WebMessageReceived(" + std::to_string(token.value) + ")");
    drop(state().messageHandler);
    return S_OK;
}

// Runs no script. The handler waits in the queue until completeScript supplies a result, and a
// call without a handler adds no entry and so uses up no completion.
HRESULT FakeWebView::ExecuteScript(LPCWSTR script, wv::ExecuteScriptCompletedHandler* handler)
{
    record("WebView.ExecuteScript(" + narrow(script) + ")");
    if (handler) {
        handler->AddRef();
        state().scripts.push_back(handler);
    }
    return S_OK;
}

// The config decides the result, and the call is logged even when it is meant to fail.
HRESULT FakeWebView::OpenDevToolsWindow()
{
    record("WebView.OpenDevToolsWindow()");
    return state().config.openDevTools;
}

HRESULT FakeController::QueryInterface(REFIID riid, void** object)
{
    record(std::string("Controller.QueryInterface(") + iidName(riid) + ")");
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, wv::IID_Controller))
        return answer(this, static_cast<wv::Controller*>(this), object);
    // One switch covers both later versions, so a test cannot offer the second without the third.
    // The Controller3 pointer serves for both, as the newer interface extends the older.
    if ((IsEqualGUID(riid, wv::IID_Controller2) || IsEqualGUID(riid, wv::IID_Controller3)) &&
        state().config.answersController3)
        return answer(this, static_cast<wv::Controller3*>(this), object);
    return refuse(object);
}

// Called while the controller's completion runs. A configured error stands for a controller that
// exists but yields no web view.
HRESULT FakeController::get_CoreWebView2(wv::WebView** out)
{
    record("Controller.get_CoreWebView2()");
    if (state().config.getCoreWebView2 != S_OK) {
        *out = nullptr;
        return state().config.getCoreWebView2;
    }
    *out = &state().webView;
    state().webView.AddRef();
    return S_OK;
}

HRESULT FakeEnvironment::QueryInterface(REFIID riid, void** object)
{
    record(std::string("Environment.QueryInterface(") + iidName(riid) + ")");
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, wv::IID_Environment))
        return answer(this, static_cast<wv::Environment*>(this), object);
    return refuse(object);
}

HRESULT FakeEnvironment::CreateCoreWebView2Controller(HWND parent, wv::ControllerCompletedHandler* handler)
{
    // A window handle differs from run to run, so the log says just whether the parent is a live
    // window. That keeps the line comparable.
    record(std::string("Environment.CreateCoreWebView2Controller(") + (IsWindow(parent) ? "window" : "no window") +
           ")");
    // The request itself always succeeds. Failures are delivered later through completeController,
    // where the browser has to deal with them.
    hold(state().controllerHandler, handler);
    return S_OK;
}

// Shared end of both entry points. A configured failure is returned at once and the handler is not
// kept, so completeEnvironment then answers S_FALSE. A success code other than S_OK does not count
// as a failure here and the caller gets S_OK.
HRESULT startRequest(wv::EnvironmentCompletedHandler* handler)
{
    if (FAILED(state().config.startResult))
        return state().config.startResult;
    hold(state().environmentHandler, handler);
    return S_OK;
}

} // namespace

extern "C" {

// The way in for the test program, exported with C linkage so that the name is not mangled. The
// object stays owned by the DLL and must not be used after it is unloaded.
__declspec(dllexport) FakeWebView2* FakeWebView2Control()
{
    return &state();
}

// Stands in for the function the real loader exports, so name, calling convention and parameters
// have to stay as they are. It returns before the handler is called; the environment comes later,
// through completeEnvironment.
__declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    LPCWSTR browserExecutableFolder, LPCWSTR userDataFolder, IUnknown* environmentOptions,
    wv::EnvironmentCompletedHandler* handler)
{
    record("Loader.CreateCoreWebView2EnvironmentWithOptions()");
    State& fake = state();
    // Null arguments are kept as the text "<null>", so a test can tell them from empty strings.
    fake.executableFolder = browserExecutableFolder ? browserExecutableFolder : L"<null>";
    fake.dataFolder = userDataFolder ? userDataFolder : L"<null>";
    fake.options = environmentOptions != nullptr;
    // Written again on each call, so a value left by an earlier start through the other entry
    // point does not remain.
    fake.type = -2;
    return startRequest(handler);
}

// The second way to start, which goes to the runtime without the loader. It logs under "Runtime"
// instead of "Loader", so tests can tell the two apart by the first line.
__declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool checkRunningInstance, int runtimeType, LPCWSTR userDataFolder, IUnknown* environmentOptions,
    wv::EnvironmentCompletedHandler* handler)
{
    record("Runtime.CreateWebViewEnvironmentWithOptionsInternal()");
    State& fake = state();
    // This entry point has no parameter for a browser folder, so the field gets the same text as a
    // null argument.
    fake.executableFolder = L"<null>";
    fake.dataFolder = userDataFolder ? userDataFolder : L"<null>";
    fake.options = environmentOptions != nullptr;
    fake.type = runtimeType;
    // Recorded on this path alone; a start through the loader leaves the field as it was.
    fake.check = checkRunningInstance;
    return startRequest(handler);
}

} // extern "C"

// The WebView2 browser against the stand-in loader: the start sequence, its failures, page
// messages, permissions, navigation, scripts, visibility and the order of release.
#include "editor/webview/edge_chromium_browser_win32.h"
#include "editor/webview/file_url.h"
#include "sdk/vst3/string_convert.h"
#include "tests/editor_win32/test_support_win32.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using webhost::EdgeChromiumBrowser;
using webhost::json;

// The tests compare this text letter for letter with the log, so an edit here has to match the
// script the browser injects. The start test also pins its length at 64 characters.
constexpr char kInitScript[] = "window.external={invoke:s=>window.chrome.webview.postMessage(s)}";
constexpr wchar_t kPage[] = L"file:///C:/Plugins/VarnossQZ.vst3/Contents/Resources/index.html";

// The fake ends each record with a line break, so splitting there gives one entry per call and no
// empty entry at the end. An empty log gives an empty vector, which is how tests state that
// nothing was called.
std::vector<std::string> lines(FakeWebView2* fake)
{
    std::vector<std::string> result;
    std::istringstream in(fake->log());
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// The whole entry has to match, arguments included. A scale of 2 is found as "(2.000000)" and not
// as "(2)", because the fake prints doubles with six decimals.
bool logged(FakeWebView2* fake, const std::string& line)
{
    for (const auto& entry : lines(fake))
        if (entry == line)
            return true;
    return false;
}

// Cuts each wide character down to one byte, which is right for ASCII text such as kPage. Other
// characters would not match the log, where the fake writes a question mark for them.
std::string narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

class Browser : public ::testing::Test {
protected:
    // The ASSERT leaves this helper and not the calling test, so tests that depend on the browser
    // check webview again. readyCalls keeps its value from an earlier start and has to be set back
    // by a test that starts repeatedly and counts.
    void start(const FakeConfig& config = {}, bool debug = false)
    {
        fake = testsupport::loaderFake(config);
        ASSERT_NE(fake, nullptr) << "the stand-in WebView2Loader.dll is missing beside the test program";
        webview = webhost::CreateWebview(host.handle, debug, [this](webhost::Webview* view) {
            ++readyCalls;
            readyView = view;
            // Everything the page needs is in place before the host binds and navigates.
            initScriptBeforeReady = logged(fake, std::string("WebView.AddScriptToExecuteOnDocumentCreated(") +
                                                     kInitScript + ")");
        });
    }
    // The cast is unchecked and relies on CreateWebview building this class. With no browser the
    // result is a null pointer.
    EdgeChromiumBrowser* browser() { return static_cast<EdgeChromiumBrowser*>(webview.get()); }

    // Runs the start to the ready state and forgets its log.
    void startReady(const FakeConfig& config = {})
    {
        start(config);
        ASSERT_NE(webview, nullptr);
        // The controller is requested while the environment's completion runs, so this order is
        // fixed. Completing the controller first would find no waiting handler and return S_FALSE.
        ASSERT_EQ(fake->completeEnvironment(S_OK), S_OK);
        ASSERT_EQ(fake->completeController(S_OK, false), S_OK);
        ASSERT_EQ(readyCalls, 1);
        fake->clearLog();
    }

    void TearDown() override
    {
        // The browser goes first because its destructor still calls the fake. If the fake were
        // reset before it, the reference counts would already be zero and the late releases would
        // wrap below zero.
        webview.reset();
        if (fake)
            fake->reset({});
    }

    testsupport::HostWindow host;
    FakeWebView2* fake = nullptr;
    std::unique_ptr<webhost::Webview> webview;
    int readyCalls = 0;
    webhost::Webview* readyView = nullptr;
    // Sampled inside the ready callback. Looking at the log after the start could not tell whether
    // the script was added before or after the callback.
    bool initScriptBeforeReady = false;
};

TEST_F(Browser, StartsStepByStepAndIsReadyOnce)
{
    start();
    ASSERT_NE(webview, nullptr);
    // Set while no controller exists. The browser has to remember the value, which then shows up
    // as 1.500000 among the start calls below.
    browser()->SetContentScale(1.5);
    EXPECT_EQ(lines(fake), std::vector<std::string>{"Loader.CreateCoreWebView2EnvironmentWithOptions()"});
    // The fake stores the text "<null>" for a null argument, so this tells a null folder from an
    // empty one.
    EXPECT_STREQ(fake->browserFolder(), L"<null>");
    EXPECT_FALSE(fake->optionsGiven());
    EXPECT_STREQ(fake->userDataFolder(), browser()->dataFolder());
    EXPECT_EQ(readyCalls, 0);

    fake->clearLog();
    EXPECT_EQ(fake->completeEnvironment(S_OK), S_OK);
    EXPECT_EQ(lines(fake), std::vector<std::string>{"Environment.CreateCoreWebView2Controller(window)"});
    EXPECT_EQ(readyCalls, 0);

    fake->clearLog();
    EXPECT_EQ(fake->completeController(S_OK, false), S_OK);
    // The order is part of the check. Each QueryInterface is paired with a Release that leaves 1:
    // for the web view, get_CoreWebView2 makes the count 1, the query makes it 2 and the release
    // brings it back to 1, the reference the browser keeps.
    const std::vector<std::string> expected = {
        "Controller.get_CoreWebView2()",
        "WebView.QueryInterface(WebView10)",
        "WebView.Release(1)",
        "WebView.get_Settings()",
        "Settings.put_IsZoomControlEnabled(0)",
        "Settings.QueryInterface(Settings5)",
        "Settings5.put_IsPinchZoomEnabled(0)",
        "Settings.Release(1)",
        "Controller.QueryInterface(Controller3)",
        "Controller3.put_ShouldDetectMonitorScaleChanges(0)",
        "Controller3.put_RasterizationScale(1.500000)",
        "Controller.Release(1)",
        "WebView.add_WebMessageReceived()",
        "WebView.add_PermissionRequested()",
        "WebView.add_NavigationStarting()",
        std::string("WebView.AddScriptToExecuteOnDocumentCreated(") + kInitScript + ")",
    };
    EXPECT_EQ(lines(fake), expected);
    EXPECT_EQ(std::strlen(kInitScript), 64u);
    EXPECT_EQ(readyCalls, 1);
    EXPECT_EQ(readyView, webview.get());
    EXPECT_TRUE(initScriptBeforeReady);
    // One handler each for page messages, permission requests and navigation. The completion
    // handlers are not part of this number.
    EXPECT_EQ(fake->registeredHandlers(), 3);
}

TEST_F(Browser, UserDataFolderIsPerModuleBelowLocalAppData)
{
    start();
    ASSERT_NE(webview, nullptr);
    wchar_t localAppData[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, localAppData)));
    wchar_t program[MAX_PATH] = {};
    // A null module handle asks for the path of the running program, so the expected folder is
    // derived from the test executable and the current user's local data folder.
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    EXPECT_EQ(std::wstring(browser()->dataFolder()), webhost::userDataFolderFor(localAppData, program));
}

TEST_F(Browser, DebugOpensTheDeveloperToolsBeforeTheHandlers)
{
    start({}, true);
    ASSERT_EQ(fake->completeEnvironment(S_OK), S_OK);
    fake->clearLog();
    ASSERT_EQ(fake->completeController(S_OK, false), S_OK);
    const auto log = lines(fake);
    const auto devTools = std::find(log.begin(), log.end(), "WebView.OpenDevToolsWindow()");
    ASSERT_NE(devTools, log.end());
    // Checks the entry right after the opening, so a step slipped in between the tools and the
    // first handler fails the test as well.
    EXPECT_EQ(*(devTools + 1), "WebView.add_WebMessageReceived()");
    EXPECT_EQ(readyCalls, 1);
}

// The fake refuses the queries for Settings5 and Controller3. The start then leaves out pinch zoom
// and the scale but still reaches the ready state, even with a scale of 2.0 waiting to be applied.
TEST_F(Browser, OlderInterfacesAreSkippedWithoutFailing)
{
    FakeConfig config;
    config.answersSettings5 = false;
    config.answersController3 = false;
    start(config);
    browser()->SetContentScale(2.0);
    ASSERT_EQ(fake->completeEnvironment(S_OK), S_OK);
    fake->clearLog();
    EXPECT_EQ(fake->completeController(S_OK, false), S_OK);
    EXPECT_FALSE(logged(fake, "Settings5.put_IsPinchZoomEnabled(0)"));
    EXPECT_FALSE(logged(fake, "Controller3.put_RasterizationScale(2.000000)"));
    EXPECT_EQ(readyCalls, 1);
}

TEST_F(Browser, AFailedStepLeavesABlankBrowser)
{
    // A case breaks one step and leaves the rest at the defaults. Trailing fields may be omitted,
    // so "environment error" gives just its config, the debug flag and the first error code.
    struct Case {
        const char* name;
        FakeConfig config;
        bool debug = false;
        HRESULT environmentError = S_OK;
        HRESULT controllerError = S_OK;
        bool nullController = false;
    };
    // Starts from a default config and lets the caller alter one field, which keeps each table row
    // down to the step it breaks.
    auto with = [](auto change) {
        FakeConfig config;
        change(config);
        return config;
    };
    const std::vector<Case> cases = {
        {"environment error", {}, false, E_FAIL},
        {"controller error", {}, false, S_OK, E_ABORT},
        {"no controller", {}, false, S_OK, S_OK, true},
        {"no web view", with([](FakeConfig& c) { c.getCoreWebView2 = E_FAIL; })},
        {"web view too old", with([](FakeConfig& c) { c.answersWebView10 = false; })},
        {"no settings", with([](FakeConfig& c) { c.getSettings = E_NOINTERFACE; })},
        {"developer tools", with([](FakeConfig& c) { c.openDevTools = E_FAIL; }), true},
        {"message handler", with([](FakeConfig& c) { c.addWebMessage = E_FAIL; })},
        {"permission handler", with([](FakeConfig& c) { c.addPermission = E_FAIL; })},
        {"navigation handler", with([](FakeConfig& c) { c.addNavigation = E_FAIL; })},
    };
    for (const auto& c : cases) {
        // The counter belongs to the fixture and the loop starts a browser per case, so it is
        // cleared for each one.
        readyCalls = 0;
        start(c.config, c.debug);
        ASSERT_NE(webview, nullptr) << c.name;
        const HRESULT environment = fake->completeEnvironment(c.environmentError);
        const HRESULT controller = fake->completeController(c.controllerError, c.nullController);
        // A failed environment never asks for a controller, so completeController then returns
        // S_FALSE and the environment's result is the one to look at. In the other cases the
        // controller's result counts. The handlers answer E_FAIL whatever the cause: E_ABORT and
        // E_NOINTERFACE in the table also come back as E_FAIL.
        EXPECT_EQ(FAILED(environment) ? environment : controller, E_FAIL) << c.name;
        EXPECT_EQ(readyCalls, 0) << c.name;
        EXPECT_FALSE(logged(fake, std::string("WebView.AddScriptToExecuteOnDocumentCreated(") + kInitScript + ")"))
            << c.name;
        // The counts are read after destruction, so they show that a browser that stopped halfway
        // gives back the references and handlers it had already taken.
        webview.reset();
        EXPECT_EQ(fake->referencesHeld(), 0) << c.name;
        EXPECT_EQ(fake->registeredHandlers(), 0) << c.name;
    }
}

// The loader call fails at once, before anything asynchronous begins. The caller gets a null
// pointer here, whereas a later failure leaves a blank browser object.
TEST_F(Browser, ALoaderThatCannotStartGivesNoBrowser)
{
    FakeConfig config;
    config.startResult = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    start(config);
    EXPECT_EQ(webview, nullptr);
}

TEST_F(Browser, BeforeTheControllerScriptsAndNavigationDoNothing)
{
    start();
    bool called = false;
    webview->Navigate(narrow(kPage));
    webview->AddInitScript("var a = 1;");
    webview->EvalJS("1", [&](const json&) { called = true; });
    webview->SetVisible(true);
    // Cleared after the early calls, so the checks below prove that these are dropped and not
    // replayed once the controller arrives.
    fake->clearLog();
    ASSERT_EQ(fake->completeEnvironment(S_OK), S_OK);
    ASSERT_EQ(fake->completeController(S_OK, false), S_OK);
    EXPECT_FALSE(logged(fake, "WebView.Navigate(" + narrow(kPage) + ")"));
    EXPECT_FALSE(logged(fake, "WebView.AddScriptToExecuteOnDocumentCreated(var a = 1;)"));
    // S_FALSE means that no script handler is waiting in the fake, so the early EvalJS never
    // reached ExecuteScript.
    EXPECT_EQ(fake->completeScript(S_OK, L"1"), S_FALSE);
    EXPECT_FALSE(called);
}

TEST_F(Browser, PageMessagesAreHandledAndEchoed)
{
    startReady();
    std::vector<json> received;
    // The bound function returns its arguments, so the value inside the resolve call can be traced
    // back to the params of the message.
    webview->BindFunction("echo", [&](webhost::Webview*, std::int32_t, const std::string&, const json& args) {
        received.push_back(args);
        return args;
    });
    webview->Navigate(narrow(kPage));
    fake->clearLog();

    const std::wstring call = LR"({"id":7,"method":"echo","params":[1,"x"]})";
    EXPECT_EQ(fake->postMessage(kPage, call.c_str(), true), S_OK);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], json::parse(R"([1,"x"])"));
    // The answer comes before the echo. Id 7 picks the entry in window._rpc that is resolved and
    // then deleted, and the raw message text follows unchanged.
    const std::vector<std::string> expected = {
        R"(WebView.ExecuteScript(window._rpc[7].resolve([1,"x"]); delete window._rpc[7]))",
        "WebView.PostWebMessageAsString(" + narrow(call) + ")",
    };
    EXPECT_EQ(lines(fake), expected);

    // A message the bridge drops still comes back to the page.
    fake->clearLog();
    // Text that does not parse produces no resolve script and no error result, just the echo.
    EXPECT_EQ(fake->postMessage(kPage, L"{not json", true), S_OK);
    EXPECT_EQ(lines(fake), std::vector<std::string>{"WebView.PostWebMessageAsString({not json)"});
}

TEST_F(Browser, OnlyStringMessagesFromTheOwnPageAreAnswered)
{
    startReady();
    int calls = 0;
    webview->BindFunction("f", [&](webhost::Webview*, std::int32_t, const std::string&, const json&) {
        ++calls;
        return json(nullptr);
    });
    webview->Navigate(narrow(kPage));
    fake->clearLog();
    const wchar_t* call = LR"({"id":1,"method":"f","params":[]})";
    struct Case {
        const wchar_t* source;
        bool isString;
    };
    // The first row has the right source but is not a string, the others are strings from a wrong
    // or empty source. All are swallowed with S_OK and without even an echo.
    const std::vector<Case> ignored = {
        {kPage, false},
        {L"file:///C:/Users/me/Downloads/page.html", true},
        {L"https://example.com/", true},
        {L"", true},
    };
    for (const auto& c : ignored) {
        EXPECT_EQ(fake->postMessage(c.source, call, c.isString), S_OK);
        // The counter is not cleared between rows, so it has to stay 0 through the whole table.
        EXPECT_EQ(calls, 0) << narrow(c.source);
        EXPECT_EQ(lines(fake), std::vector<std::string>{}) << narrow(c.source);
    }
    // A fragment does not make it another page: the address with "#x" still counts as the own one.
    EXPECT_EQ(fake->postMessage((std::wstring(kPage) + L"#x").c_str(), call, true), S_OK);
    EXPECT_EQ(calls, 1);
}

TEST_F(Browser, ClipboardReadIsGrantedToTheOwnPageOnly)
{
    startReady();
    webview->Navigate(narrow(kPage));
    struct Case {
        const wchar_t* uri;
        INT32 kind;
        INT32 state;
    };
    const std::vector<Case> cases = {
        {kPage, 6, 1},
        {kPage, 1, 0}, // microphone: the runtime decides
        {kPage, 2, 0},
        {kPage, 13, 0},
        {L"https://example.com/", 6, 0},
        {L"file:///C:/Users/me/other.html", 6, 0},
        // The runtime names the requester by its origin.
        {L"file:///", 6, 1},
        {L"file:///", 1, 0},
        {L"file://server/", 6, 0},
    };
    for (const auto& c : cases) {
        // Starts at a value outside the table, so a request that reached no handler could not pass
        // by accident.
        INT32 state = -1;
        EXPECT_EQ(fake->requestPermission(c.uri, c.kind, &state), S_OK);
        EXPECT_EQ(state, c.state) << narrow(c.uri) << " kind " << c.kind;
    }
}

TEST_F(Browser, NavigationAwayFromThePageIsCancelled)
{
    startReady();
    BOOL cancel = FALSE;
    // Before the host has chosen its page nothing may load.
    EXPECT_EQ(fake->startNavigation(kPage, &cancel), S_OK);
    EXPECT_TRUE(cancel);

    webview->Navigate(narrow(kPage));
    EXPECT_TRUE(logged(fake, "WebView.Navigate(" + narrow(kPage) + ")"));
    struct Case {
        std::wstring uri;
        bool cancelled;
    };
    // After Navigate the chosen page may load, with or without a fragment. Another local file, as
    // when something is dropped on the window, is stopped just like a web address or a script
    // address.
    const std::vector<Case> cases = {
        {kPage, false},
        {std::wstring(kPage) + L"#top", false},
        {L"file:///C:/Users/me/Desktop/dropped.wav", true},
        {L"https://example.com/", true},
        {L"javascript:alert(1)", true},
    };
    for (const auto& c : cases) {
        cancel = FALSE;
        EXPECT_EQ(fake->startNavigation(c.uri.c_str(), &cancel), S_OK);
        EXPECT_EQ(cancel != FALSE, c.cancelled) << narrow(c.uri);
    }
}

TEST_F(Browser, TheViewsPageAddressIsItsOwnPage)
{
    startReady();
    // The path holds a space, a UTF-8 letter outside ASCII and a '#'. An unescaped '#' would begin
    // a fragment and cut the address short, so the comparison with the own page has to survive the
    // escaping.
    const std::string root = "C:\\Program Files\\Pl\xC3\xBCgins #1\\VarnossQZ.vst3\\Contents\\Resources\\";
    const std::string url = webhost::indexPageUrl(root);
    webview->Navigate(url);
    const std::u16string wide = Steinberg::Vst::StringConvert::convert(url);
    // The UTF-16 units are copied one by one, which works because wchar_t has 16 bits on Windows.
    const std::wstring address(wide.begin(), wide.end());
    // Starts as TRUE so that the check needs a real answer from the navigation handler.
    BOOL cancel = TRUE;
    EXPECT_EQ(fake->startNavigation(address.c_str(), &cancel), S_OK);
    EXPECT_FALSE(cancel) << url;
    INT32 state = 0;
    EXPECT_EQ(fake->requestPermission(address.c_str(), 6, &state), S_OK);
    EXPECT_EQ(state, 1) << url;
}

TEST_F(Browser, ScriptResultsReachTheCallbackWhenTheyParse)
{
    startReady();
    std::vector<json> results;
    auto collect = [&](const json& value) { results.push_back(value); };
    webview->EvalJS("6*7", collect);
    webview->EvalJS("document", collect);
    webview->EvalJS("broken(", collect);
    webview->EvalJS("'\u00e4'", collect);
    webview->EvalJS("nothing", nullptr);
    EXPECT_TRUE(logged(fake, "WebView.ExecuteScript(6*7)"));
    // Completions are served in the order of the EvalJS calls: "6*7" gets 42, "document" gets text
    // that does not parse, "broken(" gets the error, the umlaut string comes fourth and "nothing"
    // last. Just the first and the fourth reach the callback.
    EXPECT_EQ(fake->completeScript(S_OK, L"42"), S_OK);
    EXPECT_EQ(fake->completeScript(S_OK, L"{not json"), S_OK);
    EXPECT_EQ(fake->completeScript(E_FAIL, L"1"), E_FAIL);
    EXPECT_EQ(fake->completeScript(S_OK, L"\"\u00e4\""), S_OK);
    // S_OK and not S_FALSE: a call without a callback still hands the runtime a completion
    // handler, which has to cope with having nobody to tell.
    EXPECT_EQ(fake->completeScript(S_OK, L"1"), S_OK);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0], json(42));
    // The runtime delivers UTF-16 and the JSON value holds UTF-8, so U+00E4 becomes the two bytes
    // C3 A4.
    EXPECT_EQ(results[1], json("\xC3\xA4"));
}

TEST_F(Browser, VisibilityBoundsAndScale)
{
    startReady();
    webview->SetViewSize(320, 240, webhost::SizeHint::Fixed);
    // The window's own WM_SIZE fits the browser as well.
    ASSERT_FALSE(lines(fake).empty());
    // The bounds may be set more than once, by the call and by the window message, so the number
    // of entries is left open and each has to carry the same rectangle.
    for (const auto& line : lines(fake))
        EXPECT_EQ(line, "Controller.put_Bounds(0,0,320,240)");

    fake->clearLog();
    webview->SetVisible(false);
    EXPECT_EQ(lines(fake), std::vector<std::string>{"Controller.put_IsVisible(0)"});
    fake->clearLog();
    webview->SetVisible(true);
    // Showing fits the browser to the window again, while hiding above touches the visibility
    // alone.
    EXPECT_EQ(lines(fake), (std::vector<std::string>{"Controller.put_IsVisible(1)", "Controller.put_Bounds(0,0,320,240)"}));

    // Zero, negative and not-a-number scales are ignored without a call. NaN compares false with
    // everything, so a plain "less than or equal to zero" test would let it through.
    for (double ignored : {0.0, -1.0, std::nan("")}) {
        fake->clearLog();
        webview->SetContentScale(ignored);
        EXPECT_EQ(lines(fake), std::vector<std::string>{}) << ignored;
    }
    fake->clearLog();
    webview->SetContentScale(2.0);
    EXPECT_TRUE(logged(fake, "Controller3.put_RasterizationScale(2.000000)"));
}

TEST_F(Browser, DispatchRunsAtOnce)
{
    startReady();
    int runs = 0;
    // The count is checked without running a message loop, so the function has to run inside
    // Dispatch itself. The empty function after it has to be skipped.
    webview->Dispatch([&] { ++runs; });
    webview->Dispatch(nullptr);
    EXPECT_EQ(runs, 1);
}

TEST_F(Browser, DestructionReleasesInOrder)
{
    startReady();
    webview->Terminate();
    webview.reset();
    std::vector<std::string> released;
    // Keeps just the entries that give something back, so other calls made while closing do not
    // matter here.
    for (const auto& line : lines(fake))
        if (line.find("remove_") != std::string::npos || line.find("Release") != std::string::npos ||
            line.find("Close") != std::string::npos)
            released.push_back(line);
    // Handlers are removed while the controller is still open, with the tokens 1, 2 and 3 the fake
    // gave out. Close comes before the last controller reference goes, and each Release(0) shows
    // that the browser held exactly one reference.
    const std::vector<std::string> expected = {
        "WebView.remove_WebMessageReceived(1)",
        "WebView.remove_PermissionRequested(2)",
        "WebView.remove_NavigationStarting(3)",
        "Controller.Close()",
        "Controller.Release(0)",
        "WebView.Release(0)",
        "Settings.Release(0)",
    };
    EXPECT_EQ(released, expected);
    EXPECT_EQ(fake->referencesHeld(), 0);
    EXPECT_EQ(fake->registeredHandlers(), 0);
}

TEST_F(Browser, CallbacksAfterTheBrowserIsGoneDoNothing)
{
    start();
    webview.reset();
    fake->clearLog();
    // The fake still holds the completion handler, so that object outlives the browser. It has to
    // notice that its browser is gone, answer E_FAIL and ask for no controller, which the empty
    // log confirms.
    EXPECT_EQ(fake->completeEnvironment(S_OK), E_FAIL);
    EXPECT_EQ(lines(fake), std::vector<std::string>{});
    EXPECT_EQ(readyCalls, 0);

    startReady();
    bool called = false;
    webview->EvalJS("1", [&](const json&) { called = true; });
    webview.reset();
    // The runtime still gets S_OK for the script, but the callback is not run, since what it
    // captured may be gone with the view.
    EXPECT_EQ(fake->completeScript(S_OK, L"1"), S_OK);
    EXPECT_FALSE(called);
}

TEST_F(Browser, AControllerArrivingAfterTheViewIsGoneIsNotKept)
{
    start();
    ASSERT_EQ(fake->completeEnvironment(S_OK), S_OK);
    webview.reset();
    fake->clearLog();
    // The view vanished between the two completions. The handler turns the controller down, and
    // the zero count below shows that no reference to it was kept.
    EXPECT_EQ(fake->completeController(S_OK, false), E_FAIL);
    EXPECT_EQ(readyCalls, 0);
    EXPECT_EQ(fake->referencesHeld(), 0);
}

} // namespace

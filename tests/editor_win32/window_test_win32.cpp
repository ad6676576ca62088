// The "webview" window: class, child style, sizes and limits, title, content root, data folder.
#include "editor/webview/edge_chromium_browser_win32.h"
#include "editor/webview/webview_win32.h"
#include "tests/editor_win32/test_support_win32.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <memory>
#include <vector>

namespace {

using webhost::SizeHint;

// The window layer alone, with a browser that does nothing.
class PlainWindow final : public webhost::WebviewWin32 {
public:
    explicit PlainWindow(HWND parent) : WebviewWin32(parent, false, nullptr) {}
    void Navigate(const std::string&) override {}
    void EvalJS(const std::string&, webhost::ScriptResultCallback) override {}
    void AddInitScript(const std::string&) override {}
    // The task runs at once on the calling thread and is finished when Dispatch returns, so tests
    // with this class need no message pump.
    void Dispatch(webhost::DispatchTask task) override { task(); }
    bool StartBrowser() override { return true; }
    // The count shows a test whether the window layer passed a size change on to the browser.
    void ResizeBrowser() override { ++resizes; }
    HWND window() { return static_cast<HWND>(GetNativeWindow()); }
    int resizes = 0;
};

// This is the outer size, frame and caption included, so the 640 x 480 expected of a top-level
// window is not its client area.
SIZE windowSize(HWND window)
{
    RECT rect{};
    GetWindowRect(window, &rect);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

// The atom identifies a class registration. Equal atoms on both windows show that the second view
// used the class that was already there.
TEST(WebviewWindow, TwoViewsShareOneClassRegistration)
{
    testsupport::HostWindow host;
    PlainWindow first(static_cast<HWND>(host.handle));
    PlainWindow second(static_cast<HWND>(host.handle));
    // The checks below query both windows, so the test stops here if either was not created.
    ASSERT_NE(first.window(), nullptr);
    ASSERT_NE(second.window(), nullptr);
    const ATOM atom = static_cast<ATOM>(GetClassLongPtrW(first.window(), GCW_ATOM));
    EXPECT_NE(atom, 0);
    EXPECT_EQ(GetClassLongPtrW(second.window(), GCW_ATOM), atom);
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetClassLongPtrW(second.window(), GCLP_WNDPROC)), &webhost::WebviewWndProc);
    wchar_t name[32] = {};
    GetClassNameW(first.window(), name, 32);
    EXPECT_STREQ(name, L"webview");
}

TEST(WebviewWindow, WithAParentItIsAPlainChildAtTheTopLeft)
{
    testsupport::HostWindow host;
    PlainWindow view(static_cast<HWND>(host.handle));
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(view.window(), GWL_STYLE));
    // With WS_VISIBLE masked out, the rest must equal WS_CHILD exactly, so an added border,
    // caption or clipping bit fails the test.
    EXPECT_EQ(style & ~WS_VISIBLE, static_cast<DWORD>(WS_CHILD));
    // The style bit is read rather than IsWindowVisible, which would be false here because the
    // host window is never shown.
    EXPECT_TRUE(style & WS_VISIBLE);
    EXPECT_EQ(GetParent(view.window()), static_cast<HWND>(host.handle));
    POINT origin{0, 0};
    // This converts the view's client origin to the host's client coordinates; a border or an
    // offset would make it differ from 0, 0.
    MapWindowPoints(view.window(), static_cast<HWND>(host.handle), &origin, 1);
    EXPECT_EQ(origin.x, 0);
    EXPECT_EQ(origin.y, 0);
    EXPECT_EQ(windowSize(view.window()).cx, 640);
    EXPECT_EQ(windowSize(view.window()).cy, 480);
}

TEST(WebviewWindow, WithoutAParentItStaysATopLevelWindow)
{
    PlainWindow view(nullptr);
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(view.window(), GWL_STYLE));
    // WS_OVERLAPPEDWINDOW is a group of bits, so the masked value is compared with the whole
    // group; a nonzero test would pass with just one of them set.
    EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, static_cast<DWORD>(WS_OVERLAPPEDWINDOW));
    EXPECT_FALSE(style & WS_CHILD);
    EXPECT_EQ(windowSize(view.window()).cx, 640);
    EXPECT_EQ(windowSize(view.window()).cy, 480);
}

TEST(WebviewWindow, ViewSizeSetsFrameBitsAndSizePerHint)
{
    // sizingFrame says whether both frame bits must be set after the call, and resized whether the
    // window takes 300 x 200 at once or keeps its initial 640 x 480.
    struct Case {
        SizeHint hint;
        bool sizingFrame;
        bool resized;
    };
    const std::vector<Case> cases = {
        {SizeHint::None, true, true},
        {SizeHint::Fixed, false, true},
        {SizeHint::Min, true, false},
        {SizeHint::Max, true, false},
    };
    testsupport::HostWindow host;
    for (const auto& c : cases) {
        // Each case gets a new view, so it starts at 640 x 480 and without limits left by the case
        // before.
        PlainWindow view(static_cast<HWND>(host.handle));
        // Start from the opposite frame, so that every hint has something to change.
        auto style = GetWindowLongPtrW(view.window(), GWL_STYLE);
        // Fixed must end without the frame bits, so it starts with both set; the other three hints
        // start with both cleared.
        style = c.sizingFrame ? style & ~static_cast<LONG_PTR>(WS_THICKFRAME | WS_MAXIMIZEBOX)
                              : style | WS_THICKFRAME | WS_MAXIMIZEBOX;
        SetWindowLongPtrW(view.window(), GWL_STYLE, style);
        // Creating the window and changing its style may already have caused resizes, so counting
        // starts afresh just before the call under test.
        view.resizes = 0;

        view.SetViewSize(300, 200, c.hint);
        const auto after = static_cast<DWORD>(GetWindowLongPtrW(view.window(), GWL_STYLE));
        const int hint = static_cast<int>(c.hint);
        EXPECT_EQ((after & WS_THICKFRAME) != 0, c.sizingFrame) << hint;
        EXPECT_EQ((after & WS_MAXIMIZEBOX) != 0, c.sizingFrame) << hint;
        // Changing the frame must keep the other style bits; without WS_CHILD the view would no
        // longer be a proper child of the host.
        EXPECT_TRUE(after & WS_CHILD) << hint;
        const SIZE size = windowSize(view.window());
        EXPECT_EQ(size.cx, c.resized ? 300 : 640) << hint;
        EXPECT_EQ(size.cy, c.resized ? 200 : 480) << hint;
        // Only zero or nonzero matters, since the frame change and the size change may each cause
        // a resize.
        EXPECT_EQ(view.resizes > 0, c.resized) << hint;
    }
}

TEST(WebviewWindow, LimitsApplyOnlyWhenBothMembersArePositive)
{
    struct Case {
        SizeHint hint;
        int width, height;
        bool applies;
    };
    // Each hint has one valid pair and two in which a single member is zero or negative, so one
    // bad member must be enough to switch off the whole limit.
    const std::vector<Case> cases = {
        {SizeHint::Max, 500, 400, true},  {SizeHint::Max, 500, 0, false}, {SizeHint::Max, -1, 400, false},
        {SizeHint::Min, 100, 80, true},   {SizeHint::Min, 0, 80, false},  {SizeHint::Min, 100, -5, false},
    };
    for (const auto& c : cases) {
        PlainWindow view(nullptr);
        view.SetViewSize(c.width, c.height, c.hint);
        MINMAXINFO info{};
        // The six values differ from each other and from every limit in the table, so a field that
        // was not written can be recognised below.
        info.ptMaxSize = {11, 12};
        info.ptMaxTrackSize = {13, 14};
        info.ptMinTrackSize = {15, 16};
        // SendMessageW returns after the window procedure has run, so info already holds the
        // answer.
        EXPECT_EQ(SendMessageW(view.window(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);
        const bool max = c.hint == SizeHint::Max;
        const std::string label = std::to_string(c.width) + "x" + std::to_string(c.height);
        if (max && c.applies) {
            EXPECT_EQ(info.ptMaxSize.x, c.width) << label;
            EXPECT_EQ(info.ptMaxSize.y, c.height) << label;
            EXPECT_EQ(info.ptMaxTrackSize.x, c.width) << label;
            EXPECT_EQ(info.ptMaxTrackSize.y, c.height) << label;
        } else {
            // Min cases come here too, so this also checks that a minimum leaves the maximum
            // fields alone. For Max with 500 x 0, the valid width must not be applied by itself.
            EXPECT_EQ(info.ptMaxSize.x, 11) << label;
            EXPECT_EQ(info.ptMaxTrackSize.y, 14) << label;
        }
        if (!max && c.applies) {
            EXPECT_EQ(info.ptMinTrackSize.x, c.width) << label;
            EXPECT_EQ(info.ptMinTrackSize.y, c.height) << label;
        } else {
            EXPECT_EQ(info.ptMinTrackSize.x, 15) << label;
            EXPECT_EQ(info.ptMinTrackSize.y, 16) << label;
        }
    }
}

// Counts WM_DESTROY on its way to the window procedure.
WNDPROC originalProcedure = nullptr;
// A window procedure is a plain function with no place for test data, so the count and the saved
// procedure are globals.
int destroyMessages = 0;
LRESULT CALLBACK countingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY)
        ++destroyMessages;
    return CallWindowProcW(originalProcedure, window, message, wParam, lParam);
}

// Call this before the action that destroys the window, as it also zeroes the count. There is room
// for one saved procedure, so only one window can be watched at a time.
void countDestroys(HWND window)
{
    destroyMessages = 0;
    originalProcedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&countingProcedure)));
}

TEST(WebviewWindow, TerminateDestroysTheWindowOnce)
{
    testsupport::HostWindow host;
    PlainWindow view(static_cast<HWND>(host.handle));
    const HWND window = view.window();
    countDestroys(window);
    view.Terminate();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(destroyMessages, 1);
    // The second call meets a window that is already gone and must simply return. The old handle
    // value is still reported afterwards, so a handle from GetNativeWindow does not prove that the
    // window exists.
    view.Terminate();
    EXPECT_EQ(view.GetNativeWindow(), window);
}

TEST(WebviewWindow, ClosingTheWindowDestroysItOnce)
{
    PlainWindow view(nullptr);
    const HWND window = view.window();
    countDestroys(window);
    // WM_CLOSE is sent rather than posted, so the window must be gone by the time the call
    // returns.
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(destroyMessages, 1);
}

TEST(WebviewWindow, AWindowDestroyedWithItsParentIsLeftAlone)
{
    auto host = std::make_unique<testsupport::HostWindow>();
    auto view = std::make_unique<PlainWindow>(static_cast<HWND>(host->handle));
    const HWND window = view->window();
    countDestroys(window);
    // Destroying a parent also destroys its children, so the view loses its window without any
    // call of its own.
    host.reset();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(destroyMessages, 1);
    // A new window may get the old handle; the view must not touch it.
    PlainWindow other(nullptr);
    // Neither call may act on the stored handle any more, and the same holds for the destructor
    // run by the reset below.
    view->Terminate();
    view->SetViewSize(10, 10, SizeHint::None);
    EXPECT_TRUE(IsWindow(other.window()));
    view.reset();
    EXPECT_TRUE(IsWindow(other.window()));
}

TEST(WebviewWindow, ALiveWindowGoesWithItsObject)
{
    auto view = std::make_unique<PlainWindow>(nullptr);
    const HWND window = view->window();
    // This is the opposite of the case above: the window still exists, so the destructor has to
    // destroy it.
    view.reset();
    EXPECT_FALSE(IsWindow(window));
}

TEST(WebviewWindow, TitleIsSetAsUtf16)
{
    PlainWindow view(nullptr);
    // The input is UTF-8: C3 A4 is U+00E4 and E2 80 94 is U+2014. Read in a single-byte code page,
    // they would turn into two and three characters.
    view.SetTitle("V\xC3\xA4rnossQZ \xE2\x80\x94 Editor");
    wchar_t text[64] = {};
    GetWindowTextW(view.window(), text, 64);
    EXPECT_STREQ(text, L"V\u00e4rnossQZ \u2014 Editor");
}

TEST(WebviewWindow, ContentRootIsTheResourcesFolderBesideTheModuleFolder)
{
    PlainWindow view(nullptr);
    const std::wstring folder = testsupport::programFolder();
    const std::wstring parent = folder.substr(0, folder.find_last_of(L'\\'));
    std::string expected;
    // Narrowing each character like this matches the returned path only if the build path is plain
    // ASCII.
    for (wchar_t c : parent + L"\\Resources\\")
        expected.push_back(static_cast<char>(c));
    ASSERT_LT(parent.size(), 200u) << "the build folder is too deep for this check";
    EXPECT_EQ(view.GetContentRoot(), expected);
}

TEST(UserDataFolder, NamedAfterTheHashOfTheModulePath)
{
    EXPECT_EQ(webhost::fnv1a64(L""), 0xcbf29ce484222325ull);
    EXPECT_EQ(webhost::fnv1a64(L"abc"), 0xcec64e155111225dull);
    // The last folder name is the hash from the line above in lower-case hex digits, without the
    // 0x.
    EXPECT_EQ(webhost::userDataFolderFor(L"C:\\Users\\me\\AppData\\Local", L"abc"),
              L"C:\\Users\\me\\AppData\\Local\\webhost\\cec64e155111225d");
    // Leading zeros are kept: sixteen digits whatever the hash.
    EXPECT_EQ(webhost::userDataFolderFor(L"X:", L"abc").size(), std::wstring(L"X:\\webhost\\").size() + 16);
    // The full path would have 240 + 9 + 16 = 265 characters, more than MAX_PATH (260), and the
    // result is an empty string, not a shortened path.
    EXPECT_EQ(webhost::userDataFolderFor(std::wstring(240, L'a'), L"abc"), L"");
}

} // namespace

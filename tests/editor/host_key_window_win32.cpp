// Keys handed back to the host arrive at the parent of the browser's window as the key
// messages the host would get from the system.

#include "controller_fixture.h"

#include <windows.h>

using webhost::json;

namespace {

// A host window with the browser's window inside it, both real windows of this thread.
class HostWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"QzTestHost";
        // This runs before each test; the second registration fails because the class still
        // exists, and the windows below then use the first one, so the result is not checked.
        RegisterClassW(&wc);
        host = CreateWindowExW(0, L"QzTestHost", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                               wc.hInstance, nullptr);
        ASSERT_NE(host, nullptr) << GetLastError();
        child = CreateWindowExW(0, L"QzTestHost", L"webview", WS_CHILD, 0, 0, 100, 100, host, nullptr,
                                wc.hInstance, nullptr);
        ASSERT_NE(child, nullptr) << GetLastError();
        page.window = child;
        bindHostKeyForwarding();
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion in SetUp failed, hence the null checks. The child
        // goes first, because destroying the host would destroy it too and leave a stale handle.
        if (child)
            DestroyWindow(child);
        if (host)
            DestroyWindow(host);
    }

    void bindHostKeyForwarding() { VarnossQZ::bindHostKeyForwarding(&page); }

    struct Posted {
        UINT message;
        WPARAM wParam;
        std::uint32_t lParam;
    };
    // The key messages waiting for the host window, taken off the queue.
    std::vector<Posted> posted()
    {
        std::vector<Posted> found;
        MSG msg;
        // No message loop runs here, so posted messages stay in this thread's queue until
        // PM_REMOVE takes them, and without TranslateMessage no character messages join them.
        while (PeekMessageW(&msg, host, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE))
            found.push_back({msg.message, msg.wParam, static_cast<std::uint32_t>(msg.lParam)});
        return found;
    }

    // Returns the window a test put in the field, where the plain recording web view has none.
    struct WindowedPage : qzhost::RecordingWebview {
        void* GetNativeWindow() override { return window; }
        void* window = nullptr;
    };

    HWND host = nullptr;
    HWND child = nullptr;
    WindowedPage page;
};

} // namespace

TEST_F(HostWindows, KeysArriveAsTheSystemsKeyMessages)
{
    const std::uint32_t space = MapVirtualKeyW(VK_SPACE, MAPVK_VK_TO_VSC) & 0xFF;
    const std::uint32_t alt = MapVirtualKeyW(VK_MENU, MAPVK_VK_TO_VSC) & 0xFF;
    const std::uint32_t f10 = MapVirtualKeyW(VK_F10, MAPVK_VK_TO_VSC) & 0xFF;
    struct Case { json params; UINT message; WPARAM key; std::uint32_t lParam; };
    // Bits 0-15 hold the repeat count 1, bits 16-23 the scan code, bit 24 the extended key, bit 29
    // Alt, and bits 30-31 the previous state and the release. F10 is a system key even without
    // Alt; Alt together with the sixth argument gives an ordinary key, as the last row shows.
    const Case cases[] = {
        {{true, 32, false, false, false, false}, WM_KEYDOWN, 32, 1u | space << 16},
        {{false, 32, false, false, false, false}, WM_KEYUP, 32, 1u | space << 16 | 3u << 30},
        {{true, 18, false, false, true, false}, WM_SYSKEYDOWN, 18, 1u | alt << 16 | 1u << 29},
        {{true, 121, false, false, false, true}, WM_SYSKEYDOWN, 121, 1u | f10 << 16},
        {{false, 32, true, false, true, true}, WM_KEYUP, 32, 1u | space << 16 | 1u << 24 | 1u << 29 | 3u << 30},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(page.result("forwardKeyToHost", c.params), json(true)) << c.params.dump();
        const std::vector<Posted> got = posted();
        ASSERT_EQ(got.size(), 1u) << c.params.dump();
        EXPECT_EQ(got[0].message, c.message) << c.params.dump();
        EXPECT_EQ(got[0].wParam, c.key) << c.params.dump();
        EXPECT_EQ(got[0].lParam, c.lParam) << c.params.dump();
    }
    // Key codes 0 and 255 and a list of only five arguments are answered with false, and the empty
    // queue afterwards shows that nothing was posted for them.
    for (const json& refused : {json{true, 0, false, false, false, false}, json{true, 255, false, false, false, false},
                                json{true, 32, false, false, false}}) {
        EXPECT_EQ(page.result("forwardKeyToHost", refused), json(false)) << refused.dump();
    }
    EXPECT_TRUE(posted().empty());
}

// The window is swapped after SetUp bound the function, so the test also relies on the window
// being asked for at the time of the call.
TEST_F(HostWindows, ATopLevelBrowserWindowHasNoHostToTell)
{
    // The host window's parent is the desktop.
    page.window = host;
    EXPECT_EQ(page.result("forwardKeyToHost", {true, 32, false, false, false, false}), json(false));
}

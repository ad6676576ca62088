// The product editor view: its layout at creation, the resize handshake with the host's frame,
// the host's content scale, dragging limits, the page's size requests and what it stores.

#include "temporary_profile.h"
#include "view_doubles.h"

#include "core/controller.h"
#include "editor/qz_editor_view.h"
#include "editor/ui_size_file.h"
#include "editor/ui_size_registry.h"

#include "host_application.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <vector>

using namespace Steinberg;
using namespace VarnossQZ;
using qztest::FakeFrame;
using qztest::TestView;

namespace {

// Where the plug-in keeps its files inside a profile.
std::filesystem::path dataFolder(const qzhost::TemporaryProfile& profile)
{
    return profile.folder() / "Documents" / "VarnossQZ";
}

// Works on views made directly, without a script page, so the tests call the view's methods
// themselves in place of the host and the page.
class EditorViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = owned(new qzhost::HostApplication(false));
        controller = owned(new VarnossQZController);
        ASSERT_EQ(controller->initialize(static_cast<Vst::IHostApplication*>(host.get())), kResultOk);
    }
    void TearDown() override { controller->terminate(); }

    // The default work area of 0 by 0 counts as unknown, and nothing is then fitted to the screen.
    IPtr<TestView> makeView(const UiSizeState& state, double dpiScale = 1.0, int32 workWidth = 0,
                            int32 workHeight = 0)
    {
        return owned(new TestView(controller.get(), &title, {}, state, dpiScale, workWidth, workHeight));
    }
    static ViewRect size(IPlugView& view)
    {
        ViewRect r;
        view.getSize(&r);
        return r;
    }
    static void expectSize(IPlugView& view, int32 w, int32 h, const char* what)
    {
        const ViewRect r = size(view);
        EXPECT_EQ(r.getWidth(), w) << what;
        EXPECT_EQ(r.getHeight(), h) << what;
    }

    qzhost::TemporaryProfile profile;
    qztest::WindowDisplay display;
    IPtr<qzhost::HostApplication> host;
    IPtr<VarnossQZController> controller;
    std::string title = "VarnossQZ";
    FakeFrame frame;
};

// The default 1040 by 640 is the logical size; at 1.25, for example, the window is 1300 by 800.
const UiSizeState kFixed(double scale, int32 w = 1040, int32 h = 640)
{
    return UiSizeState{kUiModeFixed, scale, w, h};
}

} // namespace

TEST_F(EditorViewTest, StartsAtTheLayoutTheDisplayAllows)
{
    // 1920 by 1040 work area at 200 %: fitted to 1.58.
    auto view = makeView(UiSizeState{}, 2.0, 1920, 1040);
    // The fit leaves 120 pixels of the work area free each way: 1800 / 960 = 1.875 and 920 / 580 =
    // 1.586, the lesser cut to 1.58. The width is 1040 * 1.58 = 1643, and the height, 1011 by the
    // same sum, is held to 920.
    expectSize(*view, 1643, 920, "fitted");
    EXPECT_DOUBLE_EQ(view->getEffectiveScale(), 1.58);
    EXPECT_EQ(view->canResize(), kResultTrue);
    // Nothing is stored before the view settles on a size.
    EXPECT_EQ(getUiSizeState(controller.get()).scale, 1.0);

    auto fixed = makeView(kFixed(2.0), 2.0, 1920, 1040);
    // The scale stays at 2.0, but 2080 by 1280 would not fit the work area, so the logical size
    // drops to its minimum: 960 * 2 by 580 * 2.
    expectSize(*fixed, 1920, 1160, "fixed is not fitted");

    // The view answers both of its interfaces.
    void* obj = nullptr;
    ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid, &obj), kResultOk);
    // The view has two interface bases at different addresses, so each query must give the pointer
    // for the interface asked for; each also adds a reference, which the release gives back.
    EXPECT_EQ(obj, static_cast<IPlugViewContentScaleSupport*>(view.get()));
    static_cast<FUnknown*>(obj)->release();
    ASSERT_EQ(view->queryInterface(IPlugView::iid, &obj), kResultOk);
    EXPECT_EQ(obj, static_cast<IPlugView*>(view.get()));
    static_cast<FUnknown*>(obj)->release();
}

TEST_F(EditorViewTest, HostThatResizesInsideTheRequestKeepsTheRequestedSize)
{
    // At 75 % a logical 962 is 722 physical pixels, which read back as 963.
    for (FakeFrame::Host kind : {FakeFrame::Host::CallsOnSize, FakeFrame::Host::AcceptsSilently}) {
        FakeFrame f;
        f.host = kind;
        auto view = makeView(kFixed(0.75));
        view->setFrame(&f);
        ASSERT_TRUE(view->setLogicalSize(962, 600));
        ASSERT_EQ(f.requests.size(), 1u);
        EXPECT_EQ(f.requests[0].getWidth(), 722);
        EXPECT_EQ(f.requests[0].getHeight(), 450);
        expectSize(*view, 722, 450, "resized");
        // 962 * 0.75 = 721.5 rounds to 722, and 722 / 0.75 = 962.67 rounds to 963. Both the
        // request and the registry must keep 962, since storing the size read back would change
        // what was asked for.
        EXPECT_EQ(view->getRequestedState().width, 962);
        EXPECT_EQ(view->uiSizeSnapshot().logicalWidth, 963);
        const UiSizeState stored = getUiSizeState(controller.get());
        EXPECT_EQ(stored.width, 962);
        EXPECT_EQ(stored.height, 600);
        view->setFrame(nullptr);
    }
}

TEST_F(EditorViewTest, UserDragReplacesTheRequestedSize)
{
    auto view = makeView(kFixed(1.5));
    view->setFrame(&frame);
    // At 1.5 the dragged window is 1800 / 1.5 by 1200 / 1.5, so 1200 by 800 becomes the new
    // request. The view takes the host's size as it is and asks for no resize of its own.
    ViewRect dragged{0, 0, 1800, 1200};
    ASSERT_EQ(view->checkSizeConstraint(&dragged), kResultOk);
    ASSERT_EQ(view->onSize(&dragged), kResultTrue);
    EXPECT_EQ(view->getRequestedState().width, 1200);
    EXPECT_EQ(view->getRequestedState().height, 800);
    EXPECT_TRUE(frame.requests.empty());
    EXPECT_EQ(view->onSize(nullptr), kInvalidArgument);

    // Whatever size the host reports, the logical size stays within its limits.
    struct Case { ViewRect r; int32 w, h; };
    // The view is still at 1.5, where a drag is limited to a logical 2560 by 1600; onSize clamps
    // to the wider 3840 by 2400 all the same. The second rectangle gets its huge width from
    // negative edges, and 2147483647 is the largest that fits in 32 bits.
    const Case cases[] = {
        {{0, 0, 2147483647, 2147483647}, 3840, 2400},
        {{-2147483647, -2147483647, 0, 0}, 3840, 2400},
        {{0, 0, 1, 1}, 960, 580},
    };
    for (const Case& c : cases) {
        ViewRect r = c.r;
        view->onSize(&r);
        EXPECT_EQ(view->uiSizeSnapshot().logicalWidth, c.w);
        EXPECT_EQ(view->uiSizeSnapshot().logicalHeight, c.h);
    }
    view->setFrame(nullptr);
}

TEST_F(EditorViewTest, RefusedResizeLeavesSizeAndRequest)
{
    frame.host = FakeFrame::Host::Refuses;
    auto view = makeView(kFixed(1.0, 1200, 700));
    view->setFrame(&frame);
    // Each refusal puts the earlier request back, which is why the width read below is 1200 and
    // not 1500.
    EXPECT_FALSE(view->setFixedScale(1.5));
    EXPECT_FALSE(view->setLogicalSize(1500, 900));
    EXPECT_EQ(frame.requests.size(), 2u);
    // Auto at the same scale needs no new window size, so the host is not asked.
    EXPECT_TRUE(view->setAutoScale());
    EXPECT_EQ(frame.requests.size(), 2u);
    expectSize(*view, 1200, 700, "refused");
    EXPECT_DOUBLE_EQ(view->getEffectiveScale(), 1.0);
    const UiSizeState asked = view->getRequestedState();
    EXPECT_EQ(asked.mode, kUiModeAuto); // the request that needed no resize stands
    EXPECT_EQ(asked.width, 1200);
    EXPECT_EQ(asked.height, 700);
    view->setFrame(nullptr);
}

TEST_F(EditorViewTest, HostScaleDuringAResizeIsAppliedOnceAfterIt)
{
    auto view = makeView(UiSizeState{});
    view->setFrame(&frame);
    bool changed = false;
    // Runs inside each resize; the flag lets the scale change happen once, in the first.
    frame.duringResize = [&] {
        if (!changed) {
            changed = true;
            EXPECT_EQ(view->setContentScaleFactor(1.5f), kResultOk);
        }
    };
    ASSERT_TRUE(view->setLogicalSize(1200, 700));
    // The new scale is not applied inside the running resize: the first request stays 1200 wide,
    // and one more follows with 1200 * 1.5 by 700 * 1.5.
    ASSERT_EQ(frame.requests.size(), 2u);
    EXPECT_EQ(frame.requests[0].getWidth(), 1200);
    EXPECT_EQ(frame.requests[1].getWidth(), 1800);
    EXPECT_EQ(frame.requests[1].getHeight(), 1050);
    EXPECT_DOUBLE_EQ(view->getEffectiveScale(), 1.5);
    expectSize(*view, 1800, 1050, "after the relayout");
    view->setFrame(nullptr);
}

TEST_F(EditorViewTest, HostThatChangesTheScaleInEveryResizeCannotLoopTheView)
{
    auto view = makeView(UiSizeState{});
    view->setFrame(&frame);
    float factor = 1.0f;
    frame.duringResize = [&] {
        // Climbs by 0.25 to 3.0 and then starts over at 1.0, so no two calls in a row give the
        // same factor, and a view that tried until the scale settled would never finish.
        factor = factor >= 3.0f ? 1.0f : factor + 0.25f;
        view->setContentScaleFactor(factor);
    };
    EXPECT_TRUE(view->setLogicalSize(1200, 700));
    EXPECT_LE(frame.requests.size(), 2u);
    frame.requests.clear();
    // The same bound holds when the host's scale change, not a size request, starts the resize.
    view->setContentScaleFactor(2.0f);
    EXPECT_LE(frame.requests.size(), 2u);
    view->setFrame(nullptr);
}

TEST_F(EditorViewTest, DragLimitsFollowTheScaleInEffect)
{
    auto view = makeView(kFixed(2.0));
    // The width of 1000 is raised to 960 * 2 and the height of 3000 is lowered to 2400, with the
    // top left corner kept. Above 100 % the upper limit is 3840 by 2400 physical pixels.
    ViewRect r{10, 20, 1010, 3020};
    ASSERT_EQ(view->checkSizeConstraint(&r), kResultOk);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.getWidth(), 1920);
    EXPECT_EQ(r.getHeight(), 2400);
    EXPECT_EQ(view->checkSizeConstraint(nullptr), kInvalidArgument);

    auto small = makeView(kFixed(0.75));
    // Below 100 % the logical limits count instead: 960 * 0.75 by 580 * 0.75 at the least, 3840 *
    // 0.75 by 2400 * 0.75 at the most.
    ViewRect tiny{0, 0, 1, 1}, huge{0, 0, 9000, 9000};
    small->checkSizeConstraint(&tiny);
    small->checkSizeConstraint(&huge);
    EXPECT_EQ(tiny.getWidth(), 720);
    EXPECT_EQ(tiny.getHeight(), 435);
    EXPECT_EQ(huge.getWidth(), 2880);
    EXPECT_EQ(huge.getHeight(), 1800);
}

TEST_F(EditorViewTest, HostScaleWaitsInFixedModeAndLeadsInAutoMode)
{
    auto view = makeView(kFixed(1.25));
    EXPECT_EQ(view->setContentScaleFactor(0.0f), kResultFalse);
    EXPECT_EQ(view->setContentScaleFactor(-1.0f), kResultFalse);
    // The factor is remembered as the auto scale, though the fixed scale of 1.25 stays in effect
    // until setAutoScale.
    EXPECT_EQ(view->setContentScaleFactor(1.5f), kResultOk);
    EXPECT_DOUBLE_EQ(view->getAutoScale(), 1.5);
    EXPECT_DOUBLE_EQ(view->getEffectiveScale(), 1.25);
    expectSize(*view, 1300, 800, "fixed");

    ASSERT_TRUE(view->setAutoScale());
    EXPECT_DOUBLE_EQ(view->getEffectiveScale(), 1.5);
    expectSize(*view, 1560, 960, "auto");
    const UiSizeState stored = getUiSizeState(controller.get());
    EXPECT_EQ(stored.mode, kUiModeAuto);
    EXPECT_DOUBLE_EQ(stored.scale, 1.5);

    ASSERT_TRUE(view->setFixedScale(9.0));
    EXPECT_DOUBLE_EQ(view->getRequestedState().scale, 2.0);
    EXPECT_DOUBLE_EQ(view->getEffectiveScale(), 2.0);
}

TEST_F(EditorViewTest, ReportsItsSizeToThePage)
{
    auto view = makeView(UiSizeState{}, 1.0, 1920, 1040);
    const UiSizeSnapshot s = view->uiSizeSnapshot();
    // fitScale reports what the work area would allow, not what is used: the view runs at 1.0, so
    // the maximum is the full 3840 by 2400.
    EXPECT_DOUBLE_EQ(s.fitScale, 1.58);
    EXPECT_EQ(s.maxWidth, 3840);
    EXPECT_EQ(s.maxHeight, 2400);
    EXPECT_EQ(s.logicalWidth, 1040);
    EXPECT_EQ(s.state.mode, kUiModeAuto);

    auto big = makeView(kFixed(1.5, 1200, 700));
    const UiSizeSnapshot b = big->uiSizeSnapshot();
    EXPECT_DOUBLE_EQ(b.fitScale, 4.0);
    EXPECT_EQ(b.maxWidth, 2560);
    EXPECT_EQ(b.maxHeight, 1600);
    EXPECT_DOUBLE_EQ(b.state.scale, 1.5);
}

TEST_F(EditorViewTest, ClosingStoresTheSizeInEffect)
{
    // The host asks for 150 %, the 845 pixel high work area allows 125 %.
    auto view = makeView(UiSizeState{}, 1.0, 1920, 845);
    ASSERT_EQ(view->setContentScaleFactor(1.5f), kResultOk);
    // (845 - 120) / 580 = 1.25 is less than the host's 1.5, and this fitted scale is the one
    // stored.
    EXPECT_DOUBLE_EQ(view->getEffectiveScale(), 1.25);
    EXPECT_DOUBLE_EQ(getUiSizeState(controller.get()).scale, 1.25);

    int parent = 0;
    ASSERT_EQ(view->attached(&parent, kPlatformTypeHWND), kResultOk);
    EXPECT_EQ(findEditorView(controller.get()), view.get());
    ASSERT_NE(view->browser, nullptr);
    ASSERT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(findEditorView(controller.get()), nullptr);

    const UiSizeState closed = view->storedState();
    const std::filesystem::path file = dataFolder(profile) / "ui-size.txt";
    std::ifstream in(file);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    // getline drops the newline that formatUiSizeLine writes, so it is added back for the
    // comparison.
    EXPECT_EQ(line + "\n", formatUiSizeLine(closed));
    EXPECT_EQ(line.rfind("auto ", 0), 0u) << line;
}

TEST_F(EditorViewTest, DestroyedViewLeavesTheRegistry)
{
    auto view = makeView(UiSizeState{});
    int parent = 0;
    ASSERT_EQ(view->attached(&parent, kPlatformTypeHWND), kResultOk);
    EXPECT_EQ(findEditorView(controller.get()), view.get());
    // Another view that goes away does not take this one's place.
    makeView(UiSizeState{}).reset();
    EXPECT_EQ(findEditorView(controller.get()), view.get());
    view->removed();
    view.reset();
    EXPECT_EQ(findEditorView(controller.get()), nullptr);
}

TEST_F(EditorViewTest, AttachingTakesTheWindowsDpiUnlessTheHostGaveAScale)
{
    // 144 / 96 = 1.5, and the work area allows 2880 / 960 = 3.0, so the DPI decides and the width
    // asked for is 1040 * 1.5 = 1560.
    display.dpi = 144;
    display.workWidth = 3000;
    display.workHeight = 2000;
    auto view = makeView(UiSizeState{});
    view->setFrame(&frame);
    int parent = 0;
    ASSERT_EQ(view->attached(&parent, kPlatformTypeHWND), kResultOk);
    EXPECT_DOUBLE_EQ(view->getAutoScale(), 1.5);
    EXPECT_DOUBLE_EQ(view->getEffectiveScale(), 1.5);
    ASSERT_EQ(frame.requests.size(), 1u);
    EXPECT_EQ(frame.requests[0].getWidth(), 1560);
    // The browser was handed the scale before it showed the page, then the new one.
    ASSERT_NE(view->browser, nullptr);
    ASSERT_FALSE(view->browser->scales.empty());
    EXPECT_DOUBLE_EQ(view->browser->scales.back(), 1.5);
    view->removed();

    // A smaller work area read at the next attach fits the editor into it.
    display.workWidth = 1400;
    display.workHeight = 900;
    // Given while the view is detached; the next attach keeps it although the display is still set
    // to 144 DPI.
    ASSERT_EQ(view->setContentScaleFactor(2.0f), kResultOk);
    ASSERT_EQ(view->attached(&parent, kPlatformTypeHWND), kResultOk);
    EXPECT_DOUBLE_EQ(view->getAutoScale(), 2.0); // the host's factor wins over the DPI
    EXPECT_DOUBLE_EQ(view->getEffectiveScale(), 1.33); // 1280 / 960 = 1.333, less than 780 / 580
    view->removed();
    view->setFrame(nullptr);
}

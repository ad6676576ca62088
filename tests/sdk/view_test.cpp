// Editor view bases: rectangle, parent, frame and the controller's editor notifications.

#include "fakes.h"

#include "sdk/vst3/edit_controller.h"
#include "sdk/vst3/plugin_view.h"

#include <gtest/gtest.h>

using namespace sdktest;

namespace {

// Exercises the view base classes the way a host would: ask for size and abilities, attach to a
// parent, set a frame, remove and release. The plain view refuses input and resizing by default
// but stores the rectangle it is given. An EditorView also reports attaching, removal and
// destruction to its controller and holds a reference to it, so the controller outlives the view.
class FakeFrame : public Implements<IPlugFrame> {
public:
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* newSize) override { return kResultOk; }
};

class WatchingController : public EditController {
public:
    void editorAttached(EditorView* editor) override { events.push_back("attached"); }
    void editorRemoved(EditorView* editor) override { events.push_back("removed"); }
    void editorDestroyed(EditorView* editor) override { events.push_back("destroyed"); }
    // Kept in order of arrival, because the test compares the sequence and not just the set.
    std::vector<std::string> events;
};

TEST(PluginView, DefaultsAsAHostSeesThem)
{
    ViewRect initial{0, 0, 300, 200};
    auto view = owned(new CPluginView(&initial));
    ViewRect size;
    ASSERT_EQ(view->getSize(&size), kResultTrue);
    EXPECT_EQ(size.getWidth(), 300);
    EXPECT_EQ(size.getHeight(), 200);
    EXPECT_EQ(view->getSize(nullptr), kInvalidArgument);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kNotImplemented);
    EXPECT_EQ(view->isPlatformTypeSupported(nullptr), kNotImplemented);
    EXPECT_EQ(view->canResize(), kResultFalse);
    EXPECT_EQ(view->checkSizeConstraint(&size), kResultFalse);
    EXPECT_EQ(view->checkSizeConstraint(nullptr), kResultFalse);
    EXPECT_EQ(view->onWheel(1.f), kResultFalse);
    EXPECT_EQ(view->onKeyDown(u'a', 0, 0), kResultFalse);
    EXPECT_EQ(view->onKeyUp(u'a', 0, 0), kResultFalse);
    EXPECT_EQ(view->onFocus(true), kResultFalse);

    ViewRect bigger{0, 0, 640, 480};
    EXPECT_EQ(view->onSize(&bigger), kResultTrue);
    // A null rectangle is accepted and ignored; the width checked next is still 640 from the call
    // before.
    EXPECT_EQ(view->onSize(nullptr), kResultTrue);
    EXPECT_EQ(view->getRect().getWidth(), 640);

    void* obj = nullptr;
    ASSERT_EQ(view->queryInterface(IPlugView::iid, &obj), kResultOk);
    // A successful queryInterface hands out a counted reference, so it must be given back or the
    // view would leak.
    static_cast<IPlugView*>(obj)->release();
    EXPECT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid, &obj), kNoInterface);
    EXPECT_STREQ(view->isA(), "CPluginView");
}

TEST(PluginView, ParentAndFrame)
{
    auto view = owned(new CPluginView());
    EXPECT_FALSE(view->isAttached());
    // Its address only serves as a non-null parent handle; no real window is needed.
    int window = 0;
    EXPECT_EQ(view->attached(nullptr, kPlatformTypeHWND), kInvalidArgument);
    EXPECT_FALSE(view->isAttached());
    // The base class accepts this type here although isPlatformTypeSupported turns it down, so
    // attaching depends on the parent alone.
    EXPECT_EQ(view->attached(&window, kPlatformTypeHWND), kResultOk);
    EXPECT_TRUE(view->isAttached());
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_FALSE(view->isAttached());

    auto frame = owned(new FakeFrame());
    EXPECT_EQ(view->setFrame(frame), kResultTrue);
    // One reference is the test's and one the view's; setting a null frame must return the second.
    EXPECT_EQ(frame->getRefCount(), 2);
    EXPECT_EQ(view->setFrame(nullptr), kResultTrue);
    EXPECT_EQ(frame->getRefCount(), 1);
}

TEST(EditorViewLife, TellsTheControllerAndKeepsItAlive)
{
    auto controller = owned(new WatchingController());
    {
        auto view = owned(new EditorView(controller));
        // The test's reference plus the view's, which keeps the controller valid for the view's
        // last notification.
        EXPECT_EQ(controller->getRefCount(), 2);
        EXPECT_EQ(view->getController(), controller.get());
        int window = 0;
        view->attached(&window, kPlatformTypeHWND);
        view->removed();
        EXPECT_STREQ(view->isA(), "EditorView");
        EXPECT_TRUE(view->isTypeOf("CPluginView"));
    }
    // "destroyed" arrives when the block above ends and the view's only owner goes away.
    EXPECT_EQ(controller->events, (std::vector<std::string>{"attached", "removed", "destroyed"}));
    EXPECT_EQ(controller->getRefCount(), 1);

    // Without a controller there is nobody to notify, and attaching must still work.
    auto orphan = owned(new EditorView(nullptr));
    int window = 0;
    EXPECT_EQ(orphan->attached(&window, kPlatformTypeHWND), kResultOk);
}

} // namespace

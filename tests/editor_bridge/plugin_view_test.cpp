// The plug-in view: the browser it makes on attach, what it does once the browser is ready, and
// how it passes size, focus, scale and the host frame on; removal and a second attach.

#include "editor/webview/file_url.h"
#include "editor/webview/webview_plugin_view.h"

#include "host_object.h"
#include "recording_webview.h"

#include "sdk/vst3/iplugview.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace Steinberg;
using webhost::json;
using webhost::SizeHint;
using qzhost::RecordingWebview;

namespace {

// A controller that counts the editor hooks.
class HookCounter : public Vst::EditController {
public:
    void editorAttached(Vst::EditorView*) override { ++attached; }
    void editorRemoved(Vst::EditorView*) override { ++removed; }
    void editorDestroyed(Vst::EditorView*) override { ++destroyed; }
    // Each call of the hook adds one, so the number shows how often the view reported to its
    // controller, not how many browsers it made. A second attach that keeps its browser still
    // brings attached to 2.
    int attached = 0;
    int removed = 0;
    int destroyed = 0;
};

// Binds one function named after the set and remembers where it was bound.
class NamedBindings : public webhost::Bindings {
public:
    // The order vector is optional and only borrowed. When several sets share one, their names
    // land in it in the order they were bound, and it must outlive them.
    explicit NamedBindings(std::string name, std::vector<std::string>* order = nullptr)
        : name(std::move(name)), order(order)
    {
    }
    void Bind(webhost::Webview* view) override
    {
        // There is an entry for each Bind call, even for a view seen before, so the size of this
        // list also exposes a double bind.
        bound.push_back(view);
        if (order)
            order->push_back(name);
        // Each set binds the same function name, so the answer tells which set's binding is in
        // force. The lambda holds a copy of the name and so does not depend on this object.
        view->BindFunction("who", [n = name](webhost::Webview*, std::int32_t, const std::string&, const json&) {
            return json(n);
        });
    }
    std::string name;
    std::vector<std::string>* order;
    std::vector<webhost::Webview*> bound;
};

// Shared by a test and its view. The pointers in made do not own the browsers: the view does, and
// an entry dangles once the view has deleted its browser. The ready callbacks are kept here so
// that a test decides when, how often and how late a browser reports ready.
struct BrowserLog {
    std::vector<RecordingWebview*> made;
    std::vector<webhost::ReadyCallback> ready;
    // A failed start is recorded here too, but adds nothing to made or ready. Those two therefore
    // stay in step: ready[i] belongs to made[i].
    std::vector<void*> parents;
    bool fail = false;
    bool readyAtOnce = false;
};

// The view with recording browsers in place of the platform's.
class TestView : public webhost::WebviewPluginView {
public:
    TestView(Vst::EditController* controller, const std::string* title, std::vector<webhost::Bindings*> bindings,
             BrowserLog& log, std::string url = {})
        : WebviewPluginView(controller, title, std::move(bindings), nullptr, std::move(url)), log(log)
    {
    }
    using WebviewPluginView::getBrowser;

protected:
    std::unique_ptr<webhost::Webview> createBrowser(void* parent, webhost::ReadyCallback ready) override
    {
        log.parents.push_back(parent);
        if (log.fail)
            return nullptr;
        auto browser = std::make_unique<RecordingWebview>("/opt/Varnoss QZ.vst3/Contents/Resources/");
        // The raw pointer has to be taken now, because ownership leaves with the return value.
        log.made.push_back(browser.get());
        // This runs before the view has received the browser it asked for. The call must also come
        // before the move below, which may leave the callback empty.
        if (log.readyAtOnce)
            ready(browser.get());
        log.ready.push_back(std::move(ready));
        return browser;
    }

private:
    BrowserLog& log;
};

// A frame whose resize request does nothing. The tests use it only to count the references the
// view holds on it.
class FakeFrame : public qzhost::HostObject<IPlugFrame> {
public:
    tresult PLUGIN_API resizeView(IPlugView*, ViewRect*) override { return kResultOk; }
};

// Reads the count without changing it, since release returns what is left. With two holders,
// addRef makes three and release returns 2.
uint32 refCount(FUnknown* object)
{
    object->addRef();
    return object->release();
}

class PluginViewTest : public ::testing::Test {
protected:
    // owned takes over the reference that new created, so the returned pointer is the sole holder
    // and a test ends the view by leaving its scope. The view is given the addresses of title and
    // log, which live in the fixture and so outlast any view local to a test body.
    IPtr<TestView> makeView(std::vector<webhost::Bindings*> bindings = {}, std::string url = {})
    {
        return owned(new TestView(controller.get(), &title, std::move(bindings), log, std::move(url)));
    }

    IPtr<HookCounter> controller = owned(new HookCounter);
    std::string title = "VarnossQZ";
    BrowserLog log;
    int parent = 0;
    // Any distinct non-null address will do as a parent window: the recording browser's factory
    // only notes it and never looks behind it.
    void* window = &parent;
};

} // namespace

// ---- page address ---------------------------------------------------------------------------

TEST(PageAddress, IsAFileUrlOfTheContentRootsIndexPage)
{
    // The rows cover roots with and without a closing separator, drive paths, which get a third
    // slash, and share paths, whose server becomes the URL's host. Separators and the drive colon
    // stay as they are, while other special characters are percent-encoded from their UTF-8 bytes:
    // ö is C3 B6 and becomes %C3%B6. A percent sign must itself become %25, or the page address
    // would be decoded wrongly.
    const struct {
        const char* root;
        const char* url;
    } cases[] = {
        {"C:\\P\\VarnossQZ.vst3\\Contents\\Resources\\", "file:///C:/P/VarnossQZ.vst3/Contents/Resources/index.html"},
        {"C:\\Program Files\\Common Files\\VST3\\VarnossQZ.vst3\\Contents\\Resources",
         "file:///C:/Program%20Files/Common%20Files/VST3/VarnossQZ.vst3/Contents/Resources/index.html"},
        {"/home/me/.vst3/VarnossQZ.vst3/Contents/Resources/",
         "file:///home/me/.vst3/VarnossQZ.vst3/Contents/Resources/index.html"},
        {"D:\\Plug-ins #1\\100%\\Größe\\", "file:///D:/Plug-ins%20%231/100%25/Gr%C3%B6%C3%9Fe/index.html"},
        {"\\\\server\\share\\Resources\\", "file://server/share/Resources/index.html"},
        {"/tmp/a?b;c'd/", "file:///tmp/a%3Fb%3Bc%27d/index.html"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(webhost::indexPageUrl(c.root), c.url) << c.root;
}

// ---- attach and ready -----------------------------------------------------------------------

TEST_F(PluginViewTest, OnReadyBindsEverySetInOrderThenTitlesSizesAndNavigates)
{
    std::vector<std::string> order;
    NamedBindings first("first", &order);
    NamedBindings second("second", &order);
    auto view = makeView({&first, &second});
    ViewRect size{0, 0, 1040, 640};
    // There is no browser yet, so the view has to store this size and hand it over when the
    // browser is ready.
    view->onSize(&size);
    ASSERT_EQ(view->attached(window, kPlatformTypeHWND), kResultOk);
    ASSERT_EQ(log.made.size(), 1u);
    EXPECT_EQ(log.parents[0], window);
    EXPECT_EQ(controller->attached, 1);
    RecordingWebview& browser = *log.made[0];
    EXPECT_TRUE(browser.navigations.empty()) << "nothing is opened before the browser is ready";

    log.ready[0](&browser);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(browser.result("who"), json("second")) << "the set bound later wins";
    EXPECT_EQ(browser.title, "VarnossQZ");
    ASSERT_EQ(browser.sizes.size(), 1u);
    EXPECT_EQ(browser.sizes[0].width, 1040);
    EXPECT_EQ(browser.sizes[0].height, 640);
    // The first size goes out as Fixed; sizes that arrive after ready use None, as the size test
    // further down shows.
    EXPECT_EQ(browser.sizes[0].hint, SizeHint::Fixed);
    EXPECT_EQ(browser.navigations,
              (std::vector<std::string>{"file:///opt/Varnoss%20QZ.vst3/Contents/Resources/index.html"}));
}

TEST_F(PluginViewTest, AnAddressGivenOpensInsteadOfTheContentRoot)
{
    auto view = makeView({}, "http://127.0.0.1:9/page.html?x=1");
    view->attached(window, kPlatformTypeHWND);
    log.ready[0](log.made[0]);
    EXPECT_EQ(log.made[0]->navigations, (std::vector<std::string>{"http://127.0.0.1:9/page.html?x=1"}));
    // The root is not even asked for when an address was given, so such a view does not depend on
    // installed content.
    EXPECT_EQ(log.made[0]->contentRootAsked, 0);
}

TEST_F(PluginViewTest, ABrowserReadyAtOnceIsBoundAfterItIsStored)
{
    NamedBindings set("set");
    // The callback now fires inside createBrowser, while the view still has no pointer to the
    // browser. The set must nevertheless be bound exactly once, neither lost nor repeated when the
    // attach completes.
    log.readyAtOnce = true;
    auto view = makeView({&set});
    view->attached(window, kPlatformTypeHWND);
    ASSERT_EQ(set.bound.size(), 1u);
    EXPECT_EQ(set.bound[0], log.made[0]);
    EXPECT_EQ(log.made[0]->navigations.size(), 1u);
}

TEST_F(PluginViewTest, ReadyTwiceBindsOnce)
{
    NamedBindings set("set");
    auto view = makeView({&set});
    view->attached(window, kPlatformTypeHWND);
    log.ready[0](log.made[0]);
    // Without a guard this would bind the set again and load the page a second time.
    log.ready[0](log.made[0]);
    EXPECT_EQ(set.bound.size(), 1u);
    EXPECT_EQ(log.made[0]->navigations.size(), 1u);
}

TEST_F(PluginViewTest, ABrowserThatCannotStartLeavesAnEmptyViewAndIsTriedAgain)
{
    log.fail = true;
    auto view = makeView();
    ViewRect size{0, 0, 300, 200};
    // A missing browser is not reported to the host as a failed attach. The calls that follow must
    // all cope with a null browser and still succeed.
    EXPECT_EQ(view->attached(window, kPlatformTypeHWND), kResultOk);
    EXPECT_EQ(view->getBrowser(), nullptr);
    EXPECT_EQ(view->onSize(&size), kResultOk);
    EXPECT_EQ(view->onFocus(true), kResultOk);
    // With no browser to take it, the scale is kept through the removal and given to the browser
    // that the next attach makes.
    view->setContentScale(2.0);
    EXPECT_EQ(view->removed(), kResultOk);

    log.fail = false;
    view->attached(window, kPlatformTypeHWND);
    ASSERT_EQ(log.made.size(), 1u);
    EXPECT_EQ(log.made[0]->scales, (std::vector<double>{2.0}));
}

// ---- removal, second attach, late callbacks -------------------------------------------------

TEST_F(PluginViewTest, RemovalEndsTheBrowsersWindowAndASecondAttachMakesAFreshBrowser)
{
    NamedBindings set("set");
    auto view = makeView({&set});
    view->attached(window, kPlatformTypeHWND);
    log.ready[0](log.made[0]);
    ASSERT_EQ(view->removed(), kResultOk);
    // Removal ends the browser's window but does not delete the object, which is why it can still
    // be read here.
    EXPECT_EQ(log.made[0]->terminated, 1);
    EXPECT_EQ(controller->removed, 1);

    view->attached(window, kPlatformTypeHWND);
    ASSERT_EQ(log.made.size(), 2u);
    EXPECT_EQ(view->getBrowser(), log.made[1]);
    // The removed browser is late with its ready callback: it is past its use.
    log.ready[0](log.made[0]);
    EXPECT_EQ(set.bound.size(), 1u);

    log.ready[1](log.made[1]);
    // The one entry from the first browser plus one from the second: the late callback above added
    // nothing.
    ASSERT_EQ(set.bound.size(), 2u);
    EXPECT_EQ(set.bound[1], log.made[1]);
    EXPECT_EQ(log.made[1]->navigations.size(), 1u);
    EXPECT_EQ(log.made[1]->result("who"), json("set"));
    EXPECT_EQ(controller->attached, 2);
}

TEST_F(PluginViewTest, AttachWithoutRemovalKeepsTheBrowser)
{
    auto view = makeView();
    view->attached(window, kPlatformTypeHWND);
    view->attached(window, kPlatformTypeHWND);
    EXPECT_EQ(log.made.size(), 1u);
    // The hook follows every attach call, even one that creates nothing.
    EXPECT_EQ(controller->attached, 2);
}

TEST_F(PluginViewTest, ReadyAfterTheViewIsGoneDoesNothing)
{
    NamedBindings set("set");
    // Stands in for the removed browser, which is gone with its view by the time the callback
    // runs. Handing the callback a live object leaves the missing view as the only thing it has to
    // detect.
    RecordingWebview outlived;
    webhost::ReadyCallback ready;
    {
        auto view = makeView({&set});
        view->attached(window, kPlatformTypeHWND);
        ready = log.ready[0];
        view->removed();
    }
    EXPECT_EQ(controller->destroyed, 1);
    ready(&outlived);
    EXPECT_TRUE(set.bound.empty());
    EXPECT_TRUE(outlived.navigations.empty());
}

TEST_F(PluginViewTest, DestructionTellsTheControllerOnceAndLetsItGo)
{
    const int32 before = controller->getRefCount();
    {
        auto view = makeView();
        // The view takes its reference on the controller when it is constructed, not when it is
        // attached.
        EXPECT_EQ(controller->getRefCount(), before + 1);
        // There is deliberately no removal before the scope ends: destruction alone must notify
        // the controller and drop the reference.
        view->attached(window, kPlatformTypeHWND);
    }
    EXPECT_EQ(controller->destroyed, 1);
    EXPECT_EQ(controller->getRefCount(), before);
}

// ---- size, focus, scale, frame --------------------------------------------------------------

TEST_F(PluginViewTest, SizeBeforeAttachIsTheBrowsersFixedSizeAndLaterSizesPassOn)
{
    auto view = makeView();
    // The offset shows that extents are passed and not the right and bottom edges: 810 - 10 = 800
    // wide and 620 - 20 = 600 high.
    ViewRect first{10, 20, 810, 620};
    EXPECT_EQ(view->onSize(&first), kResultOk);
    ViewRect stored;
    view->getSize(&stored);
    EXPECT_EQ(stored.getWidth(), 800);
    view->attached(window, kPlatformTypeHWND);
    RecordingWebview& browser = *log.made[0];
    // Attaching alone sends no size; it waits for ready.
    EXPECT_TRUE(browser.sizes.empty());
    log.ready[0](&browser);
    ASSERT_EQ(browser.sizes.size(), 1u);
    EXPECT_EQ(browser.sizes[0].width, 800);
    EXPECT_EQ(browser.sizes[0].height, 600);

    ViewRect second{0, 0, 500, 400};
    view->onSize(&second);
    ASSERT_EQ(browser.sizes.size(), 2u);
    EXPECT_EQ(browser.sizes[1].width, 500);
    EXPECT_EQ(browser.sizes[1].hint, SizeHint::None);
    // A null rectangle is accepted but changes nothing, so the stored width below is still 500.
    EXPECT_EQ(view->onSize(nullptr), kResultOk);
    EXPECT_EQ(browser.sizes.size(), 2u);
    view->getSize(&stored);
    EXPECT_EQ(stored.getWidth(), 500);
}

TEST_F(PluginViewTest, ContentScaleIsRememberedAndOnlyPositiveScalesCount)
{
    auto view = makeView();
    view->setContentScale(2.0);
    view->setContentScale(0.0);
    view->setContentScale(-1.0);
    // NaN fails every ordered comparison, so a test for "zero or less" would let it through where
    // a test for "greater than zero" keeps it out.
    view->setContentScale(std::numeric_limits<double>::quiet_NaN());
    view->attached(window, kPlatformTypeHWND);
    RecordingWebview& browser = *log.made[0];
    // The remembered scale goes out during attach, without waiting for ready, and the three bad
    // values have not overwritten it.
    EXPECT_EQ(browser.scales, (std::vector<double>{2.0}));
    view->setContentScale(1.5);
    view->setContentScale(0.0);
    EXPECT_EQ(browser.scales, (std::vector<double>{2.0, 1.5}));
}

TEST_F(PluginViewTest, FocusShowsTheBrowserAndLosingItDoesNotHideIt)
{
    auto view = makeView();
    view->attached(window, kPlatformTypeHWND);
    EXPECT_EQ(view->onFocus(false), kResultOk);
    EXPECT_EQ(view->onFocus(true), kResultOk);
    // The first call, which reported lost focus, left no entry at all; a single true is from the
    // second.
    EXPECT_EQ(log.made[0]->visibility, (std::vector<bool>{true}));
}

TEST_F(PluginViewTest, SizeAndScaleFromAnotherThreadNeverMeetABrowserBeingReplaced)
{
    auto view = makeView();
    view->attached(window, kPlatformTypeHWND);
    std::atomic<bool> done{false};
    // Sizes and scales come from this thread while the test thread swaps browsers, so the view
    // must keep one from reaching a browser the other is deleting. A failure would more likely
    // show as a crash than in the checks at the end. The log needs no lock, since browsers are
    // created only by the attaching thread.
    std::thread resizer([&] {
        for (int32 i = 0; !done.load(); ++i) {
            ViewRect size{0, 0, 100 + i % 50, 100};
            view->onSize(&size);
            view->setContentScale(1.0 + (i % 3));
        }
    });
    // Every re-attach replaces the removed browser and deletes the one before it.
    for (int i = 0; i < 300; ++i) {
        view->removed();
        view->attached(window, kPlatformTypeHWND);
    }
    done = true;
    resizer.join();
    // One browser from the first attach and one from each of the 300 rounds.
    EXPECT_EQ(log.made.size(), 301u);
    EXPECT_EQ(view->getBrowser(), log.made.back());
}

TEST_F(PluginViewTest, AnswersEveryPlatformTypeAndCannotResize)
{
    auto view = makeView();
    for (const char* type : {kPlatformTypeHWND, "X11EmbedWindowID", "NSView", "anything", ""})
        EXPECT_EQ(view->isPlatformTypeSupported(type), kResultTrue) << type;
    EXPECT_EQ(view->canResize(), kResultFalse);
}

TEST_F(PluginViewTest, HoldsOneReferenceOnItsFrame)
{
    auto frame = owned(new FakeFrame);
    auto other = owned(new FakeFrame);
    {
        auto view = makeView();
        EXPECT_EQ(view->setFrame(frame), kResultOk);
        EXPECT_EQ(refCount(frame), 2u);
        // Setting the same frame again must leave the count at 2, the test's own reference and the
        // view's. A view that only added would reach 3.
        EXPECT_EQ(view->setFrame(frame), kResultOk);
        EXPECT_EQ(refCount(frame), 2u);
        EXPECT_EQ(view->setFrame(other), kResultOk);
        EXPECT_EQ(refCount(frame), 1u);
        EXPECT_EQ(refCount(other), 2u);
        EXPECT_EQ(view->setFrame(nullptr), kResultOk);
        EXPECT_EQ(refCount(other), 1u);
        // The frame is left set so that the destructor has a reference to give back.
        view->setFrame(frame);
    }
    EXPECT_EQ(refCount(frame), 1u);
}

// The controller's editor side: the view it hands the host, the binding sets it makes once, the
// editor-open and monitor messages, and what closing the editor and terminating undo.

#include "plugin_pair.h"

#include "core/param_ids.h"
#include "core/reaper_host.h"
#include "editor/webview/webview_controller_bindings.h"
#include "editor/webview/webview_plugin_view.h"

#include "recording_webview.h"
#include "temporary_profile.h"

#include "sdk/vst3/update_handler.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace VarnossQZ;
using webhost::json;

namespace {

webhost::WebviewPluginView* asWebviewView(IPlugView* view)
{
    return dynamic_cast<webhost::WebviewPluginView*>(view);
}

// Counts the parameter pushes a page was sent. rfind with position 0 can match only at the start,
// which makes it a prefix test.
int pushes(const qzhost::RecordingWebview& page)
{
    return int(std::count_if(page.scripts.begin(), page.scripts.end(),
                             [](const std::string& s) { return s.rfind("notifyParameterChange(", 0) == 0; }));
}

// Each test gets a new connected pair. Tests compare messages() before and after a step, since
// connecting may already have passed some.
class ControllerEditorTest : public ::testing::Test {
protected:
    int messages() const { return pair.controllerProxy->messagesPassed(); }

    qztest::PluginPair pair;
};

} // namespace

TEST_F(ControllerEditorTest, TheEditorViewCarriesTheTitleAndTheBindingSets)
{
    const int before = messages();
    IPtr<IPlugView> view = owned(pair.controller->createView(ViewType::kEditor));
    ASSERT_TRUE(view);
    // The one message is the editor-open notice, whose effect on the processor the next line
    // checks.
    EXPECT_EQ(messages(), before + 1);
    EXPECT_TRUE(pair.processor->isEditorOpen());
    webhost::WebviewPluginView* editor = asWebviewView(view);
    ASSERT_NE(editor, nullptr);
    ASSERT_FALSE(editor->getBindingsList().empty());
    EXPECT_NE(dynamic_cast<webhost::WebviewControllerBindings*>(editor->getBindingsList()[0]), nullptr);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultTrue);

    // The sets answer the page for this controller.
    qzhost::RecordingWebview page;
    // Binding the sets straight to a recording page lets the test call the bound functions by
    // name, with no browser involved.
    for (webhost::Bindings* bindings : editor->getBindingsList())
        bindings->Bind(&page);
    EXPECT_EQ(page.result("getParameterCount"), json(pair.controller->getParameterCount()));
    EXPECT_EQ(page.result("setParamNormalized", {kMix, 0.5}), json(true));
    // Reads the value back from the controller itself, so the page's call must have reached this
    // instance.
    EXPECT_EQ(pair.controller->getParamNormalized(kMix), 0.5);
}

TEST_F(ControllerEditorTest, EveryViewGetsTheSameSetsAndOpensTheEditorAgain)
{
    const int before = messages();
    IPtr<IPlugView> first = owned(pair.controller->createView("editor"));
    IPtr<IPlugView> second = owned(pair.controller->createView("editor"));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(messages(), before + 2);
    // The lists hold pointers, so equality means that both views share the same set objects rather
    // than equal copies.
    EXPECT_EQ(asWebviewView(first)->getBindingsList(), asWebviewView(second)->getBindingsList());
}

TEST_F(ControllerEditorTest, OtherViewsAreRefusedWithoutAMessage)
{
    const int before = messages();
    // The whole name has to match: an empty name and one that merely begins with "editor" are both
    // refused.
    for (const char* name : {"other", "", "editorX"})
        EXPECT_EQ(pair.controller->createView(name), nullptr) << name;
    EXPECT_EQ(pair.controller->createView(nullptr), nullptr);
    EXPECT_EQ(messages(), before);
    EXPECT_FALSE(pair.processor->isEditorOpen());
}

TEST_F(ControllerEditorTest, ClosingTheEditorStopsPushesAndTurnsMonitoringOff)
{
    // Declared outside the inner scope so that it outlives the view and a late push would still be
    // recorded.
    qzhost::RecordingWebview page;
    {
        IPtr<IPlugView> view = owned(pair.controller->createView("editor"));
        for (webhost::Bindings* bindings : asWebviewView(view)->getBindingsList())
            bindings->Bind(&page);
        EXPECT_EQ(page.result("subscribeParameter", {kAttack}), json(true));
        pair.controller->setParamNormalized(kAttack, 0.8);
        EXPECT_EQ(pushes(page), 1);
        pair.controller->setMonitorMode(2);
        EXPECT_EQ(pair.processor->monitorModeRequested(), 2);
        const int before = messages();
        // Dropping the last reference destroys the view, and that is what tells the controller
        // that the editor has closed.
        view.reset();
        // With monitoring on, closing sends two messages: monitor mode 0 and editor closed.
        EXPECT_EQ(messages(), before + 2);
    }
    EXPECT_FALSE(pair.processor->isEditorOpen());
    EXPECT_EQ(pair.processor->monitorModeRequested(), 0);
    EXPECT_EQ(pair.controller->getMonitorMode(), 0);
    pair.controller->setParamNormalized(kAttack, 0.2);
    // Still 1, the push from before closing, so the change to 0.2 did not reach the page.
    EXPECT_EQ(pushes(page), 1);

    // The subscription outlives the editor: the next one gets the pushes.
    IPtr<IPlugView> again = owned(pair.controller->createView("editor"));
    qzhost::RecordingWebview next;
    for (webhost::Bindings* bindings : asWebviewView(again)->getBindingsList())
        bindings->Bind(&next);
    pair.controller->setParamNormalized(kAttack, 0.4);
    // No new subscribeParameter call was made on this page, so the push comes from the
    // subscription made in the first editor.
    EXPECT_EQ(pushes(next), 1);
}

TEST_F(ControllerEditorTest, TerminateDropsThePagesSubscriptions)
{
    IPtr<IPlugView> view = owned(pair.controller->createView("editor"));
    qzhost::RecordingWebview page;
    for (webhost::Bindings* bindings : asWebviewView(view)->getBindingsList())
        bindings->Bind(&page);
    page.result("subscribeParameter", {kAttack});
    // A second subscription to the same parameter adds a second registration, which is why the
    // count below is 2.
    page.result("subscribeParameter", {kAttack});
    page.result("subscribeParameter", {kMix});
    // These references keep the parameters alive past terminate, so that they can still be
    // examined and changed.
    IPtr<Parameter> attack(pair.controller->getParameterObject(kAttack));
    IPtr<Parameter> mix(pair.controller->getParameterObject(kMix));
    // The registrations live in the module-wide handler, so the test can count them without going
    // through the controller.
    UpdateHandler* handler = UpdateHandler::instance();
    EXPECT_EQ(handler->countDependents(attack->unknownCast()), 2);
    pair.controller->terminate();
    EXPECT_EQ(handler->countDependents(attack->unknownCast()), 0);
    EXPECT_EQ(handler->countDependents(mix->unknownCast()), 0);
    // Changing a parameter that outlived terminate must reach no page, as its dependents are gone.
    attack->setNormalized(0.9);
    EXPECT_EQ(pushes(page), 0);
}

TEST_F(ControllerEditorTest, AnEditorAttachedWithoutABrowserStillOpensAndCloses)
{
    IPtr<IPlugView> view = owned(pair.controller->createView("editor"));
    // The address of this int is passed as the window handle. It names no real window, yet
    // attaching, resizing and removing must all succeed.
    int window = 0;
    EXPECT_EQ(view->attached(&window, kPlatformTypeHWND), kResultOk);
    ViewRect size{0, 0, 400, 300};
    EXPECT_EQ(view->onSize(&size), kResultOk);
    EXPECT_EQ(view->removed(), kResultOk);
    view.reset();
    EXPECT_FALSE(pair.processor->isEditorOpen());
}

// ---- the record-arm poll when the editor opens ----------------------------------------------

namespace {

// REAPER's host context: the extension with one track whose arm the test sets.
class FakeReaper : public ReaperHostExtension {
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (answerInterface<ReaperHostExtension>(this, iid, obj) || answerInterface<FUnknown>(this, iid, obj))
            return kResultOk;
        *obj = nullptr;
        return kNoInterface;
    }
    // The count is constant because the object lives on the test's stack and must not delete
    // itself.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    void* PLUGIN_API getApiFunction(const char* name) override
    {
        // Answers for the single function the poll needs; other names get null.
        return std::strcmp(name, "GetMediaTrackInfo_Value") == 0 ? reinterpret_cast<void*>(&trackInfo) : nullptr;
    }
    // Hands itself out as the track, which lets trackInfo turn the track pointer back into this
    // object.
    void* PLUGIN_API getParentObject(uint32 kind) override { return kind == kReaperParentTrack ? this : nullptr; }

    // Static because it is called through a plain function pointer; the track argument carries the
    // object instead.
    static double trackInfo(void* track, const char*)
    {
        auto* reaper = static_cast<FakeReaper*>(track);
        ++reaper->queries;
        return reaper->armed;
    }
    double armed = 0;
    int queries = 0;
};

} // namespace

TEST(ControllerEditorPoll, OpeningTheEditorAsksForTheRecordArmAtOnce)
{
    qzhost::TemporaryProfile profile;
    // Declared before the controller, so it is destroyed after it and the host context stays valid
    // throughout.
    FakeReaper reaper;
    auto controller = owned(new VarnossQZController);
    // The clock stands still, so the poll interval cannot run out and a further query must come
    // from opening the editor.
    controller->setClock([] { return int64_t(5'000'000'000); });
    ASSERT_EQ(controller->initialize(&reaper), kResultOk);
    controller->pollRecordArm();
    ASSERT_EQ(reaper.queries, 1);
    reaper.armed = 1.0;
    controller->pollRecordArm();
    EXPECT_EQ(reaper.queries, 1) << "within the poll interval";
    // The track is armed by now, but the skipped poll has not seen it, so the old answer holds.
    EXPECT_FALSE(controller->historyAllowed(false));

    IPtr<IPlugView> view = owned(controller->createView("editor"));
    // Opening the editor asks again inside the interval, and the answer changes with the new arm
    // value.
    EXPECT_EQ(reaper.queries, 2);
    EXPECT_TRUE(controller->historyAllowed(false));
    view.reset();
    controller->terminate();
}

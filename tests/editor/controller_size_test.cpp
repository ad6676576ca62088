// The controller's editor: the product view with the product's functions, and the editor size
// kept per controller, saved in its state and taken from ui-size.txt.

#include "controller_fixture.h"
#include "view_doubles.h"

#include "core/state_format.h"
#include "editor/ui_size_file.h"
#include "editor/ui_size_registry.h"

#include "memory_stream.h"

using namespace Steinberg;
using namespace VarnossQZ;

namespace {

class ControllerEditorSize : public qztest::ControllerFixture {
protected:
    UiSizeState savedSize()
    {
        auto stream = owned(new qzhost::MemoryStream);
        EXPECT_EQ(controller->getState(stream), kResultOk);
        const std::vector<char>& bytes = stream->bytes();
        const ControllerStateContent content = decodeControllerState(Bytes(bytes.begin(), bytes.end()));
        EXPECT_TRUE(content.uiSize.has_value());
        return content.uiSize.value_or(UiSizeState{});
    }
    void restore(const UiSizeState& size)
    {
        const Bytes blob = encodeControllerState(size, 0, CurrentPreset{});
        auto stream = owned(new qzhost::MemoryStream(std::vector<char>(blob.begin(), blob.end())));
        ASSERT_EQ(controller->setState(stream), kResultOk);
    }

    qztest::WindowDisplay display;
};

void expectSize(const UiSizeState& got, const UiSizeState& want, const char* what)
{
    EXPECT_EQ(got.mode, want.mode) << what;
    EXPECT_DOUBLE_EQ(got.scale, want.scale) << what;
    EXPECT_EQ(got.width, want.width) << what;
    EXPECT_EQ(got.height, want.height) << what;
}

} // namespace

TEST_F(ControllerEditorSize, TheEditorIsTheProductViewWithTheProductFunctions)
{
    restore({kUiModeFixed, 1.5, 1200, 700});
    IPtr<IPlugView> first = owned(controller->createView("editor"));
    IPtr<IPlugView> second = owned(controller->createView("editor"));
    auto* view = dynamic_cast<QzEditorView*>(first.get());
    ASSERT_NE(view, nullptr);
    ViewRect r;
    view->getSize(&r);
    EXPECT_EQ(r.getWidth(), 1800);
    EXPECT_EQ(r.getHeight(), 1050);

    // The product's set is made once and comes second.
    const auto& sets = view->getBindingsList();
    ASSERT_GE(sets.size(), 2u);
    EXPECT_NE(dynamic_cast<QzBindings*>(sets[1]), nullptr);
    EXPECT_EQ(sets, dynamic_cast<QzEditorView*>(second.get())->getBindingsList());

    // The size functions find an editor only while one is attached.
    qzhost::RecordingWebview other;
    sets[1]->Bind(&other);
    EXPECT_EQ(other.result("setUiScale", {1.25}), webhost::json(false));
    int parent = 0;
    ASSERT_EQ(view->attached(&parent, kPlatformTypeHWND), kResultOk);
    EXPECT_EQ(other.result("setUiScale", {1.25}), webhost::json(true));
    expectSize(savedSize(), {kUiModeFixed, 1.25, 1200, 700}, "the open editor's size is saved");
    view->removed();
    EXPECT_EQ(other.result("setUiScale", {1.5}), webhost::json(false));
}

TEST_F(ControllerEditorSize, SavedSizeComesFromTheFileThenTheHostsState)
{
    // A controller made after an editor was closed elsewhere opens at that size.
    saveUiSizeFile({kUiModeFixed, 1.25, 1100, 700});
    auto other = owned(new VarnossQZController);
    ASSERT_EQ(other->initialize(static_cast<Vst::IHostApplication*>(host.get())), kResultOk);
    expectSize(getUiSizeState(other.get()), {kUiModeFixed, 1.25, 1100, 700}, "from the file");
    other->terminate();

    // The host's state replaces it; the file is not read again for a registered controller.
    restore({kUiModeAuto, 2.0, 1300, 900});
    saveUiSizeFile({kUiModeFixed, 1.0, 1040, 640});
    expectSize(savedSize(), {kUiModeAuto, 2.0, 1300, 900}, "restored");
}

TEST_F(ControllerEditorSize, StateRestoredWhileTheEditorIsOpenWaitsForTheNextEditor)
{
    IPtr<IPlugView> first = owned(controller->createView("editor"));
    auto* view = dynamic_cast<QzEditorView*>(first.get());
    ASSERT_NE(view, nullptr);
    int parent = 0;
    ASSERT_EQ(view->attached(&parent, kPlatformTypeHWND), kResultOk);
    restore({kUiModeFixed, 1.5, 1200, 700});
    // The open editor keeps what it shows and writes it back when it stores.
    ASSERT_TRUE(view->setLogicalSize(1100, 650));
    expectSize(savedSize(), {kUiModeAuto, 1.0, 1100, 650}, "the view's own");
    view->removed();
    first.reset();

    restore({kUiModeFixed, 1.5, 1200, 700});
    IPtr<IPlugView> next = owned(controller->createView("editor"));
    ViewRect r;
    next->getSize(&r);
    EXPECT_EQ(r.getWidth(), 1800);
}

TEST_F(ControllerEditorSize, TerminateForgetsTheEntry)
{
    restore({kUiModeFixed, 1.5, 1200, 700});
    controller->terminate();
    expectSize(getUiSizeState(controller.get()), UiSizeState{}, "the file's defaults");
    ASSERT_EQ(controller->initialize(static_cast<Vst::IHostApplication*>(host.get())), kResultOk);
}

/*
 * Stores what the host tells a view (parent window, rectangle, frame) and turns attach and remove
 * calls into hooks. EditorView uses those hooks, and its destructor, to keep its controller
 * informed.
 */
#include "sdk/vst3/plugin_view.h"

#include "sdk/vst3/edit_controller.h"

namespace Steinberg {

CPluginView::CPluginView(const ViewRect* initialRect)
{
    if (initialRect)
        rect = *initialRect;
}

tresult PLUGIN_API CPluginView::attached(void* parent, FIDString type)
{
    if (!parent)
        return kInvalidArgument;
    // Set before the hook runs, so isAttached() is already true inside attachedToParent.
    systemWindow = parent;
    attachedToParent();
    return kResultOk;
}

tresult PLUGIN_API CPluginView::removed()
{
    // Cleared before the hook, so removedFromParent can no longer read the window from
    // systemWindow.
    systemWindow = nullptr;
    removedFromParent();
    return kResultOk;
}

tresult PLUGIN_API CPluginView::getSize(ViewRect* size)
{
    if (!size)
        return kInvalidArgument;
    *size = rect;
    return kResultTrue;
}

tresult PLUGIN_API CPluginView::onSize(ViewRect* newSize)
{
    if (newSize)
        rect = *newSize;
    return kResultTrue;
}

tresult PLUGIN_API CPluginView::setFrame(IPlugFrame* frame)
{
    plugFrame = frame;
    return kResultTrue;
}

tresult PLUGIN_API CPluginView::queryInterface(const TUID iid, void** obj)
{
    // Null arguments and other ids fall through to FObject.
    if (obj && iid && answerInterface<IPlugView>(this, iid, obj))
        return kResultOk;
    return FObject::queryInterface(iid, obj);
}

namespace Vst {

EditorView::EditorView(EditController* controller, ViewRect* size) : CPluginView(size), controller(controller) {}

EditorView::~EditorView()
{
    if (controller) {
        // Parts of a derived view are already destroyed here, so the controller can rely only on
        // the EditorView level.
        controller->editorDestroyed(this);
        controller.reset();
    }
}

void EditorView::attachedToParent()
{
    if (controller)
        controller->editorAttached(this);
}

void EditorView::removedFromParent()
{
    if (controller)
        controller->editorRemoved(this);
}

} // namespace Vst
} // namespace Steinberg

#pragma once
// Base classes of an editor view: CPluginView keeps the rectangle, the parent window and the
// host's frame; EditorView adds the controller and tells it when the editor comes and goes.

#include "sdk/vst3/edit_controller.h"
#include "sdk/vst3/fobject.h"
#include "sdk/vst3/iplugview.h"

namespace Steinberg {

class CPluginView : public FObject, public IPlugView {
public:
    explicit CPluginView(const ViewRect* rect = nullptr);
    ~CPluginView() override = default;

    const ViewRect& getRect() const { return rect; }
    void setRect(const ViewRect& r) { rect = r; }
    bool isAttached() const { return systemWindow != nullptr; }

    // Hooks called by attached and removed.
    virtual void attachedToParent() {}
    virtual void removedFromParent() {}

    // No platform type is supported until a derived view says so.
    tresult PLUGIN_API isPlatformTypeSupported(FIDString type) override { return kNotImplemented; }
    // Keeps the parent window (a null parent is refused), then attachedToParent.
    tresult PLUGIN_API attached(void* parent, FIDString type) override;
    // Forgets the parent window, then removedFromParent.
    tresult PLUGIN_API removed() override;
    tresult PLUGIN_API onWheel(float distance) override { return kResultFalse; }
    tresult PLUGIN_API onKeyDown(char16 key, int16 keyCode, int16 modifiers) override { return kResultFalse; }
    tresult PLUGIN_API onKeyUp(char16 key, int16 keyCode, int16 modifiers) override { return kResultFalse; }
    tresult PLUGIN_API getSize(ViewRect* size) override;
    // Keeps the new rectangle; resizing a window is the derived view's work.
    tresult PLUGIN_API onSize(ViewRect* newSize) override;
    tresult PLUGIN_API onFocus(TBool state) override { return kResultFalse; }
    // Holds a reference on the frame (null lets it go).
    tresult PLUGIN_API setFrame(IPlugFrame* frame) override;
    tresult PLUGIN_API canResize() override { return kResultFalse; }
    tresult PLUGIN_API checkSizeConstraint(ViewRect* rect) override { return kResultFalse; }

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override { return FObject::addRef(); }
    uint32 PLUGIN_API release() override { return FObject::release(); }

    static FClassID getFClassID() { return "CPluginView"; }
    FClassID isA() const override { return CPluginView::getFClassID(); }
    bool isA(FClassID s) const override { return isTypeOf(s, false); }
    bool isTypeOf(FClassID s, bool askBaseClass = true) const override
    {
        return classIDsEqual(s, CPluginView::getFClassID()) || (askBaseClass && FObject::isTypeOf(s, true));
    }

protected:
    ViewRect rect;
    void* systemWindow = nullptr;
    IPtr<IPlugFrame> plugFrame;
};

namespace Vst {

class EditorView : public CPluginView {
public:
    // Holds a reference on the controller for the view's life.
    explicit EditorView(EditController* controller, ViewRect* size = nullptr);
    // Tells the controller (editorDestroyed), then lets it go.
    ~EditorView() override;

    EditController* getController() const { return controller.get(); }

    // Tell the controller editorAttached / editorRemoved.
    void attachedToParent() override;
    void removedFromParent() override;

    static FClassID getFClassID() { return "EditorView"; }
    FClassID isA() const override { return EditorView::getFClassID(); }
    bool isA(FClassID s) const override { return isTypeOf(s, false); }
    bool isTypeOf(FClassID s, bool askBaseClass = true) const override
    {
        return classIDsEqual(s, EditorView::getFClassID()) || (askBaseClass && CPluginView::isTypeOf(s, true));
    }

protected:
    IPtr<EditController> controller;
};

} // namespace Vst
} // namespace Steinberg

#pragma once
// The product's editor view: the web view laid out for a logical size and shown at a scale that
// follows the host or the display, or that the user fixed; kept within the monitor's work area;
// resized through the host's frame; its size kept per controller and in ui-size.txt.

#include "core/ui_size_state.h"
#include "editor/ui_layout.h"
#include "editor/webview/webview_plugin_view.h"

#include <cstdint>
#include <string>
#include <vector>

namespace VarnossQZ {

struct UiSizeSnapshot {
    UiSizeState state;
    double effectiveScale = 1.0;
    double autoScale = 1.0;
    double fitScale = 2.0;
    std::int32_t logicalWidth = 0;
    std::int32_t logicalHeight = 0;
    std::int32_t maxWidth = 0;
    std::int32_t maxHeight = 0;
};

class QzEditorView : public webhost::WebviewPluginView, public Steinberg::IPlugViewContentScaleSupport {
public:
    using tresult = Steinberg::tresult;
    using int32 = Steinberg::int32;
    using uint32 = Steinberg::uint32;

    QzEditorView(Steinberg::Vst::EditController* controller, const std::string* title,
                 std::vector<webhost::Bindings*> bindings, const UiSizeState& state, double dpiScale,
                 std::int32_t workWidth, std::int32_t workHeight);
    ~QzEditorView() override;

    // FUnknown, reached from both interfaces.
    tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override { return FObject::addRef(); }
    uint32 PLUGIN_API release() override { return FObject::release(); }

    void attachedToParent() override;
    void removedFromParent() override;

    // IPlugView
    tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
    tresult PLUGIN_API canResize() override { return Steinberg::kResultTrue; }
    tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) override;
    // IPlugViewContentScaleSupport
    tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) override;

    // The layout the present fields ask for.
    UiLayout currentLayout() const;
    // Makes the layout the view's size, asking the host when the window must change; false when
    // the host refused.
    bool applyLayout(const UiLayout& layout);
    // What the user asked for, with the scale in effect in auto mode.
    UiSizeState storedState() const;
    void storeUiSize();
    void refreshWorkArea();

    // The page's changes; false when the host refused (the request is then as it was).
    bool setAutoScale();
    bool setFixedScale(double scale);
    bool setLogicalSize(std::int32_t width, std::int32_t height);

    UiSizeSnapshot uiSizeSnapshot() const;

    double getEffectiveScale() const { return effectiveScale; }
    double getAutoScale() const { return autoScale; }
    const UiSizeState& getRequestedState() const { return requestedState; }

    static Steinberg::FClassID getFClassID() { return "QzEditorView"; }
    Steinberg::FClassID isA() const override { return getFClassID(); }
    bool isA(Steinberg::FClassID s) const override { return isTypeOf(s, false); }
    bool isTypeOf(Steinberg::FClassID s, bool askBaseClass = true) const override
    {
        return classIDsEqual(s, getFClassID()) || (askBaseClass && WebviewPluginView::isTypeOf(s, true));
    }

private:
    std::int32_t availableWidth() const { return availableLength(workWidth); }
    std::int32_t availableHeight() const { return availableLength(workHeight); }
    bool sizeDiffers(const UiLayout& layout) const;
    bool applyLayoutWith(const UiLayout& layout, bool mayRelayout);
    void showAtScale(double scale);
    // Applies a layout for a changed request; puts the request back when the host refuses.
    bool applyRequest(const UiSizeState& previous, const UiLayout& layout);

    Steinberg::Vst::EditController* controller;
    UiSizeState requestedState;
    double autoScale = 1.0;
    bool hostScaleSet = false;
    std::int32_t workWidth = 0;
    std::int32_t workHeight = 0;
    double effectiveScale = 1.0;
    std::int32_t logicalWidth = kUiDefaultWidth;
    std::int32_t logicalHeight = kUiDefaultHeight;
    bool resizing = false;
    bool onSizeSeen = false;
    bool relayoutPending = false;
    double pendingScale = 1.0;
};

// The editor view for a controller at the size its registry entry (or ui-size.txt) holds;
// null when it cannot be made.
Steinberg::IPlugView* createEditorView(Steinberg::Vst::EditController* controller, const std::string* title,
                                       std::vector<webhost::Bindings*> bindings);

} // namespace VarnossQZ

/*
 * Keeps three things in step: the size and mode asked for, the scale and logical size in effect,
 * and the window the host owns. A change from the page or the host updates requestedState or
 * autoScale, currentLayout works out the layout they call for, and applyLayout has the host resize
 * the window. That comes back through onSize, which sets the fields in effect. While this round
 * trip runs, resizing is set and further layouts are put off until it ends. The size is stored for
 * the controller as it changes and written to file when the view is removed.
 */
#include "editor/qz_editor_view.h"

#include "editor/display_info.h"
#include "editor/ui_size_file.h"
#include "editor/ui_size_registry.h"

#include <algorithm>
#include <cmath>

namespace VarnossQZ {

using namespace Steinberg;

namespace {

// The DPI that means scale 1; a window at 144 DPI gives 1.5.
constexpr double kBaseDpi = 96.0;

ViewRect sizedRect(std::int32_t width, std::int32_t height)
{
    ViewRect r;
    r.right = width;
    r.bottom = height;
    return r;
}

// A window length read back as a logical length within the limits; clamped before it is
// rounded, so no window size from the host overflows the conversion.
std::int32_t logicalLength(std::int32_t physical, double scale, std::int32_t lo, std::int32_t hi)
{
    const double logical = std::clamp(physical / scale, double(lo), double(hi));
    return static_cast<std::int32_t>(std::lround(logical));
}

} // namespace

QzEditorView::QzEditorView(Vst::EditController* controller, const std::string* title,
                           std::vector<webhost::Bindings*> bindings, const UiSizeState& state, double dpiScale,
                           std::int32_t workWidth, std::int32_t workHeight)
    : WebviewPluginView(controller, title, std::move(bindings), nullptr, {}),
      controller(controller),
      requestedState(sanitizeUiSize(state)),
      autoScale(sanitizeAutoScale(dpiScale)),
      workWidth(workWidth),
      workHeight(workHeight)
{
    // There is no host frame yet to ask, so the layout goes straight into the fields. The host
    // reads rect to size the window it makes.
    const UiLayout layout = currentLayout();
    rect = sizedRect(layout.physicalWidth, layout.physicalHeight);
    effectiveScale = layout.scale;
    logicalWidth = layout.logicalWidth;
    logicalHeight = layout.logicalHeight;
    setContentScale(layout.scale);
}

QzEditorView::~QzEditorView()
{
    // Removal detaches as well, but a view can be destroyed without it, and the registry must not
    // keep a pointer to a dead view.
    detachEditorView(controller, this);
}

tresult PLUGIN_API QzEditorView::queryInterface(const TUID iid, void** obj)
{
    // The content scale interface is a separate base that FObject knows nothing of, so it is
    // answered here.
    if (obj && iid) {
        if (answerInterface<IPlugViewContentScaleSupport>(this, iid, obj))
            return kResultOk;
        if (answerInterface<IPlugView>(this, iid, obj))
            return kResultOk;
    }
    return FObject::queryInterface(iid, obj);
}

// ---- layout ---------------------------------------------------------------------------------

UiLayout QzEditorView::currentLayout() const
{
    const bool fixed = requestedState.mode == kUiModeFixed;
    const double scale = fixed ? sanitizeFixedScale(requestedState.scale) : sanitizeAutoScale(autoScale);
    // Only auto mode may lower the scale to fit the work area. A fixed scale stands, and the
    // logical size alone gives way, down to its minimum.
    return computeUiLayout(requestedState.width, requestedState.height, scale, availableWidth(), availableHeight(),
                           !fixed);
}

bool QzEditorView::sizeDiffers(const UiLayout& layout) const
{
    return layout.physicalWidth != rect.getWidth() || layout.physicalHeight != rect.getHeight();
}

void QzEditorView::showAtScale(double scale)
{
    effectiveScale = scale;
    setContentScale(scale);
}

bool QzEditorView::applyLayout(const UiLayout& layout)
{
    return applyLayoutWith(layout, true);
}

bool QzEditorView::applyLayoutWith(const UiLayout& layout, bool mayRelayout)
{
    if (resizing) {
        // Asked from inside the host's resize: a relayout follows the request.
        relayoutPending = true;
        // True means taken on, not applied: the outer call works out the layout again from the
        // fields once the host's resize is over.
        return true;
    }
    // With no frame, or when the pixel size stays the same, the fields are set directly further
    // down. The scale can still change then: a page 1000 wide at scale 1 and one 800 wide at 1.25
    // both take 1000 pixels.
    if (plugFrame && sizeDiffers(layout)) {
        resizing = true;
        onSizeSeen = false;
        // The host may call onSize from inside resizeView, before effectiveScale has changed, so
        // the new scale has to be waiting here.
        pendingScale = layout.scale;
        ViewRect wanted = sizedRect(layout.physicalWidth, layout.physicalHeight);
        const bool accepted = plugFrame->resizeView(this, &wanted) == kResultOk;
        // A host can accept the size without having called onSize by now, so the view calls it
        // itself. This must happen while resizing is still set, or onSize would use the old scale
        // and take the size for a change made by the host.
        if (accepted && !onSizeSeen) {
            ViewRect own = sizedRect(layout.physicalWidth, layout.physicalHeight);
            onSize(&own);
        }
        resizing = false;
        if (relayoutPending) {
            relayoutPending = false;
            // At most one relayout per call, so a host that changes the scale inside every
            // resize cannot make the view recurse without end.
            const UiLayout next = currentLayout();
            if (mayRelayout && (sizeDiffers(next) || scalesDiffer(next.scale, effectiveScale)))
                applyLayoutWith(next, false);
        }
        return accepted;
    }
    rect = sizedRect(layout.physicalWidth, layout.physicalHeight);
    showAtScale(layout.scale);
    logicalWidth = layout.logicalWidth;
    logicalHeight = layout.logicalHeight;
    storeUiSize();
    return true;
}

UiSizeState QzEditorView::storedState() const
{
    UiSizeState state = requestedState;
    // In auto mode the requested scale may be left over from an earlier fixed one, so the scale in
    // effect is stored in its place.
    if (state.mode != kUiModeFixed)
        state.scale = effectiveScale;
    return state;
}

void QzEditorView::storeUiSize()
{
    setUiSizeState(controller, storedState());
}

void QzEditorView::refreshWorkArea()
{
    // Until there is a window, the work area given at construction stands.
    if (systemWindow)
        windowWorkArea(systemWindow, workWidth, workHeight);
}

// ---- host -----------------------------------------------------------------------------------

tresult PLUGIN_API QzEditorView::onSize(ViewRect* newSize)
{
    if (!newSize)
        return kInvalidArgument;
    const std::int32_t w = newSize->getWidth();
    const std::int32_t h = newSize->getHeight();
    // Compared now because the base class's onSize overwrites rect with the new size.
    const bool changed = w != rect.getWidth() || h != rect.getHeight();
    const double s = resizing ? pendingScale : effectiveScale;
    if (resizing)
        onSizeSeen = true;
    // A smaller scale before the window shrinks and a larger one after it grows, so the page
    // never shows larger than its window.
    if (s < effectiveScale)
        showAtScale(s);
    if (systemWindow)
        resizeBrowserWindow(systemWindow, getBrowser(), w, h);
    if (s > effectiveScale)
        showAtScale(s);
    const tresult result = CPluginView::onSize(newSize);
    if (w > 0 && h > 0) {
        // Worked out from the scale just put in effect: 1500 pixels at 1.5 is a logical 1000, if
        // the limits allow it. An empty rect leaves the last logical size in place.
        logicalWidth = logicalLength(w, effectiveScale, kUiMinWidth, kUiMaxWidth);
        logicalHeight = logicalLength(h, effectiveScale, kUiMinHeight, kUiMaxHeight);
        // Only a size that came from outside becomes the new request. A size the view asked for
        // may have been cut to the work area, and writing it back would lose the larger size that
        // was wanted.
        if (!resizing && changed) {
            requestedState.width = logicalWidth;
            requestedState.height = logicalHeight;
        }
    }
    storeUiSize();
    return result;
}

tresult PLUGIN_API QzEditorView::checkSizeConstraint(ViewRect* r)
{
    if (!r)
        return kInvalidArgument;
    // A host may check the size during the view's own resize, when effectiveScale can still be the
    // old one, so the limits then follow the pending scale.
    const PhysicalLimits limits = physicalLimits(resizing ? pendingScale : effectiveScale);
    const std::int32_t w = std::clamp(r->getWidth(), limits.minWidth, limits.maxWidth);
    const std::int32_t h = std::clamp(r->getHeight(), limits.minHeight, limits.maxHeight);
    r->right = r->left + w;
    r->bottom = r->top + h;
    return kResultOk;
}

tresult PLUGIN_API QzEditorView::setContentScaleFactor(ScaleFactor factor)
{
    // Written as a negation so that NaN is refused too.
    if (!(factor > 0.0f))
        return kResultFalse;
    // From here on the host's factor wins over the window's DPI when the view is attached. It is
    // kept even in fixed mode, ready for a later return to auto.
    hostScaleSet = true;
    autoScale = sanitizeAutoScale(factor);
    refreshWorkArea();
    if (requestedState.mode != kUiModeFixed)
        applyLayout(currentLayout());
    return kResultOk;
}

void QzEditorView::attachedToParent()
{
    setContentScale(effectiveScale);
    WebviewPluginView::attachedToParent();
    attachEditorView(controller, this);
    if (systemWindow && !hostScaleSet) {
        const std::uint32_t dpi = windowDpi(systemWindow);
        if (dpi != 0)
            autoScale = sanitizeAutoScale(dpi / kBaseDpi);
    }
    refreshWorkArea();
    // The first layout was made for the display under the cursor; it is redone now that the
    // window's own display is known.
    applyLayout(currentLayout());
}

void QzEditorView::removedFromParent()
{
    // Detached first, so size calls from the page no longer find this view and use the stored
    // state, which is brought up to date next.
    detachEditorView(controller, this);
    const UiSizeState state = storedState();
    setUiSizeState(controller, state);
    saveUiSizeFile(state);
    WebviewPluginView::removedFromParent();
}

// ---- page -----------------------------------------------------------------------------------

bool QzEditorView::applyRequest(const UiSizeState& previous, const UiLayout& layout)
{
    if (applyLayout(layout)) {
        // A layout put off during a resize stores nothing itself, so the changed request is stored
        // here.
        storeUiSize();
        return true;
    }
    requestedState = previous;
    return false;
}

bool QzEditorView::setAutoScale()
{
    refreshWorkArea();
    const UiSizeState previous = requestedState;
    requestedState.mode = kUiModeAuto;
    return applyRequest(previous, currentLayout());
}

bool QzEditorView::setFixedScale(double scale)
{
    refreshWorkArea();
    const UiSizeState previous = requestedState;
    requestedState.mode = kUiModeFixed;
    requestedState.scale = sanitizeFixedScale(scale);
    return applyRequest(previous, currentLayout());
}

bool QzEditorView::setLogicalSize(std::int32_t width, std::int32_t height)
{
    refreshWorkArea();
    const UiSizeState previous = requestedState;
    // The request is held to the editor's limits but not to the work area, so a page cut down on a
    // small display can grow back on a larger one.
    requestedState.width = clampUiLength(width, kUiMinWidth, kUiMaxWidth);
    requestedState.height = clampUiLength(height, kUiMinHeight, kUiMaxHeight);
    return applyRequest(previous, currentLayout());
}

UiSizeSnapshot QzEditorView::uiSizeSnapshot() const
{
    UiSizeSnapshot snapshot;
    snapshot.state = storedState();
    snapshot.effectiveScale = effectiveScale;
    snapshot.autoScale = autoScale;
    snapshot.logicalWidth = logicalWidth;
    snapshot.logicalHeight = logicalHeight;
    snapshot.fitScale = fitScaleFor(availableWidth(), availableHeight());
    snapshot.maxWidth = maxLogicalWidth(effectiveScale);
    snapshot.maxHeight = maxLogicalHeight(effectiveScale);
    return snapshot;
}

IPlugView* createEditorView(Vst::EditController* controller, const std::string* title,
                            std::vector<webhost::Bindings*> bindings)
{
    const DisplayInfo display = displayUnderCursor();
    const UiSizeState state = getUiSizeState(controller);
    auto* view = new QzEditorView(controller, title, std::move(bindings), state, display.dpiScale,
                                  display.workWidth, display.workHeight);
    // A new view starts with one reference, which passes to the caller.
    return static_cast<IPlugView*>(view);
}

} // namespace VarnossQZ

/*
 * Connects the names the page can call to the controller, its editor view and the host window. A
 * call's arguments arrive as JSON, are checked here, and the answer goes back as a JSON value. The
 * size functions look the view up on every call instead of holding one, so the size can still be
 * read when no editor is found, while the size setters then return false.
 */
#include "editor/qz_bindings.h"

#include "core/controller.h"
#include "editor/external_url.h"
#include "editor/host_keys.h"
#include "editor/meters_json.h"
#include "editor/qz_editor_view.h"
#include "editor/script_args.h"
#include "editor/ui_layout.h"
#include "editor/ui_size_registry.h"

#include <cmath>
#include <string>

namespace VarnossQZ {

namespace {

using webhost::json;
using webhost::Webview;

// A function that needs only the page's arguments.
template <typename F>
webhost::ScriptFunction withArgs(F f)
{
    // f is copied into the returned function, so whatever it captures by pointer must outlive the
    // binding.
    return [f](Webview*, std::int32_t, const std::string&, const json& args) -> json { return f(args); };
}

// Answers from the open view when there is one, otherwise from the size state stored for the
// controller. Both paths fill in the same keys, and resizable tells them apart.
json uiSizeInfo(VarnossQZController* controller)
{
    json presets = json::array();
    // Counted in whole percent so that no rounding error builds up: 75, 100 and so on to 200 give
    // six presets, 0.75 to 2.0.
    for (int percent = 75; percent <= 200; percent += 25)
        presets.push_back(percent * 0.01);
    json info = {
        {"kind", "reflow"},
        {"presets", presets},
        {"minWidth", kUiMinWidth},
        {"minHeight", kUiMinHeight},
        {"defaultWidth", kUiDefaultWidth},
        {"defaultHeight", kUiDefaultHeight},
    };
    if (QzEditorView* view = findEditorView(controller)) {
        // Has to come before the snapshot, whose fitScale is worked out from the work area.
        view->refreshWorkArea();
        const UiSizeSnapshot snapshot = view->uiSizeSnapshot();
        info["mode"] = snapshot.state.mode == kUiModeFixed ? "fixed" : "auto";
        info["scale"] = snapshot.effectiveScale;
        info["autoScale"] = snapshot.autoScale;
        info["fitScale"] = snapshot.fitScale;
        info["maxWidth"] = snapshot.maxWidth;
        info["maxHeight"] = snapshot.maxHeight;
        info["width"] = snapshot.logicalWidth;
        info["height"] = snapshot.logicalHeight;
        info["resizable"] = true;
        return info;
    }
    const UiSizeState state = getUiSizeState(controller);
    info["mode"] = state.mode == kUiModeFixed ? "fixed" : "auto";
    info["scale"] = state.scale;
    info["autoScale"] = state.scale;
    info["fitScale"] = 2.0;
    info["maxWidth"] = maxLogicalWidth(state.scale);
    info["maxHeight"] = maxLogicalHeight(state.scale);
    info["width"] = state.width;
    info["height"] = state.height;
    info["resizable"] = false;
    return info;
}

bool setUiScale(VarnossQZController* controller, const json& args)
{
    const json* first = elementAt(args, 0);
    if (first == nullptr)
        return false;
    QzEditorView* view = findEditorView(controller);
    if (view == nullptr)
        return false;
    // The only string accepted is "auto"; any other gives false without touching the view.
    if (first->is_string())
        return first->get_ref<const std::string&>() == "auto" && view->setAutoScale();
    if (!first->is_number())
        return false;
    const double scale = first->get<double>();
    if (!std::isfinite(scale) || !(scale > 0.0))
        return false;
    return view->setFixedScale(scale);
}

// A page length: a finite number above 0 and not above 100000.
bool readPageLength(const json* value, double& length)
{
    if (value == nullptr || !value->is_number())
        return false;
    // Written before the range check, so after a false return the length may hold a rejected
    // value.
    length = value->get<double>();
    return std::isfinite(length) && length > 0.0 && length <= 100000.0;
}

bool setWindowSize(VarnossQZController* controller, const json& args)
{
    if (elementCount(args) < 2)
        return false;
    double w = 0.0, h = 0.0;
    // Both lengths must be good before the view is touched, so a bad height cannot leave a new
    // width half applied.
    if (!readPageLength(elementAt(args, 0), w) || !readPageLength(elementAt(args, 1), h))
        return false;
    QzEditorView* view = findEditorView(controller);
    if (view == nullptr)
        return false;
    // The upper bound in readPageLength keeps the rounding and the cast within 32 bits; 1000.6
    // becomes 1001.
    return view->setLogicalSize(static_cast<std::int32_t>(std::lround(w)), static_cast<std::int32_t>(std::lround(h)));
}

bool openExternalUrl(const json& args)
{
    const json* first = elementAt(args, 0);
    if (first == nullptr || !first->is_string())
        return false;
    const std::string& url = first->get_ref<const std::string&>();
    // The address comes from the page, so openUrl runs only after isOpenableUrl has accepted it.
    return isOpenableUrl(url) && openUrl(url);
}

bool forwardKeyToHost(Webview* view, const json& args)
{
    if (view == nullptr)
        return false;
    void* window = view->GetNativeWindow();
    if (window == nullptr)
        return false;
    const std::optional<HostKey> key = readHostKey(args);
    // An unreadable key and a host that takes none both give false; the page cannot tell which it
    // was.
    return key && postKeyToHost(window, *key);
}

} // namespace

void QzBindings::Bind(Webview* view)
{
    // Copied to a local so that the functions capture the controller and not this. They can
    // outlive the bindings object, but not the controller.
    VarnossQZController* c = controller;
    view->BindFunction("getQzMeters", withArgs([c](const json&) {
        // The page's meter requests also drive this poll, which runs before the snapshot is taken.
        c->pollRecordArm();
        return metersObject(c->takeMeterSnapshot());
    }));
    view->BindFunction("setMonitor", withArgs([c](const json& args) {
        // A missing, fractional or out-of-range first argument falls back to mode 0. The mode is
        // then read back, so the page learns what the controller holds and not what it sent.
        c->setMonitorMode(int32Element(elementAt(args, 0)).value_or(0));
        return json(c->getMonitorMode());
    }));
    view->BindFunction("getMonitor", withArgs([c](const json&) { return json(c->getMonitorMode()); }));
    view->BindFunction("getDisplayMode", withArgs([c](const json&) { return json(c->getDisplayMode()); }));
    view->BindFunction("setDisplayMode", withArgs([c](const json& args) {
        c->setDisplayMode(int32Element(elementAt(args, 0)).value_or(0));
        return json(c->getDisplayMode());
    }));
    view->BindFunction("getPluginVersion", withArgs([](const json&) { return json(kPluginVersion); }));
    view->BindFunction("openExternalUrl", withArgs([](const json& args) { return json(openExternalUrl(args)); }));
    qzBindUiSizeFunctions(view, c);
    bindHostKeyForwarding(view);
}

void qzBindUiSizeFunctions(Webview* view, VarnossQZController* controller)
{
    view->BindFunction("getUiSize", withArgs([controller](const json&) { return uiSizeInfo(controller); }));
    view->BindFunction("setUiScale",
                       withArgs([controller](const json& args) { return json(setUiScale(controller, args)); }));
    view->BindFunction("setWindowSize",
                       withArgs([controller](const json& args) { return json(setWindowSize(controller, args)); }));
}

void bindHostKeyForwarding(Webview* view)
{
    // Bound without withArgs because it needs the view, whose native window leads to the host's.
    view->BindFunction("forwardKeyToHost",
                       [](Webview* v, std::int32_t, const std::string&, const json& args) -> json {
                           return json(forwardKeyToHost(v, args));
                       });
}

} // namespace VarnossQZ

#pragma once
// The page's access to the edit controller: parameters as JSON objects, change notifications
// for subscribed parameters, normalized values, host edits, the selected unit and messages to
// the audio processor.

#include "editor/webview/webview.h"

#include "sdk/vst3/edit_controller.h"
#include "sdk/vst3/thread_checker.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace webhost {

class ParameterDependenciesProxy;

class WebviewControllerBindings final : public Bindings {
public:
    // The controller and its parameters outlive the set.
    explicit WebviewControllerBindings(Steinberg::Vst::EditController* controller);
    ~WebviewControllerBindings();
    WebviewControllerBindings(const WebviewControllerBindings&) = delete;
    WebviewControllerBindings& operator=(const WebviewControllerBindings&) = delete;

    void Bind(Webview* view) override;
    // No more pushes to the page; the subscriptions stay.
    void DetachWebview();
    // Every subscription removed from the controller's parameters.
    void UnsubscribeAll();

    // The JSON object that describes a parameter to the page.
    static json MakeParameterObject(Steinberg::Vst::Parameter* parameter);

private:
    using Member = json (WebviewControllerBindings::*)(Webview* view, const json& args);

    void AddBinding(const std::string& name, ScriptFunction fn);
    void AddMember(const std::string& name, Member member);

    json getParameterObject(Webview* view, const json& args);
    json getParameterObjects(Webview* view, const json& args);
    json subscribeParameter(Webview* view, const json& args);
    json setParamNormalized(Webview* view, const json& args);
    json normalizedParamToPlain(Webview* view, const json& args);
    json getParamNormalized(Webview* view, const json& args);
    json beginEdit(Webview* view, const json& args);
    json performEdit(Webview* view, const json& args);
    json endEdit(Webview* view, const json& args);
    json getParameterCount(Webview* view, const json& args);
    json getSelectedUnit(Webview* view, const json& args);
    json selectUnit(Webview* view, const json& args);
    json sendMessage(Webview* view, const json& args);

    std::unique_ptr<Steinberg::Vst::ThreadChecker> threadChecker;
    std::vector<std::pair<std::string, ScriptFunction>> functionTable;
    std::unique_ptr<ParameterDependenciesProxy> proxy;
    std::vector<Steinberg::Vst::ParamID> subscribedIds;
    Steinberg::Vst::EditController* controller;
};

} // namespace webhost

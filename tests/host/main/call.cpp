// qzhost call: one script function called as the editor page calls it. The plug-in's code is
// linked into qzhost, so the controller is made in this process by the same factory the module
// exports; it is set up as a host sets it up, its editor view is asked for, and every binding set
// of that view is bound on a web view without a browser, which answers the call.

#include "commands.h"

#include "module.h"
#include "plugin_instance.h"
#include "recording_webview.h"

#include "core/factory.h"
#include "editor/webview/webview_plugin_view.h"
#include "sdk/vst3/module_entry.h"

#include <cstdio>
#include <filesystem>

namespace qzhost {

namespace {

// Enters the linked-in module for the command's length, as loading the bundle would.
struct ModuleScope {
    ModuleScope() { Steinberg::moduleEntry(nullptr); }
    ~ModuleScope() { Steinberg::moduleExit(); }
};

int callFunction(const std::string& bundle, const std::string& function, const webhost::json& args)
{
    const std::filesystem::path resources = std::filesystem::path(bundle) / "Contents" / "Resources";
    std::error_code error;
    if (!std::filesystem::is_directory(bundle, error)) {
        std::fprintf(stderr, "qzhost: %s is not a bundle folder\n", bundle.c_str());
        return 1;
    }

    ModuleScope scope;
    auto module = Module::linkedIn(owned(VarnossQZ::getPluginFactory()), bundle);
    std::string reason;
    auto instance = PluginInstance::create(*module, {}, reason);
    if (!instance) {
        std::fprintf(stderr, "qzhost: %s\n", reason.c_str());
        return 1;
    }
    IPtr<IPlugView> view = owned(instance->controller()->createView(ViewType::kEditor));
    auto* editor = dynamic_cast<webhost::WebviewPluginView*>(view.get());
    if (!editor) {
        std::fprintf(stderr, "qzhost: the controller offers no web view editor\n");
        return 1;
    }

    {
        RecordingWebview page(resources.string());
        for (webhost::Bindings* bindings : editor->getBindingsList())
            bindings->Bind(&page);
        const std::optional<std::string> answer = page.resultText(function, args);
        std::printf("%s\n", answer ? answer->c_str() : "no answer");
        std::fflush(stdout);
        // The page goes before the view, as a browser does: nothing may reach it afterwards.
        view.reset();
    }
    instance.reset();
    return 0;
}

} // namespace

int runCall(const std::string& bundle, const std::string& function, const std::string& argsText)
{
    const webhost::json args = webhost::json::parse(argsText, nullptr, false);
    if (!args.is_array()) {
        std::fprintf(stderr, "qzhost: the arguments must be a JSON array\n");
        return 2;
    }
    return callFunction(bundle, function, args);
}

} // namespace qzhost

#pragma once
// A web view without a browser: it keeps what the plug-in asks of it (init scripts, scripts run,
// title, size, navigation) and runs dispatched work at once, as the real browsers do. Page calls
// go in as ScriptCall texts; their settle scripts come back out.

#include "editor/webview/webview.h"

#include <optional>
#include <string>
#include <vector>

namespace qzhost {

class RecordingWebview : public webhost::Webview {
public:
    explicit RecordingWebview(std::string contentRoot = {}) : contentRoot(std::move(contentRoot)) {}

    void SetTitle(const std::string& text) override { title = text; }
    void SetViewSize(std::int32_t width, std::int32_t height, webhost::SizeHint hint) override
    {
        sizes.push_back({width, height, hint});
    }
    std::string GetContentRoot() override
    {
        ++contentRootAsked;
        return contentRoot;
    }
    void Navigate(const std::string& url) override { navigations.push_back(url); }
    void EvalJS(const std::string& script, webhost::ScriptResultCallback callback) override
    {
        scripts.push_back(script);
    }
    void AddInitScript(const std::string& script) override { initScripts.push_back(script); }
    void* GetNativeWindow() override { return nullptr; }
    void Terminate() override { ++terminated; }
    void SetVisible(bool visible) override { visibility.push_back(visible); }
    void SetContentScale(double scale) override { scales.push_back(scale); }
    void Dispatch(webhost::DispatchTask task) override { task(); }

    bool isBound(const std::string& name) const { return functionMap.count(name) != 0; }
    std::size_t boundCount() const { return functionMap.size(); }
    // Calls a bound function directly with arguments no page text can carry (binary values).
    webhost::json invoke(const std::string& name, const webhost::json& args)
    {
        return functionMap.at(name)(this, 0, name, args);
    }

    // Posts a call as the page stub does and returns the settle script it produced, if any.
    std::optional<std::string> post(const std::string& text)
    {
        const std::size_t before = scripts.size();
        HandleScriptMessage(text);
        for (std::size_t i = before; i < scripts.size(); ++i)
            if (scripts[i].rfind("window._rpc[", 0) == 0)
                return scripts[i];
        return std::nullopt;
    }
    std::optional<std::string> call(const std::string& name, const webhost::json& params = webhost::json::array())
    {
        ++sequence;
        return post(webhost::json{{"id", sequence}, {"method", name}, {"params", params}}.dump());
    }
    // The result's text as the settle script hands it to the page, or nullopt when the call is
    // not answered.
    std::optional<std::string> resultText(const std::string& name,
                                          const webhost::json& params = webhost::json::array())
    {
        const std::optional<std::string> settle = call(name, params);
        if (!settle)
            return std::nullopt;
        const std::string prefix = "window._rpc[" + std::to_string(sequence) + "].resolve(";
        const std::string suffix = "); delete window._rpc[" + std::to_string(sequence) + "]";
        if (settle->rfind(prefix, 0) != 0 || settle->size() < prefix.size() + suffix.size())
            return std::nullopt;
        return settle->substr(prefix.size(), settle->size() - prefix.size() - suffix.size());
    }
    // The result of a call as the page would receive it, or nullopt when it is not answered.
    std::optional<webhost::json> result(const std::string& name, const webhost::json& params = webhost::json::array())
    {
        const std::optional<std::string> text = resultText(name, params);
        if (!text)
            return std::nullopt;
        return webhost::json::parse(*text);
    }

    struct Size {
        std::int32_t width;
        std::int32_t height;
        webhost::SizeHint hint;
    };

    std::string contentRoot;
    std::string title;
    std::vector<Size> sizes;
    std::vector<std::string> navigations;
    std::vector<std::string> scripts;
    std::vector<std::string> initScripts;
    std::vector<bool> visibility;
    std::vector<double> scales;
    int contentRootAsked = 0;
    int terminated = 0;
    int sequence = 0;
};

} // namespace qzhost

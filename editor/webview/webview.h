#pragma once
// The abstract web view and the script bridge between the page and the plug-in. A concrete
// browser supplies the window and the page; the bridge (binding, page stubs, answering calls)
// is the same for every browser.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace Steinberg { class FUnknown; }

namespace webhost {

using json = nlohmann::json;

class Webview;

// A script function the page can call: (web view, sequence number, name, argument array) -> result.
using ScriptFunction = std::function<json(Webview* view, std::int32_t seq, const std::string& name,
                                          const json& args)>;
// Receives the value of a script that EvalJS ran.
using ScriptResultCallback = std::function<void(const json& value)>;
// Work handed to Dispatch, run on the web view's UI thread.
using DispatchTask = std::function<void()>;
// Run by a browser once it is ready.
using ReadyCallback = std::function<void(Webview* view)>;

enum class SizeHint : std::int32_t { None = 0, Min = 1, Max = 2, Fixed = 3 };

class Webview {
public:
    Webview() = default;
    Webview(const Webview&) = delete;
    Webview& operator=(const Webview&) = delete;
    virtual ~Webview();

    virtual void SetTitle(const std::string& title) = 0;
    virtual void SetViewSize(std::int32_t width, std::int32_t height, SizeHint hint) = 0;
    // UTF-8 path of the folder that holds the page.
    virtual std::string GetContentRoot() = 0;
    virtual void Navigate(const std::string& url) = 0;
    virtual void EvalJS(const std::string& script, ScriptResultCallback callback) = 0;
    // Runs on every document created from now on.
    virtual void AddInitScript(const std::string& script) = 0;
    virtual void* GetNativeWindow() = 0;
    virtual void Terminate() = 0;
    virtual void SetVisible(bool visible) {}
    virtual void SetContentScale(double scale) {}
    virtual void Dispatch(DispatchTask task) = 0;

    // Makes name callable from documents created afterwards; replaces a function of that name.
    void BindFunction(const std::string& name, ScriptFunction fn);
    void UnbindFunction(const std::string& name);
    // One ScriptCall text posted by the page; anything malformed is dropped without an answer.
    void HandleScriptMessage(const std::string& text);

protected:
    std::map<std::string, ScriptFunction> functionMap;

private:
    void ResolveFunctionDispatch(std::int32_t seq, std::int32_t status, const json& result);
};

// A set of script functions; Bind registers them on a web view. Never owns through this type.
class Bindings {
public:
    virtual void Bind(Webview* view) = 0;

protected:
    ~Bindings() = default;
};

// The page stub that defines window[name] for one bound function.
std::string functionStub(const std::string& name);
// The script that settles call seq with result (status 0 resolves, any other rejects).
std::string settleScript(std::int32_t seq, std::int32_t status, const json& result);
// Compact JSON for the page: sorted keys, UTF-8 unescaped (invalid bytes replaced), NaN as null.
std::string compactJson(const json& value);

// Makes and starts the platform's browser as a child of parentWindow; null when it cannot start.
// hostFrame is the host's IPlugFrame (or null): on Linux it supplies the host's run loop.
std::unique_ptr<Webview> CreateWebview(void* parentWindow, bool debug, ReadyCallback ready,
                                       Steinberg::FUnknown* hostFrame = nullptr);

} // namespace webhost

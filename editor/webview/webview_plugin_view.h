#pragma once
// The VST 3 editor view that shows the web view in the host's window: it makes the browser when
// the host attaches it, registers the binding sets once the browser is ready, opens the page and
// passes size, focus and content scale on to the browser.

#include "editor/webview/webview.h"

#include "sdk/vst3/plugin_view.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace webhost {

class WebviewPluginView : public Steinberg::Vst::EditorView {
public:
    using tresult = Steinberg::tresult;

    // title and every binding set must outlive the view. An empty urlOverride opens the content
    // root's index.html.
    WebviewPluginView(Steinberg::Vst::EditController* controller, const std::string* title,
                      std::vector<Bindings*> bindings, Steinberg::ViewRect* size = nullptr,
                      std::string urlOverride = {});
    ~WebviewPluginView() override;

    void attachedToParent() override;
    void removedFromParent() override;

    tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override;
    tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
    tresult PLUGIN_API onFocus(Steinberg::TBool state) override;
    tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* frame) override;
    tresult PLUGIN_API canResize() override;

    // A scale that is not above 0 (or NaN) changes nothing.
    void setContentScale(double scale);

    // The binding sets registered on each new browser, in order.
    const std::vector<Bindings*>& getBindingsList() const { return bindingsList; }

protected:
    // The platform's browser as a child of parent (CreateWebview); null when it cannot start.
    virtual std::unique_ptr<Webview> createBrowser(void* parent, ReadyCallback ready);

    Webview* getBrowser() const { return browser.get(); }
    double getContentScale() const { return contentScale; }
    Steinberg::IPlugFrame* getFrame() const { return plugFrame.get(); }

private:
    void browserReady(Webview* view);

    std::mutex viewMutex;
    const std::string* title;
    std::unique_ptr<Webview> browser;
    std::vector<Bindings*> bindingsList;
    std::string urlOverride;
    double contentScale = 1.0;

    // The browser's window was ended by a removal; the next attach makes a fresh browser.
    bool browserRemoved = false;
    // The browser has run its ready callback, so the binding sets point at it.
    bool browserBound = false;
    // A removed browser the binding sets may still point at, kept until its successor is bound.
    std::unique_ptr<Webview> retiredBrowser;
    // Set while createBrowser runs: a browser that is ready at once is bound once it is stored.
    bool creating = false;
    Webview* readyWhileCreating = nullptr;
    // Browser callbacks hold this weakly, so one that arrives after the view is gone does nothing.
    std::shared_ptr<WebviewPluginView*> liveness;
};

} // namespace webhost

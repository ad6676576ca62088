/*
 * Runs the editor's browser through the host's attach and remove calls. attachedToParent creates
 * it with a ready callback, and browserReady hands it to the binding sets, sizes it and opens the
 * page; removedFromParent ends its window but keeps the object until a later attach replaces it.
 * The flags browserRemoved and browserBound decide whether an attach reuses, retires or discards
 * the browser it finds. viewMutex covers replacing the browser pointer and passing a new size or
 * scale to it.
 */
#include "editor/webview/webview_plugin_view.h"

#include "editor/webview/file_url.h"

namespace webhost {

using namespace Steinberg;

WebviewPluginView::WebviewPluginView(Vst::EditController* controller, const std::string* title,
                                     std::vector<Bindings*> bindings, ViewRect* size, std::string urlOverride)
    : EditorView(controller, size),
      title(title),
      bindingsList(std::move(bindings)),
      urlOverride(std::move(urlOverride)),
      liveness(std::make_shared<WebviewPluginView*>(this))
{
}

WebviewPluginView::~WebviewPluginView()
{
    // Expires first, so a ready callback that runs while the browsers below are destroyed finds no
    // view to call.
    liveness.reset();
    urlOverride.clear();
    bindingsList.clear();
    browser.reset();
    retiredBrowser.reset();
}

void WebviewPluginView::attachedToParent()
{
    if (browser && !browserRemoved) {
        EditorView::attachedToParent();
        return;
    }

    // A removed browser has no window any more: make a fresh one. The old one stays until the
    // new one is bound, since the binding sets may still point at it.
    std::unique_ptr<Webview> previous;
    {
        std::lock_guard lock(viewMutex);
        // A browser that never got ready was given to no binding set, so it need not be retired
        // and goes once its successor is stored.
        if (browser && browserBound) {
            previous = std::move(retiredBrowser);
            retiredBrowser = std::move(browser);
        } else {
            previous = std::move(browser);
        }
    }
    browserRemoved = false;
    browserBound = false;

    std::weak_ptr<WebviewPluginView*> token = liveness;
    ReadyCallback ready = [token](Webview* view) {
        if (const auto alive = token.lock())
            (*alive)->browserReady(view);
    };
    // The ready callback may run inside createBrowser, before browser holds the new object;
    // browserReady then only notes the pointer, and the check after the attach binds it.
    creating = true;
    readyWhileCreating = nullptr;
    std::unique_ptr<Webview> created = createBrowser(systemWindow, std::move(ready));
    creating = false;

    {
        std::lock_guard lock(viewMutex);
        browser = std::move(created);
        if (browser)
            browser->SetContentScale(contentScale);
    }
    previous.reset();
    EditorView::attachedToParent();

    if (browser && readyWhileCreating == browser.get())
        browserReady(browser.get());
    readyWhileCreating = nullptr;
}

std::unique_ptr<Webview> WebviewPluginView::createBrowser(void* parent, ReadyCallback ready)
{
    return CreateWebview(parent, false, std::move(ready), plugFrame.get());
}

void WebviewPluginView::browserReady(Webview* view)
{
    if (creating) {
        readyWhileCreating = view;
        return;
    }
    // Only the browser that is shown now; a removed or replaced one is past its use.
    if (!view || view != browser.get() || browserRemoved || browserBound)
        return;
    // Set before the sets are bound, so a repeated ready callback returns above and the page is
    // opened once per browser.
    browserBound = true;
    for (Bindings* bindings : bindingsList)
        if (bindings)
            bindings->Bind(view);
    retiredBrowser.reset();

    view->SetTitle(title ? *title : std::string());
    view->SetViewSize(rect.getWidth(), rect.getHeight(), SizeHint::Fixed);
    view->Navigate(urlOverride.empty() ? indexPageUrl(view->GetContentRoot()) : urlOverride);
}

void WebviewPluginView::removedFromParent()
{
    if (browser && !browserRemoved) {
        // The object stays alive, because the binding sets may still hold its address.
        browser->Terminate();
        browserRemoved = true;
    }
    EditorView::removedFromParent();
}

tresult PLUGIN_API WebviewPluginView::isPlatformTypeSupported(FIDString)
{
    return kResultTrue;
}

tresult PLUGIN_API WebviewPluginView::onSize(ViewRect* newSize)
{
    std::lock_guard lock(viewMutex);
    if (browser && newSize)
        browser->SetViewSize(newSize->getWidth(), newSize->getHeight(), SizeHint::None);
    CPluginView::onSize(newSize);
    return kResultOk;
}

tresult PLUGIN_API WebviewPluginView::onFocus(TBool state)
{
    // Losing focus leaves the editor shown; only gaining it makes sure it is visible.
    if (browser && state)
        browser->SetVisible(true);
    return kResultOk;
}

tresult PLUGIN_API WebviewPluginView::setFrame(IPlugFrame* frame)
{
    if (frame == plugFrame.get())
        return kResultOk;
    plugFrame = frame;
    return kResultOk;
}

tresult PLUGIN_API WebviewPluginView::canResize()
{
    return kResultFalse;
}

void WebviewPluginView::setContentScale(double scale)
{
    if (!(scale > 0))
        return;
    std::lock_guard lock(viewMutex);
    // Stored even without a browser, since the next attach applies it to the one it creates.
    contentScale = scale;
    if (browser)
        browser->SetContentScale(scale);
}

} // namespace webhost

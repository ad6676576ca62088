#pragma once
// The product's script functions: meters, monitor and display mode, version, links, editor
// size and keys handed back to the host.

#include "core/factory.h"
#include "editor/webview/webview.h"

namespace VarnossQZ {

class VarnossQZController;

class QzBindings : public webhost::Bindings {
public:
    explicit QzBindings(VarnossQZController* controller) : controller(controller) {}
    void Bind(webhost::Webview* view) override;

private:
    VarnossQZController* controller;
};

// "getUiSize", "setUiScale" and "setWindowSize" for the controller's open editor.
void qzBindUiSizeFunctions(webhost::Webview* view, VarnossQZController* controller);
// "forwardKeyToHost" alone.
void bindHostKeyForwarding(webhost::Webview* view);

} // namespace VarnossQZ

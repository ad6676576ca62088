#pragma once
// Mouse input delivered by the Linux browser itself, as if the user made it: the page sees
// trusted events with pointer capture, double-clicks and everything else a real mouse gives.
// For end-to-end tests; the editor never calls it.

#include "editor/webview/webview.h"

#include <functional>
#include <string>

namespace webhost {

struct MouseInput {
    std::string type;  // "mousePressed", "mouseReleased" or "mouseMoved"
    double x = 0.0;    // CSS pixels from the page's top left
    double y = 0.0;
    bool leftButton = false; // the left button takes part (pressed or held)
    int clickCount = 0;      // 1 for a click, 2 for the second press of a double-click
};

// Sends one mouse event to the page of view, a browser made by CreateWebview on Linux; done
// runs once the browser has handled it (true) or refused it (false). False, without done, when
// view is not such a browser or has no page.
bool dispatchMouseInput(Webview* view, const MouseInput& input, std::function<void(bool handled)> done);

} // namespace webhost

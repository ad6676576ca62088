// Stands in until this platform's browser is built: no browser can be started, so the editor
// shows an empty area.

#include "editor/webview/webview.h"

namespace webhost {

std::unique_ptr<Webview> CreateWebview(void*, bool, ReadyCallback, Steinberg::FUnknown*)
{
    return nullptr;
}

} // namespace webhost

#include "editor/display_info.h"

namespace VarnossQZ {

// The Linux browser knows no work area or DPI: the editor takes the full area at scale 1.
DisplayInfo platformDisplayUnderCursor()
{
    return DisplayInfo{1.0, 0, 0};
}

void monitorWorkArea(void*, std::int32_t&, std::int32_t&) {}

void platformWindowWorkArea(void*, std::int32_t&, std::int32_t&) {}

std::uint32_t platformWindowDpi(void*)
{
    return 0;
}

// The browser's own window follows its view size.
void resizeBrowserWindow(void* parentWindow, webhost::Webview* browser, std::int32_t width, std::int32_t height)
{
    if (parentWindow && browser)
        browser->SetViewSize(width, height, webhost::SizeHint::None);
}

} // namespace VarnossQZ

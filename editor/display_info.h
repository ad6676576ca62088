#pragma once
// What the platform can tell the editor about the display: the DPI scale and the work area of
// a monitor. Where nothing is known the values say so (0) and the editor falls back.

#include "editor/webview/webview.h"

#include <cstdint>
#include <functional>

namespace VarnossQZ {

struct DisplayInfo {
    double dpiScale = 1.0; // the DPI over 96, sanitized; 1.0 when no DPI is known
    std::int32_t workWidth = 0;
    std::int32_t workHeight = 0;
};

// The monitor under the mouse cursor (else the primary one): its DPI scale and work area.
DisplayInfo displayUnderCursor();
// The work rectangle's size of a monitor; the outputs stay as they are when it cannot be read.
void monitorWorkArea(void* monitor, std::int32_t& width, std::int32_t& height);
// The work area of the monitor nearest to a window; the outputs stay when it cannot be read.
void windowWorkArea(void* window, std::int32_t& width, std::int32_t& height);
// The window's DPI, 0 when unknown.
std::uint32_t windowDpi(void* window);
// What the platform reports, replaceable so that tests do not depend on the machine's
// monitors; an empty function puts the platform's back.
struct DisplayQueries {
    std::function<DisplayInfo()> underCursor;
    std::function<void(void* window, std::int32_t& width, std::int32_t& height)> workArea;
    std::function<std::uint32_t(void* window)> dpi;
};
void setDisplayQueries(DisplayQueries queries);
// The platform's own answers.
DisplayInfo platformDisplayUnderCursor();
void platformWindowWorkArea(void* window, std::int32_t& width, std::int32_t& height);
std::uint32_t platformWindowDpi(void* window);

// Resizes the browser's window inside the host's window to width by height, without moving it.
void resizeBrowserWindow(void* parentWindow, webhost::Webview* browser, std::int32_t width, std::int32_t height);

} // namespace VarnossQZ

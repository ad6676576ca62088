// The vtable slot of every WebView2 method the browser calls or implements: a slot off by one
// calls a different method of the runtime.
#include "editor/webview/webview2_win32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

namespace wv = webhost::webview2;

// A pointer to a virtual member function holds 1 + the byte offset of its vtable entry.
template <class Method>
long slotOf(Method method)
{
    // A pointer to a member function can be wider than one machine word. Only its first word is
    // needed here, and the assertion keeps the copy below from reading past the end of a narrower
    // one.
    static_assert(sizeof(Method) >= sizeof(std::uintptr_t));
    std::uintptr_t raw = 0;
    // C++ has no cast from a member function pointer to an integer, so the bytes are copied
    // instead.
    std::memcpy(&raw, &method, sizeof(raw));
    // With 8-byte pointers, slot 3 lies at byte offset 24 and is stored as 25, so (25 - 1) / 8
    // gives 3. Dividing by the pointer size keeps the slot numbers the same in 32-bit and 64-bit
    // builds.
    return static_cast<long>((raw - 1) / sizeof(void*));
}

// One row of the table: the name is printed when the check fails, actual comes from the compiled
// declaration through slotOf, and expected is the fixed position in the runtime's binary
// interface.
struct Slot {
    std::string name;
    long actual;
    long expected;
};

TEST(WebView2Layout, MethodsSitInTheirSlots)
{
    // Slots count from 0, and the three IUnknown methods take 0 to 2, so an interface's first own
    // method is at 3. A later interface version continues the numbering of the one it extends:
    // Controller ends with get_CoreWebView2 at 25, so the getter and setter that Controller2 adds
    // take 26 and 27. When the browser starts to use another method, add a row with its position
    // in the official interface, not with the number this test reports.
    const std::vector<Slot> slots = {
        {"Environment::CreateCoreWebView2Controller", slotOf(&wv::Environment::CreateCoreWebView2Controller), 3},
        {"Environment::remove_NewBrowserVersionAvailable", slotOf(&wv::Environment::remove_NewBrowserVersionAvailable), 7},
        {"Controller::put_IsVisible", slotOf(&wv::Controller::put_IsVisible), 4},
        {"Controller::put_Bounds", slotOf(&wv::Controller::put_Bounds), 6},
        {"Controller::Close", slotOf(&wv::Controller::Close), 24},
        {"Controller::get_CoreWebView2", slotOf(&wv::Controller::get_CoreWebView2), 25},
        {"Controller2::put_DefaultBackgroundColor", slotOf(&wv::Controller2::put_DefaultBackgroundColor), 27},
        {"Controller3::put_RasterizationScale", slotOf(&wv::Controller3::put_RasterizationScale), 29},
        {"Controller3::put_ShouldDetectMonitorScaleChanges", slotOf(&wv::Controller3::put_ShouldDetectMonitorScaleChanges), 31},
        {"Controller3::put_BoundsMode", slotOf(&wv::Controller3::put_BoundsMode), 35},
        {"WebView::get_Settings", slotOf(&wv::WebView::get_Settings), 3},
        {"WebView::get_Source", slotOf(&wv::WebView::get_Source), 4},
        {"WebView::Navigate", slotOf(&wv::WebView::Navigate), 5},
        {"WebView::add_NavigationStarting", slotOf(&wv::WebView::add_NavigationStarting), 7},
        {"WebView::remove_NavigationStarting", slotOf(&wv::WebView::remove_NavigationStarting), 8},
        {"WebView::add_PermissionRequested", slotOf(&wv::WebView::add_PermissionRequested), 23},
        {"WebView::remove_PermissionRequested", slotOf(&wv::WebView::remove_PermissionRequested), 24},
        {"WebView::AddScriptToExecuteOnDocumentCreated", slotOf(&wv::WebView::AddScriptToExecuteOnDocumentCreated), 27},
        {"WebView::ExecuteScript", slotOf(&wv::WebView::ExecuteScript), 29},
        {"WebView::PostWebMessageAsString", slotOf(&wv::WebView::PostWebMessageAsString), 33},
        {"WebView::add_WebMessageReceived", slotOf(&wv::WebView::add_WebMessageReceived), 34},
        {"WebView::remove_WebMessageReceived", slotOf(&wv::WebView::remove_WebMessageReceived), 35},
        {"WebView::OpenDevToolsWindow", slotOf(&wv::WebView::OpenDevToolsWindow), 51},
        {"WebView::remove_WindowCloseRequested", slotOf(&wv::WebView::remove_WindowCloseRequested), 60},
        {"Settings::put_IsZoomControlEnabled", slotOf(&wv::Settings::put_IsZoomControlEnabled), 18},
        {"Settings::put_IsBuiltInErrorPageEnabled", slotOf(&wv::Settings::put_IsBuiltInErrorPageEnabled), 20},
        {"Settings4::put_IsGeneralAutofillEnabled", slotOf(&wv::Settings4::put_IsGeneralAutofillEnabled), 28},
        {"Settings5::put_IsPinchZoomEnabled", slotOf(&wv::Settings5::put_IsPinchZoomEnabled), 30},
        {"WebMessageReceivedEventArgs::get_Source", slotOf(&wv::WebMessageReceivedEventArgs::get_Source), 3},
        {"WebMessageReceivedEventArgs::TryGetWebMessageAsString", slotOf(&wv::WebMessageReceivedEventArgs::TryGetWebMessageAsString), 5},
        {"PermissionRequestedEventArgs::get_Uri", slotOf(&wv::PermissionRequestedEventArgs::get_Uri), 3},
        {"PermissionRequestedEventArgs::get_PermissionKind", slotOf(&wv::PermissionRequestedEventArgs::get_PermissionKind), 4},
        {"PermissionRequestedEventArgs::put_State", slotOf(&wv::PermissionRequestedEventArgs::put_State), 7},
        {"NavigationStartingEventArgs::get_Uri", slotOf(&wv::NavigationStartingEventArgs::get_Uri), 3},
        {"NavigationStartingEventArgs::put_Cancel", slotOf(&wv::NavigationStartingEventArgs::put_Cancel), 8},
        {"EnvironmentCompletedHandler::Invoke", slotOf(&wv::EnvironmentCompletedHandler::Invoke), 3},
        {"ControllerCompletedHandler::Invoke", slotOf(&wv::ControllerCompletedHandler::Invoke), 3},
        {"ExecuteScriptCompletedHandler::Invoke", slotOf(&wv::ExecuteScriptCompletedHandler::Invoke), 3},
        {"WebMessageReceivedEventHandler::Invoke", slotOf(&wv::WebMessageReceivedEventHandler::Invoke), 3},
        {"PermissionRequestedEventHandler::Invoke", slotOf(&wv::PermissionRequestedEventHandler::Invoke), 3},
        {"NavigationStartingEventHandler::Invoke", slotOf(&wv::NavigationStartingEventHandler::Invoke), 3},
    };
    // EXPECT_EQ carries on after a failure, so one run lists every wrong slot. A method missing
    // from a declaration moves all later ones of that interface down by one, so the first failing
    // row of an interface is the one nearest to the mistake.
    for (const auto& slot : slots)
        EXPECT_EQ(slot.actual, slot.expected) << slot.name;
}

// The size of a by-value argument decides how the calling convention passes it, in a register, on
// the stack or through a hidden pointer. With a wrong size the two sides of a call would disagree
// about where the arguments are, though the slot is right.
TEST(WebView2Layout, ValuesPassedByValueHaveTheirWindowsSizes)
{
    EXPECT_EQ(sizeof(EventRegistrationToken), 8u);
    // Four 32-bit LONG members make 16 bytes; a 64-bit LONG would make 32.
    EXPECT_EQ(sizeof(RECT), 16u);
    EXPECT_EQ(sizeof(wv::Color), 4u);
    // BOOL is a 32-bit integer, unlike the C++ bool, which usually takes one byte and must not
    // replace it in these signatures.
    EXPECT_EQ(sizeof(BOOL), 4u);
}

} // namespace

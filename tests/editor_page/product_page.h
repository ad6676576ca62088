#pragma once
// The shipped page in the real browser against a real controller with all four sets of script
// functions (parameters, product, presets, update), in a fresh profile, and the user's mouse as
// the browser itself delivers it. Include it from test files named *_posix.cpp.

#include "editor_browser/real_browser.h"

#include "component_handler.h"
#include "host_application.h"

#include "core/controller.h"
#include "editor/qz_bindings.h"
#include "editor/webview/browser_input_posix.h"
#include "editor/webview/webview_controller_bindings.h"
#include "presets/preset_bindings.h"
#include "update/update_bindings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace qztest {

// Records page errors and failed loads from the first moment of every document.
inline const char* const kPageErrorProbe =
    "window.__pageErrors = [];"
    "window.addEventListener('error', function (e) {"
    "  var t = e.target && e.target !== window ? 'load failed: ' + (e.target.src || e.target.href) : String(e.message);"
    "  window.__pageErrors.push(t); }, true);"
    "window.addEventListener('unhandledrejection', function (e) { window.__pageErrors.push('rejection: ' + e.reason); });"
    "(function () { var error = console.error; console.error = function () {"
    "  window.__pageErrors.push(Array.prototype.join.call(arguments, ' ')); return error.apply(console, arguments); }; })();";

inline std::string bundledPage()
{
    const char* bundle = std::getenv("QZ_BUNDLE");
    return bundle ? webhost::fileUrl(std::string(bundle) + "/Contents/Resources/index.html") : std::string();
}

class ProductPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(bundledPage().empty()) << "QZ_BUNDLE is not set";
        host = Steinberg::owned(new qzhost::HostApplication(false));
        handler = Steinberg::owned(new qzhost::ComponentHandler);
        controller = Steinberg::owned(new VarnossQZ::VarnossQZController);
        ASSERT_EQ(controller->initialize(static_cast<Steinberg::Vst::IHostApplication*>(host.get())), Steinberg::kResultOk);
        controller->setComponentHandler(handler.get());
        parameterFunctions = std::make_unique<webhost::WebviewControllerBindings>(controller.get());
        productFunctions = std::make_unique<VarnossQZ::QzBindings>(controller.get());
        presetFunctions = std::make_unique<VarnossQZ::PresetBindings>(controller.get());
        browser = std::make_unique<RealBrowser>([this](webhost::Webview* view) {
            view->AddInitScript(kPageErrorProbe);
            parameterFunctions->Bind(view);
            productFunctions->Bind(view);
            presetFunctions->Bind(view);
            bindUpdate(view);
        });
        ASSERT_TRUE(browser->open(bundledPage()));
        ASSERT_TRUE(browser->waitFor("document.body.classList.contains('ready')", 15s)) << "the page did not finish reading the parameters";
    }
    void TearDown() override
    {
        browser.reset();
        if (parameterFunctions)
            parameterFunctions->DetachWebview();
        parameterFunctions.reset();
        productFunctions.reset();
        presetFunctions.reset();
        if (controller)
            controller->terminate();
    }

    // The update functions on the process-wide checker, as the editor binds them.
    virtual void bindUpdate(webhost::Webview* view) { VarnossQZ::UpdateBindings().Bind(view); }

    json eval(const std::string& script)
    {
        const std::optional<json> value = browser->eval(script);
        EXPECT_TRUE(value.has_value()) << script;
        return value.value_or(json());
    }

    // One mouse event from the browser; true once it was handled.
    bool mouse(const char* type, double x, double y, bool left, int clicks = 0)
    {
        auto handled = std::make_shared<std::optional<bool>>();
        if (!webhost::dispatchMouseInput(browser->view(), {type, x, y, left, clicks}, [handled](bool ok) { *handled = ok; }))
            return false;
        pumpUntil([&] { return handled->has_value(); }, 10s);
        return handled->value_or(false);
    }

    struct Point {
        double x = 0.0;
        double y = 0.0;
    };
    // The middle of the first element matching selector, in page pixels.
    Point centreOf(const std::string& selector)
    {
        const json r = eval("(function () { var e = document.querySelector(" + json(selector).dump() + ");"
                            "if (!e) return null; var r = e.getBoundingClientRect();"
                            "return [r.x + r.width / 2, r.y + r.height / 2]; })()");
        EXPECT_TRUE(r.is_array()) << "no element " << selector;
        if (!r.is_array())
            return {};
        return {r[0].get<double>(), r[1].get<double>()};
    }

    // A click with the real mouse (two presses for a double-click).
    void click(const std::string& selector, int clicks = 1)
    {
        const Point p = centreOf(selector);
        ASSERT_TRUE(mouse("mouseMoved", p.x, p.y, false));
        for (int n = 1; n <= clicks; ++n) {
            ASSERT_TRUE(mouse("mousePressed", p.x, p.y, true, n));
            ASSERT_TRUE(mouse("mouseReleased", p.x, p.y, true, n));
        }
    }

    // A vertical drag on a knob's dial with the real mouse: press, steps up by dy, release.
    void dragKnob(Steinberg::Vst::ParamID id, double dy)
    {
        const Point p = centreOf("[data-param-id=\"" + std::to_string(id) + "\"] .knob-dial");
        ASSERT_TRUE(mouse("mouseMoved", p.x, p.y, false));
        ASSERT_TRUE(mouse("mousePressed", p.x, p.y, true, 1));
        for (int i = 1; i <= 8; ++i)
            ASSERT_TRUE(mouse("mouseMoved", p.x, p.y - dy * i / 8, true));
        ASSERT_TRUE(mouse("mouseReleased", p.x, p.y - dy, true, 1));
    }

    TemporaryProfile profile;
    Steinberg::IPtr<qzhost::HostApplication> host;
    Steinberg::IPtr<qzhost::ComponentHandler> handler;
    Steinberg::IPtr<VarnossQZ::VarnossQZController> controller;
    std::unique_ptr<webhost::WebviewControllerBindings> parameterFunctions;
    std::unique_ptr<VarnossQZ::QzBindings> productFunctions;
    std::unique_ptr<VarnossQZ::PresetBindings> presetFunctions;
    std::unique_ptr<RealBrowser> browser;
};

} // namespace qztest

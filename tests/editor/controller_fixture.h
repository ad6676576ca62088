#pragma once
// A controller initialized in its own profile folder, with the product's script functions bound
// on a recording web view.

#include "temporary_profile.h"
#include "recording_webview.h"

#include "core/controller.h"
#include "editor/external_url.h"
#include "editor/qz_bindings.h"

#include "host_application.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qztest {

class ControllerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = Steinberg::owned(new qzhost::HostApplication(false));
        controller = Steinberg::owned(new VarnossQZ::VarnossQZController);
        ASSERT_EQ(controller->initialize(static_cast<Steinberg::Vst::IHostApplication*>(host.get())),
                  Steinberg::kResultOk);
        bindings = std::make_unique<VarnossQZ::QzBindings>(controller.get());
        bindings->Bind(&page);
        // No test opens a real browser.
        VarnossQZ::setUrlOpener([this](const std::string& url) {
            opened.push_back(url);
            return openerAnswer;
        });
    }
    void TearDown() override
    {
        VarnossQZ::setUrlOpener({});
        controller->terminate();
    }

    // The result the page receives; fails the test when the call is not answered.
    webhost::json call(const std::string& name, const webhost::json& params = webhost::json::array())
    {
        const std::optional<webhost::json> result = page.result(name, params);
        EXPECT_TRUE(result.has_value()) << name << " " << params.dump();
        return result.value_or(webhost::json("unanswered"));
    }

    qzhost::TemporaryProfile profile;
    Steinberg::IPtr<qzhost::HostApplication> host;
    Steinberg::IPtr<VarnossQZ::VarnossQZController> controller;
    std::unique_ptr<VarnossQZ::QzBindings> bindings;
    qzhost::RecordingWebview page;
    std::vector<std::string> opened;
    bool openerAnswer = true;
};

} // namespace qztest

#pragma once
// A controller as a host makes it, in a fresh profile, with the preset functions bound to a web
// view without a browser, so a test talks to the store the way the page does.

#include "tests/presets/temp_profile.h"

#include "core/controller.h"
#include "presets/preset_bindings.h"

#include "component_handler.h"
#include "host_application.h"
#include "recording_webview.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace qztest {

class StoreTest : public ::testing::Test {
protected:
    using json = webhost::json;

    StoreTest();
    ~StoreTest() override;

    // A new controller instance with its own preset functions, as when the host loads the
    // plug-in again; the profile stays.
    void newInstance();

    json call(const std::string& name, const json& params = json::array());
    json list() { return call("listPresetsByCategory"); }
    bool save(const std::string& name) { return call("savePresetByName", json::array({name})) == json(true); }
    bool load(const std::string& name) { return call("loadPresetByName", json::array({name})) == json(true); }
    bool remove(const std::string& name) { return call("deletePresetByName", json::array({name})) == json(true); }
    std::string current() { return call("getCurrentPreset").get<std::string>(); }

    std::filesystem::path presetFile(const std::string& name) const;
    void writePreset(const std::string& name, const std::string& text);

    TempProfile profile;
    Steinberg::IPtr<qzhost::HostApplication> host;
    Steinberg::IPtr<qzhost::ComponentHandler> handler;
    Steinberg::IPtr<VarnossQZ::VarnossQZController> controller;
    std::unique_ptr<VarnossQZ::PresetBindings> bindings;
    std::unique_ptr<qzhost::RecordingWebview> view;

private:
    void closeInstance();
};

} // namespace qztest

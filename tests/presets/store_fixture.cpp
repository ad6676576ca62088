/*
 * Sets up a controller the way a host does, binds the preset functions to a recording web view and
 * lets a test call them by name. newInstance closes the previous set first, so a test can start
 * over while the profile and its files stay.
 */
#include "tests/presets/store_fixture.h"

#include "presets/preset_file.h"

namespace qztest {

using namespace Steinberg;

StoreTest::StoreTest()
{
    newInstance();
}

StoreTest::~StoreTest()
{
    closeInstance();
}

void StoreTest::closeInstance()
{
    // View and bindings go before the controller, because the bindings were built on its raw
    // pointer.
    view.reset();
    bindings.reset();
    if (controller)
        controller->terminate();
    controller = nullptr;
}

void StoreTest::newInstance()
{
    closeInstance();
    host = owned(new qzhost::HostApplication(false));
    handler = owned(new qzhost::ComponentHandler);
    controller = owned(new VarnossQZ::VarnossQZController);
    EXPECT_EQ(controller->initialize(static_cast<Vst::IHostApplication*>(host.get())), kResultOk);
    controller->setComponentHandler(handler);
    bindings = std::make_unique<VarnossQZ::PresetBindings>(controller.get());
    view = std::make_unique<qzhost::RecordingWebview>();
    bindings->Bind(view.get());
}

webhost::json StoreTest::call(const std::string& name, const json& params)
{
    const std::optional<json> result = view->result(name, params);
    EXPECT_TRUE(result) << name << " gave no answer";
    // A missing answer becomes null JSON, which save, load and remove compare as false.
    return result ? *result : json();
}

std::filesystem::path StoreTest::presetFile(const std::string& name) const
{
    return profile.presetsFolder / std::filesystem::path(name + std::string(VarnossQZ::kPresetExtension));
}

void StoreTest::writePreset(const std::string& name, const std::string& text)
{
    std::filesystem::create_directories(presetFile(name).parent_path());
    writeBytes(presetFile(name), text);
}

} // namespace qztest

#pragma once
// The page's preset functions: list, load, save and delete presets of the per-user store, the
// current preset's name and the value a knob resets to. The store is filled with the factory
// presets inside the first of these calls that finds it missing or not yet filled.

#include "editor/webview/webview.h"
#include "presets/preset_store.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace VarnossQZ {

class VarnossQZController;

class PresetBindings final : public webhost::Bindings {
public:
    using json = webhost::json;
    // A script function's body: the call's argument array in, the answer out.
    using ScriptBody = std::function<json(const json& params)>;

    explicit PresetBindings(VarnossQZController* controller);

    void Bind(webhost::Webview* view) override;

    // The presets folder, made and filled with the factory presets when needed; empty when
    // there is no user data folder.
    std::string ensurePresetsFolder();
    std::vector<PresetCategory> listUserPresets();
    bool loadUserPreset(const std::string& name);
    bool saveUserPreset(const std::string& name);
    bool deleteUserPreset(const std::string& name);

private:
    // The script functions in the order Bind registers them.
    std::vector<std::pair<std::string, ScriptBody>> scriptFunctions();
    // The file of a valid name in the store; empty for an invalid name or no store.
    std::string presetFileFor(const std::string& name);

    bool factoryPresetsSeen = false;
    VarnossQZController* controller;
};

} // namespace VarnossQZ

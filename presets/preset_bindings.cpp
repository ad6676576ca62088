/*
 * Connects script calls from the page to the preset store and the controller. Bind registers the
 * bodies from scriptFunctions; each checks its arguments, calls one of the methods below or the
 * controller, and answers in JSON. Every store operation first passes through ensurePresetsFolder,
 * so even a listing may create and fill the folder. Failures come back as false, null or an empty
 * list.
 */
#include "presets/preset_bindings.h"

#include "core/controller.h"
#include "presets/factory_presets.h"
#include "core/file_system.h"
#include "presets/utf8_text.h"

#include <cstdint>
#include <optional>

namespace VarnossQZ {

using json = webhost::json;

namespace {

// The first argument when it is a string.
std::optional<std::string> nameArgument(const json& params)
{
    if (!params.is_array() || params.empty() || !params[0].is_string())
        return std::nullopt;
    return params[0].get<std::string>();
}

// The first argument when it is an integer (not written as a float) that fits a parameter id.
std::optional<std::uint32_t> idArgument(const json& params)
{
    if (!params.is_array() || params.empty())
        return std::nullopt;
    const json& id = params[0];
    if (id.is_number_unsigned()) {
        const std::uint64_t value = id.get<std::uint64_t>();
        // The range is tested at 64 bits before narrowing: 4294967301 would otherwise turn into id
        // 5.
        if (value <= 2147483647u)
            return static_cast<std::uint32_t>(value);
    } else if (id.is_number_integer()) {
        const std::int64_t value = id.get<std::int64_t>();
        if (value >= 0 && value <= 2147483647)
            return static_cast<std::uint32_t>(value);
    }
    return std::nullopt;
}

} // namespace

// The pointer is kept without ownership and used unchecked, so the controller must be valid for as
// long as the bound functions can run.
PresetBindings::PresetBindings(VarnossQZController* controller) : controller(controller) {}

// The lambdas capture this, so the object has to outlive the functions handed to the view.
std::vector<std::pair<std::string, PresetBindings::ScriptBody>> PresetBindings::scriptFunctions()
{
    return {
        {"listPresetsByCategory",
         [this](const json&) {
             json list = json::array();
             for (const PresetCategory& entry : listUserPresets())
                 list.push_back({{"category", entry.category}, {"presets", entry.presets}});
             return list;
         }},
        {"loadPresetByName",
         [this](const json& params) {
             const std::optional<std::string> name = nameArgument(params);
             // A missing or non-string name answers false without touching the store, because &&
             // stops before the load.
             return json(name && loadUserPreset(*name));
         }},
        {"savePresetByName",
         [this](const json& params) {
             const std::optional<std::string> name = nameArgument(params);
             return json(name && saveUserPreset(*name));
         }},
        {"deletePresetByName",
         [this](const json& params) {
             const std::optional<std::string> name = nameArgument(params);
             return json(name && deleteUserPreset(*name));
         }},
        {"getCurrentPreset", [this](const json&) { return json(validUtf8(controller->getCurrentPreset().name)); }},
        {"getKnobReset",
         [this](const json& params) {
             const std::optional<std::uint32_t> id = idArgument(params);
             if (!id)
                 return json(nullptr);
             const double value = controller->knobResetValue(*id);
             // NaN fails both comparisons, so it becomes null just as a value outside 0..1 does.
             return value >= 0.0 && value <= 1.0 ? json(value) : json(nullptr);
         }},
    };
}

void PresetBindings::Bind(webhost::Webview* view)
{
    for (auto& [name, body] : scriptFunctions()) {
        // Each body is moved into its closure because the vector it came from is gone once the
        // loop ends.
        view->BindFunction(name, [body = std::move(body)](webhost::Webview*, std::int32_t, const std::string&,
                                                          const json& params) {
            return body(params.is_array() ? params : json::array());
        });
    }
}

std::string PresetBindings::ensurePresetsFolder()
{
    const std::string folder = presetsFolderPath();
    if (folder.empty())
        return folder;
    // Must be read before createFolders, after which a new folder could no longer be told from an
    // old one.
    const bool existed = entryKind(folder) != EntryKind::None;
    if (!createFolders(folder))
        return folder;
    // A new folder gets the whole set, counted from version 0. This holds even when
    // factoryPresetsSeen is already true, so a folder deleted during the session is filled again
    // on the next call.
    if (!existed) {
        factoryPresetsSeen = true;
        installFactoryPresets(folder, 0);
    } else if (!factoryPresetsSeen) {
        // Setting the flag limits the version check of an existing folder to once per object. With
        // kFactoryPresetsVersion at 1, a recorded 1 installs nothing and a 0 starts an install.
        factoryPresetsSeen = true;
        const int version = readFactoryPresetsVersion(folder);
        if (version < kFactoryPresetsVersion)
            installFactoryPresets(folder, version);
    }
    return folder;
}

std::vector<PresetCategory> PresetBindings::listUserPresets()
{
    const std::string folder = ensurePresetsFolder();
    // ensurePresetsFolder returns the path even when creating the folder failed, so its existence
    // is tested again here.
    if (folder.empty() || entryKind(folder) == EntryKind::None)
        return {};
    return listPresetFolder(folder);
}

std::string PresetBindings::presetFileFor(const std::string& name)
{
    // Checking the name first means that an invalid one never causes the folder to be created.
    if (!isValidPresetName(name))
        return {};
    const std::string folder = ensurePresetsFolder();
    if (folder.empty())
        return {};
    return presetFilePath(folder, name);
}

bool PresetBindings::loadUserPreset(const std::string& name)
{
    const std::string file = presetFileFor(name);
    if (file.empty() || entryKind(file) == EntryKind::None)
        return false;
    return controller->loadPresetFile(file, name);
}

bool PresetBindings::saveUserPreset(const std::string& name)
{
    const std::string file = presetFileFor(name);
    if (file.empty())
        return false;
    // ensurePresetsFolder makes just the store's own folder, so the file's direct parent may still
    // be absent.
    createFolders(parentPath(file)); // a failure here makes the write fail
    return controller->savePresetFile(file, name);
}

bool PresetBindings::deleteUserPreset(const std::string& name)
{
    const std::string file = presetFileFor(name);
    // The removal comes last in the chain, so it is tried only on an existing file.
    if (file.empty() || entryKind(file) == EntryKind::None || !removeEntry(file))
        return false;
    // Reached only after the file is gone; a failed delete leaves the controller's current preset
    // as it was.
    controller->forgetCurrentPreset(name);
    return true;
}

} // namespace VarnossQZ

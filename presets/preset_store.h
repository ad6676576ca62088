#pragma once
// The per-user preset store: the "presets" folder of the user's data folder, with preset
// files at its top (category "Custom") and in one level of category sub-folders, and the
// ".factory-presets" file that records which factory presets were installed.

#include <string>
#include <string_view>
#include <vector>

namespace VarnossQZ {

inline constexpr std::string_view kFactoryPresetsVersionFile = ".factory-presets";
inline constexpr std::string_view kCustomCategory = "Custom";

struct PresetCategory {
    std::string category;
    std::vector<std::string> presets; // sorted by bytes
};

// The user data folder's "presets" sub-folder; empty when there is no data folder.
std::string presetsFolderPath();

// Whether a preset name from the page denotes a file inside the presets folder: "/" between
// non-empty segments, none of them made only of full stops and spaces, no backslash, colon or
// NUL, and no segment that Windows takes for a device (CON, NUL, COM1, LPT1.txt, ...).
bool isValidPresetName(std::string_view name);

// The file of a valid preset name inside folder.
std::string presetFilePath(const std::string& folder, std::string_view name);

// The version recorded in folder's ".factory-presets"; 0 when there is none or it is negative.
int readFactoryPresetsVersion(const std::string& folder);

// Writes the factory presets newer than installedVersion that have no file yet, then records
// the current version, but only when every one of them has its file afterwards.
void installFactoryPresets(const std::string& folder, int installedVersion);

// The presets in folder: "Custom" with the loose files first (when there are any), then each
// sub-folder that holds presets, sorted by name. Names that are not valid UTF-8 are left out.
std::vector<PresetCategory> listPresetFolder(const std::string& folder);

} // namespace VarnossQZ

#pragma once
// The presets the plug-in ships. They are built in code as changes to the default settings and
// become ordinary preset files the first time the user's preset store is used.

#include "engine/shaper_settings.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace VarnossQZ {

// The factory-preset version this build installs; a store that records it has them all.
inline constexpr std::int32_t kFactoryPresetsVersion = 1;

struct FactoryPreset {
    const char* category;       // also the sub-folder of the presets folder
    const char* name;           // also the file name without extension
    ShaperSettings settings;
    std::int32_t sinceVersion;  // the factory-preset version that brought it
};

// Default settings, then `change`; sinceVersion 1.
FactoryPreset makeFactoryPreset(const char* category, const char* name,
                                const std::function<void(ShaperSettings&)>& change);

// The thirteen factory presets: nine "Drums", then four "General".
std::vector<FactoryPreset> factoryPresets();

} // namespace VarnossQZ

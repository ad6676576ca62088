/*
 * Builds the shipped presets as edits to a default ShaperSettings, so a preset names just the
 * fields it changes and takes the rest from the defaults. factoryPresets passes each edit as a
 * lambda to makeFactoryPreset and returns the results by value in list order. Nothing is cached,
 * so each call builds a fresh list.
 */
#include "presets/factory_presets.h"

namespace VarnossQZ {

FactoryPreset makeFactoryPreset(const char* category, const char* name,
                                const std::function<void(ShaperSettings&)>& change)
{
    // The two name pointers are stored as they are, not copied, so the strings must outlive the
    // preset; the literals passed below do.
    FactoryPreset preset{category, name, ShaperSettings{}, 1};
    // An empty std::function would throw std::bad_function_call here, so even a preset without
    // changes passes a lambda.
    change(preset.settings);
    return preset;
}

std::vector<FactoryPreset> factoryPresets()
{
    std::vector<FactoryPreset> presets;
    // Matches the number of push_back calls below; a wrong number would cost a reallocation or
    // some spare room, not a preset.
    presets.reserve(13);
    presets.push_back(makeFactoryPreset("Drums", "Kick Click", [](ShaperSettings& s) {
        s.attack = 0.6;
        s.attackTime = 5.0;
        // Detector and scope have separate filter fields: here detection is set to 150 while the
        // scope sits at 3800.
        s.detectFilter = 2; // LP
        s.detectFreq = 150.0;
        s.detectQ = 0.71;
        s.scope = 1; // Band
        s.scopeFreq = 3800.0;
        s.scopeQ = 1.0;
        s.scopeLink = false;
    }));
    presets.push_back(makeFactoryPreset("Drums", "Kick Tighten", [](ShaperSettings& s) {
        s.sustain = -0.4;
        s.sustainTime = 150.0;
    }));
    presets.push_back(makeFactoryPreset("Drums", "Snare Snap", [](ShaperSettings& s) {
        s.attack = 0.5;
        s.scope = 2; // High
        s.scopeFreq = 2500.0;
        s.scopeQ = 0.71;
        s.scopeLink = false;
    }));
    presets.push_back(makeFactoryPreset("Drums", "Snare Body", [](ShaperSettings& s) {
        s.sustain = 0.3;
        s.scope = 3; // Low
        s.scopeFreq = 400.0;
        s.scopeQ = 0.71;
        s.scopeLink = false;
    }));
    presets.push_back(makeFactoryPreset("Drums", "Tom Sustain Control", [](ShaperSettings& s) {
        s.sustain = -0.5;
        s.sustainTime = 300.0;
        s.threshold = -30.0;
    }));
    presets.push_back(makeFactoryPreset("Drums", "Tom Punch", [](ShaperSettings& s) {
        s.attack = 0.4;
        s.threshold = -20.0;
    }));
    presets.push_back(makeFactoryPreset("Drums", "Room Push-Back", [](ShaperSettings& s) {
        s.attack = -0.4;
        s.sustain = 0.2;
    }));
    presets.push_back(makeFactoryPreset("Drums", "Room Punch", [](ShaperSettings& s) { s.attack = 0.4; }));
    presets.push_back(makeFactoryPreset("Drums", "Drum Bus Punch", [](ShaperSettings& s) {
        s.attack = 0.25;
        s.mix = 0.6;
    }));
    // The empty edit makes this preset follow whatever defaults ShaperSettings declares.
    presets.push_back(makeFactoryPreset("General", "Default", [](ShaperSettings&) {}));
    presets.push_back(makeFactoryPreset("General", "Acoustic Guitar Soften", [](ShaperSettings& s) { s.attack = -0.3; }));
    presets.push_back(makeFactoryPreset("General", "Bass Pluck", [](ShaperSettings& s) {
        s.attack = 0.3;
        s.scope = 2; // High
        s.scopeFreq = 700.0;
        s.scopeQ = 0.71;
        s.scopeLink = false;
    }));
    presets.push_back(makeFactoryPreset("General", "Percussion Snap", [](ShaperSettings& s) {
        s.attack = 0.4;
        s.attackTime = 4.0;
        s.sustain = -0.2;
    }));
    return presets;
}

} // namespace VarnossQZ

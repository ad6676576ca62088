/*
 * Checks the table from factoryPresets() by comparing each entry with a default-constructed
 * ShaperSettings, parameter by parameter in normalized form. changedIds reduces a settings record
 * to the set of ids it moves, which lets the first test pin order, category, name and touched
 * parameters in one pass. The second test reads plain values by index, so it depends on the order
 * the first one fixes. The last test shows that a caller can alter its own copy without touching
 * later ones.
 */
#include "presets/factory_presets.h"

#include "core/param_ids.h"
#include "core/settings_conversion.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace VarnossQZ {
namespace {

// The ids whose normalized value differs from a default record's.
std::set<std::uint32_t> changedIds(const ShaperSettings& settings)
{
    std::set<std::uint32_t> changed;
    const ShaperSettings defaults;
    forEachParamId([&](ParamId id) {
        // Exact comparison is enough: both records pass through the same conversion, so equal
        // settings give equal doubles.
        if (normalizedFromSettings(id, settings) != normalizedFromSettings(id, defaults))
            changed.insert(id);
    });
    return changed;
}

TEST(FactoryPresets, ThirteenInTableOrderEachChangingOnlyItsOwnParameters)
{
    struct Row {
        const char* category;
        const char* name;
        std::set<std::uint32_t> changed;
    };
    const Row rows[] = {
        {"Drums", "Kick Click", {kAttack, kAttackTime, kDetectFilter, kDetectFreq, kDetectQ, kScope, kScopeFreq, kScopeLink}},
        {"Drums", "Kick Tighten", {kSustain, kSustainTime}},
        {"Drums", "Snare Snap", {kAttack, kScope, kScopeFreq, kScopeQ, kScopeLink}},
        {"Drums", "Snare Body", {kSustain, kScope, kScopeFreq, kScopeQ, kScopeLink}},
        {"Drums", "Tom Sustain Control", {kSustain, kSustainTime, kThreshold}},
        {"Drums", "Tom Punch", {kAttack, kThreshold}},
        {"Drums", "Room Push-Back", {kAttack, kSustain}},
        {"Drums", "Room Punch", {kAttack}},
        {"Drums", "Drum Bus Punch", {kAttack, kMix}},
        {"General", "Default", {}},
        {"General", "Acoustic Guitar Soften", {kAttack}},
        {"General", "Bass Pluck", {kAttack, kScope, kScopeFreq, kScopeQ, kScopeLink}},
        {"General", "Percussion Snap", {kAttack, kAttackTime, kSustain}},
    };
    const std::vector<FactoryPreset> presets = factoryPresets();
    // Stops the test on a length mismatch, because the loop below uses one index for both tables.
    ASSERT_EQ(presets.size(), std::size(rows));
    for (std::size_t i = 0; i < presets.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_STREQ(presets[i].category, rows[i].category);
        EXPECT_STREQ(presets[i].name, rows[i].name);
        EXPECT_EQ(presets[i].sinceVersion, 1);
        EXPECT_EQ(changedIds(presets[i].settings), rows[i].changed);
        EXPECT_FALSE(presets[i].settings.bypass);
    }
}

TEST(FactoryPresets, ValuesAsTheUserSeesThem)
{
    const std::vector<FactoryPreset> presets = factoryPresets();
    const ShaperSettings& kick = presets[0].settings;
    EXPECT_DOUBLE_EQ(kick.attack, 0.6);
    EXPECT_DOUBLE_EQ(kick.attackTime, 5.0);
    EXPECT_EQ(kick.detectFilter, 2);
    EXPECT_DOUBLE_EQ(kick.detectFreq, 150.0);
    EXPECT_DOUBLE_EQ(kick.detectQ, 0.71);
    EXPECT_EQ(kick.scope, 1);
    EXPECT_DOUBLE_EQ(kick.scopeFreq, 3800.0);
    // This equals the default, which is why kScopeQ is missing from the Kick Click row above.
    EXPECT_DOUBLE_EQ(kick.scopeQ, 1.0);
    EXPECT_FALSE(kick.scopeLink);
    EXPECT_DOUBLE_EQ(presets[4].settings.threshold, -30.0);
    EXPECT_DOUBLE_EQ(presets[8].settings.mix, 0.6);
    EXPECT_DOUBLE_EQ(presets[12].settings.sustain, -0.2);
}

TEST(FactoryPresets, EachCallBuildsAnIndependentTable)
{
    std::vector<FactoryPreset> first = factoryPresets();
    const std::vector<FactoryPreset> second = factoryPresets();
    // The second table exists before this write and the third is built after it, so both shared
    // storage and a modified master table would show.
    first[0].settings.attack = -1.0;
    EXPECT_DOUBLE_EQ(second[0].settings.attack, 0.6);
    EXPECT_DOUBLE_EQ(factoryPresets()[0].settings.attack, 0.6);
}

} // namespace
} // namespace VarnossQZ

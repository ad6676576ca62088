#include "core/param_ids.h"
#include "core/settings_conversion.h"
#include "core/shaper_settings.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <set>

using namespace VarnossQZ;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::array<float, kAutomatableParamCount> defaultStore()
{
    std::array<float, kAutomatableParamCount> store{};
    forEachParamId([&](ParamId id) { store[paramSlot(id)] = static_cast<float>(defaultNormalized(id)); });
    return store;
}

} // namespace

TEST(ParamSlot, MapsEveryAutomatableIdToItsOwnSlot)
{
    std::set<int> slots;
    forEachParamId([&](ParamId id) {
        const int slot = paramSlot(id);
        EXPECT_GE(slot, 0) << id;
        EXPECT_LT(slot, kAutomatableParamCount) << id;
        slots.insert(slot);
    });
    EXPECT_EQ(slots.size(), 46u);

    struct Case { std::uint32_t id; int slot; };
    for (Case c : {Case{1, 0}, {100, 1}, {110, 11}, {300, 12}, {306, 18}, {1000, 19}, {1005, 24},
                   {2000, 25}, {2003, 28}, {2024, 29}, {2075, 40}, {1100, 41}, {1104, 45},
                   {0, -1}, {2, -1}, {111, -1}, {900, -1}, {901, -1}, {902, -1}, {2004, -1},
                   {2023, -1}, {2095, -1}, {2096, -1}, {0xFFFFFFFFu, -1}})
        EXPECT_EQ(paramSlot(c.id), c.slot) << c.id;
}

TEST(SettingsConversion, DefaultRecordGivesTheTableDefaults)
{
    const ShaperSettings s;
    struct Case { std::uint32_t id; double normalized; };
    for (Case c : {Case{100, 0.5}, {101, 0.5}, {102, 0.588592}, {103, 0.5}, {104, 0.0}, {105, 0.0},
                   {106, 1.0}, {107, 1.0}, {108, 0.5}, {109, 0.5}, {110, 1.0}, {300, 0.0},
                   {301, 0.566323}, {302, 0.231378}, {303, 0.0}, {304, 0.767010}, {305, 0.231378},
                   {306, 1.0}, {1, 0.0}, {1000, 0.0}, {1001, 0.5}, {1002, 0.0}, {1003, 0.333333},
                   {1004, 0.666667}, {1005, 0.867353}, {1100, 0.0}, {1101, 0.5}, {1102, 0.5},
                   {1103, 0.5}, {1104, 0.5}})
        EXPECT_NEAR(normalizedFromSettings(c.id, s), c.normalized, 5e-7) << c.id;
    for (int b = 0; b < kBandCount; ++b) {
        EXPECT_EQ(normalizedFromSettings(bandParamId(b, 0), s), 0.5);
        EXPECT_EQ(normalizedFromSettings(bandParamId(b, 1), s), 0.5);
        EXPECT_NEAR(normalizedFromSettings(bandParamId(b, 2), s), 0.588592, 5e-7);
        EXPECT_NEAR(normalizedFromSettings(bandParamId(b, 3), s), 0.5, 1e-12);
    }
    // The exact ones.
    for (std::uint32_t id : {100u, 104u, 107u, 109u, 110u, 1001u, 1104u, 108u})
        EXPECT_EQ(normalizedFromSettings(id, s), defaultNormalized(id)) << id;
    EXPECT_EQ(defaultNormalized(kAttack), 0.5);
    EXPECT_EQ(defaultNormalized(kThreshold), 0.0);
    EXPECT_EQ(defaultNormalized(kMix), 1.0);
    EXPECT_EQ(defaultNormalized(kCeiling), 1.0);
    EXPECT_EQ(defaultNormalized(kClip), 0.5);
    for (std::uint32_t id : {0u, 900u, 901u, 902u, 2004u, 2095u, 5000u})
        EXPECT_EQ(defaultNormalized(id), 0.0) << id;
}

TEST(SettingsConversion, DefaultStoreGivesBackTheDefaultRecord)
{
    const ShaperSettings s = settingsFromNormalized(defaultStore());
    const ShaperSettings d;
    EXPECT_NEAR(s.attackTime, 10.0, 1e-5);
    EXPECT_NEAR(s.sustainTime, 200.0, 1e-4);
    EXPECT_NEAR(s.detectFreq, 1000.0, 1e-3);
    EXPECT_NEAR(s.detectQ, 1.0, 1e-6);
    EXPECT_NEAR(s.scopeFreq, 4000.0, 1e-2);
    EXPECT_NEAR(s.crossover1, 200.0, 1e-3);
    EXPECT_NEAR(s.crossover2, 2000.0, 1e-2);
    EXPECT_NEAR(s.crossover3, 8000.0, 1e-2);
    EXPECT_EQ(s.attack, 0.0);
    EXPECT_EQ(s.sustain, 0.0);
    EXPECT_EQ(s.threshold, -80.0);
    EXPECT_EQ(s.lookahead, 0.0);
    EXPECT_EQ(s.mix, 1.0);
    EXPECT_EQ(s.output, 0.0);
    EXPECT_EQ(s.ceiling, 0.0);
    EXPECT_EQ(s.clip, d.clip);
    EXPECT_EQ(s.mbBands, 3);
    EXPECT_EQ(s.quality, 1);
    EXPECT_EQ(s.detectFilter, 0);
    EXPECT_EQ(s.scope, 0);
    EXPECT_EQ(s.mbPhase, 0);
    EXPECT_TRUE(s.stereoLink);
    EXPECT_TRUE(s.scopeLink);
    EXPECT_FALSE(s.bypass);
    EXPECT_FALSE(s.multiband);
    EXPECT_FALSE(s.spectral);
    for (const BandSettings& band : s.bands) {
        EXPECT_EQ(band.attack, 0.0);
        EXPECT_NEAR(band.attackTime, 10.0, 1e-5);
        EXPECT_NEAR(band.sustainTime, 200.0, 1e-4);
    }
}

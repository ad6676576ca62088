/*
 * Checks the conversion between the engine's settings record and the flat store of normalized
 * floats, in both directions. Parameter ids lead to store slots, and each slot's value is mapped
 * through that parameter's range, list or switch rule. The tests cover the slot layout, defaults,
 * round trips and the clamping of bad input on either side. Switches and list choices must survive
 * exactly, while continuous values only have to match within the precision a float store allows.
 */
#include "core/param_ids.h"
#include "core/settings_conversion.h"
#include "engine/shaper_settings.h"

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
    // Narrowing to float rounds most logarithmic defaults, which is why tests reading this store
    // back need tolerances for times, frequencies and Q.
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
    // The set drops duplicates, so 46 distinct slots means that no two ids share one.
    EXPECT_EQ(slots.size(), 46u);

    struct Case { std::uint32_t id; int slot; };
    // The band rows fit id 2000 + 24 * band + field and slot 25 + 4 * band + field. For example,
    // 2075 is band 3, field 3, giving slot 25 + 12 + 3 = 40. Ids in the gaps between bands, or
    // past the last band such as 2096, must give -1 and not a neighbour's slot.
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
    // The expected values are written to six decimals, so the tolerance is half a unit in the last
    // one. Attack time runs logarithmically over 1..50, so its default of 10 gives ln(10) / ln(50)
    // = 0.588592.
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
        // 200 is the geometric middle of 20..2000, so the result is 0.5 apart from rounding in the
        // logarithms.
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
    // Ids without a default answer 0.0 instead of failing.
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
    // The tolerance grows with the value because a rounding step in the normalized float shifts a
    // logarithmic field in proportion to its size.
    EXPECT_NEAR(s.scopeFreq, 4000.0, 1e-2);
    EXPECT_NEAR(s.crossover1, 200.0, 1e-3);
    EXPECT_NEAR(s.crossover2, 2000.0, 1e-2);
    EXPECT_NEAR(s.crossover3, 8000.0, 1e-2);
    // No tolerance from here on: these defaults normalize to 0, 0.5 or 1, which a float holds
    // exactly.
    EXPECT_EQ(s.attack, 0.0);
    EXPECT_EQ(s.sustain, 0.0);
    EXPECT_EQ(s.threshold, -80.0);
    EXPECT_EQ(s.lookahead, 0.0);
    EXPECT_EQ(s.mix, 1.0);
    EXPECT_EQ(s.output, 0.0);
    EXPECT_EQ(s.ceiling, 0.0);
    EXPECT_EQ(s.clip, d.clip);
    // This field holds the number of bands, not the list index: 0.5 picks index 1 of the choices
    // 2, 3 and 4.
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

TEST(SettingsConversion, IndicesAndSwitchesSurviveTheWayThereAndBack)
{
    auto storeOf = [](const ShaperSettings& s) {
        std::array<float, kAutomatableParamCount> store{};
        forEachParamId([&](ParamId id) { store[paramSlot(id)] = static_cast<float>(normalizedFromSettings(id, s)); });
        return store;
    };
    // Four variants are enough for every list field to take each of its values and every switch to
    // be both on and off. Scope runs backwards against the detection filter, so mixing up those
    // two fields shows.
    for (int variant = 0; variant < 4; ++variant) {
        ShaperSettings s;
        s.detectFilter = variant;
        s.scope = 3 - variant;
        s.clip = variant % 3;
        s.quality = (variant + 1) % 3;
        s.mbPhase = variant % 2;
        // Gives 2, 3, 4, 2, staying inside the permitted band counts.
        s.mbBands = 2 + variant % 3;
        s.bypass = variant & 1;
        s.stereoLink = variant & 2;
        s.scopeLink = !(variant & 1);
        s.multiband = variant >= 2;
        s.spectral = variant == 1;
        // Exact equality is expected because index / (count - 1) lands well inside its own step
        // even after float rounding: 1/3 of a four-entry list times 4 is about 1.33, which is
        // index 1 again.
        const ShaperSettings back = settingsFromNormalized(storeOf(s));
        EXPECT_EQ(back.detectFilter, s.detectFilter);
        EXPECT_EQ(back.scope, s.scope);
        EXPECT_EQ(back.clip, s.clip);
        EXPECT_EQ(back.quality, s.quality);
        EXPECT_EQ(back.mbPhase, s.mbPhase);
        EXPECT_EQ(back.mbBands, s.mbBands);
        EXPECT_EQ(back.bypass, s.bypass);
        EXPECT_EQ(back.stereoLink, s.stereoLink);
        EXPECT_EQ(back.scopeLink, s.scopeLink);
        EXPECT_EQ(back.multiband, s.multiband);
        EXPECT_EQ(back.spectral, s.spectral);
    }
}

TEST(SettingsConversion, ContinuousValuesRoundTripWithinFloatPrecision)
{
    ShaperSettings s;
    // The record keeps attack and sustain as -1..1, while the host shows the same parameters as
    // percentages, so -0.37 here is -37 on screen.
    s.attack = -0.37;
    s.sustain = 0.81;
    s.attackTime = 3.3;
    s.sustainTime = 1234.0;
    s.threshold = -31.5;
    s.lookahead = 2.5;
    s.mix = 0.42;
    s.output = -7.5;
    s.ceiling = -3.0;
    s.detectFreq = 150.0;
    s.detectQ = 4.0;
    s.scopeFreq = 12000.0;
    s.scopeQ = 0.7;
    s.crossover1 = 90.0;
    s.crossover2 = 900.0;
    s.crossover3 = 9000.0;
    // Field order is attack, sustain, attack time, sustain time. Only one band is changed, so a
    // write to the wrong band shows up.
    s.bands[2] = {0.5, -0.25, 40.0, 30.0};
    s.transient = 12.0;
    s.tonal = -18.0;
    s.sensitivity = 6.0;
    std::array<float, kAutomatableParamCount> store{};
    forEachParamId([&](ParamId id) { store[paramSlot(id)] = static_cast<float>(normalizedFromSettings(id, s)); });
    const ShaperSettings b = settingsFromNormalized(store);
    // Allows 4e-6 of the value, but never less than 4e-6: for 1234 ms that is about 0.005.
    // Logarithmic fields need this scaling, while the linear ones below use fixed tolerances.
    auto rel = [](double expected) { return 1e-6 * std::max(1.0, std::abs(expected)) * 4; };
    EXPECT_NEAR(b.attack, s.attack, 1e-6);
    EXPECT_NEAR(b.sustain, s.sustain, 1e-6);
    EXPECT_NEAR(b.attackTime, s.attackTime, rel(s.attackTime));
    EXPECT_NEAR(b.sustainTime, s.sustainTime, rel(s.sustainTime));
    EXPECT_NEAR(b.threshold, s.threshold, 1e-4);
    EXPECT_NEAR(b.lookahead, s.lookahead, 1e-6);
    EXPECT_NEAR(b.mix, s.mix, 1e-7);
    EXPECT_NEAR(b.output, s.output, 1e-5);
    EXPECT_NEAR(b.ceiling, s.ceiling, 1e-5);
    EXPECT_NEAR(b.detectFreq, s.detectFreq, rel(s.detectFreq));
    EXPECT_NEAR(b.detectQ, s.detectQ, rel(s.detectQ));
    EXPECT_NEAR(b.scopeFreq, s.scopeFreq, rel(s.scopeFreq));
    EXPECT_NEAR(b.scopeQ, s.scopeQ, rel(s.scopeQ));
    EXPECT_NEAR(b.crossover1, s.crossover1, rel(s.crossover1));
    EXPECT_NEAR(b.crossover2, s.crossover2, rel(s.crossover2));
    EXPECT_NEAR(b.crossover3, s.crossover3, rel(s.crossover3));
    EXPECT_NEAR(b.bands[2].attack, 0.5, 1e-6);
    EXPECT_NEAR(b.bands[2].sustain, -0.25, 1e-6);
    EXPECT_NEAR(b.bands[2].attackTime, 40.0, rel(40.0));
    EXPECT_NEAR(b.bands[2].sustainTime, 30.0, rel(30.0));
    EXPECT_NEAR(b.bands[1].attackTime, 10.0, rel(10.0)); // untouched bands keep their defaults
    EXPECT_NEAR(b.transient, 12.0, 1e-5);
    EXPECT_NEAR(b.tonal, -18.0, 1e-5);
    EXPECT_NEAR(b.sensitivity, 6.0, 1e-5);
}

TEST(SettingsConversion, OutOfRangeAndNaNFieldsAreClamped)
{
    ShaperSettings s;
    s.mix = 1.5;
    s.attack = -2.0;
    s.detectFreq = 10.0;
    // Held to 4 bands, the last of three choices, so the normalized result is 1.0.
    s.mbBands = 7;
    s.clip = -4;
    s.quality = 99;
    // The extreme integers must be limited before any arithmetic on them, since subtracting from
    // the minimum or adding to the maximum would overflow.
    s.detectFilter = std::numeric_limits<std::int32_t>::min();
    s.scope = std::numeric_limits<std::int32_t>::max();
    // NaN takes the lower end of the range, while the infinities go to the end matching their
    // sign.
    s.sustainTime = kNaN;
    s.threshold = std::numeric_limits<double>::infinity();
    s.bands[3].attackTime = -std::numeric_limits<double>::infinity();
    s.mbPhase = 5;
    EXPECT_EQ(normalizedFromSettings(kMix, s), 1.0);
    EXPECT_EQ(normalizedFromSettings(kAttack, s), 0.0);
    EXPECT_EQ(normalizedFromSettings(kDetectFreq, s), 0.0);
    EXPECT_EQ(normalizedFromSettings(kMbBands, s), 1.0);
    EXPECT_EQ(normalizedFromSettings(kClip, s), 0.0);
    EXPECT_EQ(normalizedFromSettings(kSpectralQuality, s), 1.0);
    EXPECT_EQ(normalizedFromSettings(kDetectFilter, s), 0.0);
    EXPECT_EQ(normalizedFromSettings(kScope, s), 1.0);
    EXPECT_EQ(normalizedFromSettings(kSustainTime, s), 0.0);
    EXPECT_EQ(normalizedFromSettings(kThreshold, s), 1.0);
    EXPECT_EQ(normalizedFromSettings(bandParamId(3, kBandAttackTime), s), 0.0);
    EXPECT_EQ(normalizedFromSettings(kMbPhase, s), 1.0);
    for (std::uint32_t id : {902u, 900u, 2004u, 2095u, 7u})
        EXPECT_EQ(normalizedFromSettings(id, s), 0.0) << id;
}

TEST(SettingsConversion, StoreValuesAreClampedAndSwitchesCompareTheFloat)
{
    std::array<float, kAutomatableParamCount> store{};
    // A store full of NaN must still give a usable record: ranges fall to their lower ends, lists
    // to their first choice, and the switches checked here read as off.
    store.fill(std::numeric_limits<float>::quiet_NaN());
    ShaperSettings s = settingsFromNormalized(store);
    EXPECT_EQ(s.attack, -1.0);
    EXPECT_EQ(s.attackTime, 1.0);
    EXPECT_EQ(s.sustainTime, 20.0);
    EXPECT_EQ(s.detectFreq, 20.0);
    EXPECT_EQ(s.detectQ, 0.5);
    EXPECT_EQ(s.mbBands, 2);
    EXPECT_FALSE(s.bypass);
    EXPECT_FALSE(s.stereoLink);

    store.fill(7.0f);
    s = settingsFromNormalized(store);
    EXPECT_EQ(s.attack, 1.0);
    // The upper ends of the logarithmic fields get a tiny tolerance for rounding in the curve,
    // whereas the lower ends above are matched exactly.
    EXPECT_NEAR(s.attackTime, 50.0, 1e-12);
    EXPECT_NEAR(s.detectFreq, 20000.0, 1e-9);
    EXPECT_EQ(s.mix, 1.0);
    EXPECT_EQ(s.clip, 2);
    EXPECT_EQ(s.detectFilter, 3);
    EXPECT_EQ(s.mbBands, 4);
    EXPECT_TRUE(s.bypass);

    store = defaultStore();
    struct Case { float n; int bands; };
    // Three choices split the range at 1/3 and 2/3: 0.3333 * 3 = 0.9999 stays at index 0, two
    // bands, while 0.3334 * 3 = 1.0002 reaches index 1, three bands.
    for (Case c : {Case{1.0f, 4}, {0.66f, 3}, {0.67f, 4}, {0.0f, 2}, {0.3333f, 2}, {0.3334f, 3}}) {
        store[paramSlot(kMbBands)] = c.n;
        EXPECT_EQ(settingsFromNormalized(store).mbBands, c.bands) << c.n;
    }
    // 0.5 is exact in a float and counts as on.
    store[paramSlot(kBypass)] = 0.5f;
    EXPECT_TRUE(settingsFromNormalized(store).bypass);
    // The closest float below 0.5 must already be off, so the stored value may not be rounded
    // before the comparison.
    store[paramSlot(kBypass)] = std::nextafter(0.5f, 0.0f);
    EXPECT_FALSE(settingsFromNormalized(store).bypass);
}

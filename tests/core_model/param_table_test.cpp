/*
 * Checks the parameter table, the id predicates and the value curves against numbers written out
 * by hand. The expected rows are compared with the table first, and the later tests then walk that
 * table, so a new parameter is covered by them as soon as it is registered. Defaults and the
 * canonical id order are checked against the table as well, because they come from separate
 * functions that must stay in step with it. NaN, infinities and values just beyond the limits are
 * used throughout, as hosts can send any double.
 */
#include "core/param_ids.h"
#include "core/param_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace VarnossQZ;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One expected parameter, kept apart from ParamSpec so that a mistake in the table cannot repeat
// itself here.
struct Row {
    std::uint32_t id;
    const char* title;
    ParamKind kind;
    const char* units;
    double min, max, defaultPlain, defaultNormalized;
    int precision;
    int flags;
    // Zero for a continuous range, otherwise one less than the number of choices: a switch has 1
    // and a list of three entries has 2.
    int stepCount;
    std::vector<std::string> entries;
};

// Short names keep each row of the list on one line.
constexpr auto R = ParamKind::Range;
constexpr auto L = ParamKind::List;
constexpr auto S = ParamKind::Switch;

// The product's parameter list, row by row, in the order the host enumerates it.
std::vector<Row> expectedRows()
{
    // The normalized defaults are rounded to six decimals. On logarithmic ranges they come from a
    // ratio of logarithms: 10 ms between 1 and 50 is ln 10 / ln 50 = 0.588592, and 200 ms between
    // 20 and 2000 is exactly the middle.
    std::vector<Row> rows = {
        {100, "Attack", R, "%", -100, 100, 0, 0.5, 0, 1, 0, {}},
        {101, "Sustain", R, "%", -100, 100, 0, 0.5, 0, 1, 0, {}},
        {102, "Attack Time", R, "ms", 1, 50, 10, 0.588592, 1, 1, 0, {}},
        {103, "Sustain Time", R, "ms", 20, 2000, 200, 0.5, 0, 1, 0, {}},
        {104, "Threshold", R, "dB", -80, 0, -80, 0, 1, 1, 0, {}},
        {105, "Lookahead", R, "ms", 0, 5, 0, 0, 2, 1, 0, {}},
        {106, "Stereo Link", S, "", 0, 1, 1, 1, 0, 1, 1, {}},
        {107, "Mix", R, "%", 0, 100, 100, 1, 0, 1, 0, {}},
        {108, "Output", R, "dB", -24, 24, 0, 0.5, 1, 1, 0, {}},
        {109, "Clip", L, "", 0, 2, 1, 0.5, 0, 9, 2, {"Off", "Soft", "Hard"}},
        {110, "Ceiling", R, "dB", -24, 0, 0, 1, 1, 1, 0, {}},
        {300, "Detect Filter", L, "", 0, 3, 0, 0, 0, 9, 3, {"Off", "HP", "LP", "BP"}},
        {301, "Detect Freq", R, "Hz", 20, 20000, 1000, 0.566323, 0, 1, 0, {}},
        {302, "Detect Q", R, "", 0.5, 10, 1, 0.231378, 2, 1, 0, {}},
        {303, "Scope", L, "", 0, 3, 0, 0, 0, 9, 3, {"Full", "Band", "High", "Low"}},
        {304, "Scope Freq", R, "Hz", 20, 20000, 4000, 0.767010, 0, 1, 0, {}},
        {305, "Scope Q", R, "", 0.5, 10, 1, 0.231378, 2, 1, 0, {}},
        {306, "Scope Link", S, "", 0, 1, 1, 1, 0, 1, 1, {}},
        {1, "Bypass", S, "", 0, 1, 0, 0, 0, 0x10001, 1, {}},
        {900, "Attack Gain", R, "dB", -24, 24, 0, 0.5, 1, 2, 0, {}},
        {901, "Sustain Gain", R, "dB", -24, 24, 0, 0.5, 1, 2, 0, {}},
        {902, "Clip Reduction", R, "dB", 0, 24, 0, 0, 1, 2, 0, {}},
        {1000, "Multiband", S, "", 0, 1, 0, 0, 0, 1, 1, {}},
        {1001, "MB Bands", L, "", 0, 2, 1, 0.5, 0, 9, 2, {"2", "3", "4"}},
        {1002, "MB Phase", L, "", 0, 1, 0, 0, 0, 9, 1, {"Minimum", "Linear"}},
        {1003, "MB Crossover 1", R, "Hz", 20, 20000, 200, 0.333333, 0, 1, 0, {}},
        {1004, "MB Crossover 2", R, "Hz", 20, 20000, 2000, 0.666667, 0, 1, 0, {}},
        {1005, "MB Crossover 3", R, "Hz", 20, 20000, 8000, 0.867353, 0, 1, 0, {}},
    };
    static const char* const bandTitles[4][4] = {
        {"Band 1 Attack", "Band 1 Sustain", "Band 1 Attack Time", "Band 1 Sustain Time"},
        {"Band 2 Attack", "Band 2 Sustain", "Band 2 Attack Time", "Band 2 Sustain Time"},
        {"Band 3 Attack", "Band 3 Sustain", "Band 3 Attack Time", "Band 3 Sustain Time"},
        {"Band 4 Attack", "Band 4 Sustain", "Band 4 Attack Time", "Band 4 Sustain Time"},
    };
    for (std::uint32_t b = 0; b < 4; ++b) {
        // Bands start 24 ids apart, at 2000, 2024, 2048 and 2072, and use only the first four ids
        // of each stretch.
        const std::uint32_t base = 2000 + 24 * b;
        rows.push_back({base + 0, bandTitles[b][0], R, "%", -100, 100, 0, 0.5, 0, 1, 0, {}});
        rows.push_back({base + 1, bandTitles[b][1], R, "%", -100, 100, 0, 0.5, 0, 1, 0, {}});
        rows.push_back({base + 2, bandTitles[b][2], R, "ms", 1, 50, 10, 0.588592, 1, 1, 0, {}});
        rows.push_back({base + 3, bandTitles[b][3], R, "ms", 20, 2000, 200, 0.5, 0, 1, 0, {}});
    }
    // The spectral rows follow the bands although their ids are smaller: the list is in
    // registration order, not sorted by id.
    rows.push_back({1100, "Spectral", S, "", 0, 1, 0, 0, 0, 1, 1, {}});
    rows.push_back({1101, "Spectral Transient", R, "dB", -24, 24, 0, 0.5, 1, 1, 0, {}});
    rows.push_back({1102, "Spectral Tonal", R, "dB", -24, 24, 0, 0.5, 1, 1, 0, {}});
    rows.push_back({1103, "Spectral Sensitivity", R, "dB", -12, 12, 0, 0.5, 1, 1, 0, {}});
    rows.push_back({1104, "Spectral Quality", L, "", 0, 2, 1, 0.5, 0, 9, 2, {"Fast", "Normal", "High"}});
    return rows;
}

} // namespace

TEST(ParameterTable, MatchesTheProductListRowByRow)
{
    const auto rows = expectedRows();
    const auto table = parameterTable();
    // 28 single rows, 16 band rows and 5 spectral rows. Both sizes are asserted before the loop
    // because it indexes the two lists with the same counter.
    ASSERT_EQ(table.size(), 49u);
    ASSERT_EQ(rows.size(), 49u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        const ParamSpec& p = table[i];
        SCOPED_TRACE(r.title);
        EXPECT_EQ(p.id, r.id);
        EXPECT_EQ(p.title, r.title);
        EXPECT_EQ(p.kind, r.kind);
        EXPECT_EQ(p.units, r.units);
        EXPECT_EQ(p.minPlain, r.min);
        EXPECT_EQ(p.maxPlain, r.max);
        EXPECT_EQ(p.defaultPlain, r.defaultPlain);
        // Half a unit in the sixth decimal, the most that rounding in the expected list can be
        // off.
        EXPECT_NEAR(p.defaultNormalized, r.defaultNormalized, 5e-7);
        EXPECT_EQ(p.flags, r.flags);
        EXPECT_EQ(p.stepCount, r.stepCount);
        EXPECT_EQ(p.entries, r.entries);
        // Precision and curve are checked for ranges only; switches and lists have no expected
        // curve here.
        if (r.kind == ParamKind::Range) {
            EXPECT_EQ(p.precision, r.precision);
            ASSERT_NE(p.curve.toPlain, nullptr);
            ASSERT_NE(p.curve.toNormalized, nullptr);
            // Exact equality on purpose: the stored default must be the very double the curve
            // produces, so converting the default value again cannot look like a change.
            EXPECT_EQ(p.curve.toNormalized(r.defaultPlain), p.defaultNormalized);
        }
        // Compares addresses, so the lookup has to return the table's own entry and not an equal
        // copy.
        EXPECT_EQ(findParamSpec(r.id), &p);
    }
}

TEST(ParameterTable, DefaultsAgreeWithTheSettingsRecord)
{
    for (const ParamSpec& p : parameterTable()) {
        // Read-only ids answer 0 here even where the table says otherwise: Attack Gain has 0.5 in
        // its row.
        if (isReadOnlyParamId(p.id))
            EXPECT_EQ(defaultNormalized(p.id), 0.0) << p.id;
        else
            EXPECT_NEAR(defaultNormalized(p.id), p.defaultNormalized, 1e-12) << p.id;
    }
}

TEST(ParameterIds, CanonicalOrderIsRegistrationOrderWithoutReadOnlyIds)
{
    std::vector<std::uint32_t> registered;
    // Whoever reorders the table has to reorder the canonical sequence with it, since both lists
    // must match element by element.
    for (const ParamSpec& p : parameterTable())
        if (!isReadOnlyParamId(p.id))
            registered.push_back(p.id);
    std::vector<std::uint32_t> canonical;
    forEachParamId([&](ParamId id) { canonical.push_back(id); });
    EXPECT_EQ(canonical, registered);
    // 49 registered parameters less the three read-only ones.
    ASSERT_EQ(canonical.size(), 46u);
    EXPECT_EQ(canonical.front(), 100u);
    // Bypass comes after the 11 ids from 100 and the 7 from 300, so its index is 18 although its
    // id is the smallest.
    EXPECT_EQ(canonical[18], 1u);
    EXPECT_EQ(canonical.back(), 1104u);
}

TEST(ParameterIds, Predicates)
{
    struct Case { std::uint32_t id; bool known, multiband, spectral, registered; };
    // The ids sit on both sides of every group's edges. Read-only gains such as 900 are registered
    // but not known. 2004 and 2023 lie in the unused part of the first band's 24 ids, 2095 is the
    // last id of the fourth band's stretch, and 2096 is the first beyond it.
    for (Case c : {Case{1, true, false, false, true}, {0, false, false, false, false},
                   {100, true, false, false, true}, {110, true, false, false, true},
                   {111, false, false, false, false}, {299, false, false, false, false},
                   {306, true, false, false, true}, {307, false, false, false, false},
                   {900, false, false, false, true}, {901, false, false, false, true},
                   {902, false, false, false, true}, {903, false, false, false, false},
                   {999, false, false, false, false}, {1000, true, true, false, true},
                   {1005, true, true, false, true}, {1006, false, false, false, false},
                   {1099, false, false, false, false}, {1100, true, false, true, true},
                   {1104, true, false, true, true}, {1105, false, false, false, false},
                   {1999, false, false, false, false}, {2000, true, true, false, true},
                   {2003, true, true, false, true}, {2004, false, false, false, false},
                   {2023, false, false, false, false}, {2024, true, true, false, true},
                   {2072, true, true, false, true}, {2075, true, true, false, true},
                   {2076, false, false, false, false}, {2095, false, false, false, false},
                   {2096, false, false, false, false}, {0xFFFFFFFFu, false, false, false, false}}) {
        EXPECT_EQ(isKnownParamId(c.id), c.known) << c.id;
        EXPECT_EQ(isMultibandParamId(c.id), c.multiband) << c.id;
        EXPECT_EQ(isSpectralParamId(c.id), c.spectral) << c.id;
        EXPECT_EQ(isRegisteredParamId(c.id), c.registered) << c.id;
        // An id has a spec exactly when it is registered, so the lookup and the predicate cannot
        // drift apart.
        EXPECT_EQ(findParamSpec(c.id) != nullptr, c.registered) << c.id;
    }
    EXPECT_EQ(bandParamId(0, 0), 2000u);
    EXPECT_EQ(bandParamId(3, 3), 2075u);
    // The third band starts at 2000 + 2 * 24 = 2048, and its attack time is the entry at offset 2.
    EXPECT_EQ(bandParamId(2, kBandAttackTime), 2050u);
    EXPECT_EQ(findParamSpec(2075)->title, "Band 4 Sustain Time");
}

TEST(ValueRules, ClampAndChoices)
{
    // NaN compares false with everything, so a plain pair of limit checks could let it through; it
    // has to end at 0.
    EXPECT_EQ(clampNormalized(kNaN), 0.0);
    EXPECT_EQ(clampNormalized(-kInf), 0.0);
    EXPECT_EQ(clampNormalized(kInf), 1.0);
    EXPECT_EQ(clampNormalized(-0.2), 0.0);
    EXPECT_EQ(clampNormalized(1.5), 1.0);
    EXPECT_EQ(clampNormalized(0.25), 0.25);

    struct Case { double n; int count; int index; };
    // The range is cut into equal parts: 0.66 * 3 = 1.98 gives index 1 and 0.67 * 3 = 2.01 gives
    // 2. At 1.0 the product equals the count, so the result is held at the last index. The float
    // case shows that index 2 of 4 survives being stored in single precision.
    for (Case c : {Case{0.66, 3, 1}, {0.67, 3, 2}, {1.0, 3, 2}, {0.0, 3, 0}, {kNaN, 3, 0},
                   {-1.0, 4, 0}, {2.0, 4, 3}, {0.2499, 4, 0}, {0.25, 4, 1}, {0.5, 2, 1},
                   {0.4999, 2, 0}, {1.0, 2, 1}, {static_cast<float>(2.0 / 3.0), 4, 2}})
        EXPECT_EQ(choiceIndex(c.n, c.count), c.index) << c.n << " of " << c.count;

    // Three choices starting at two bands, so the steps fall at one third and two thirds.
    EXPECT_EQ(mbBandCount(0.0), 2);
    EXPECT_EQ(mbBandCount(0.5), 3);
    EXPECT_EQ(mbBandCount(0.66), 3);
    EXPECT_EQ(mbBandCount(0.67), 4);
    EXPECT_EQ(mbBandCount(1.0), 4);
    EXPECT_EQ(mbBandCount(kNaN), 2);

    // The middle itself counts as on.
    EXPECT_TRUE(isSwitchOn(0.5));
    EXPECT_TRUE(isSwitchOn(1.0));
    EXPECT_FALSE(isSwitchOn(0.49999));
    EXPECT_FALSE(isSwitchOn(kNaN));

    // The index is divided by count - 1, so 1 of 3 gives 0.5 and 2 of 4 gives two thirds. Indices
    // outside the list are held at the ends, and a single choice gives 0 without dividing by zero.
    EXPECT_EQ(indexToNormalized(1, 3), 0.5);
    EXPECT_EQ(indexToNormalized(2, 4), 2.0 / 3.0);
    EXPECT_EQ(indexToNormalized(7, 2), 1.0);
    EXPECT_EQ(indexToNormalized(-3, 4), 0.0);
    EXPECT_EQ(indexToNormalized(5, 1), 0.0);
}

TEST(Curves, ClampBeforeMapping)
{
    for (const ParamSpec& p : parameterTable()) {
        if (p.kind != ParamKind::Range)
            continue;
        SCOPED_TRACE(p.title);
        // Beyond the top the limit is returned exactly, while at 1.0 the curve is still computed
        // and may be off by rounding, hence the tolerance in the next check. Its absolute part
        // serves ranges whose maximum is 0, such as Threshold.
        EXPECT_EQ(p.curve.toPlain(1.5), p.maxPlain);
        EXPECT_NEAR(p.curve.toPlain(1.0), p.maxPlain, 1e-9 * std::abs(p.maxPlain) + 1e-12);
        EXPECT_EQ(p.curve.toPlain(-0.2), p.minPlain);
        EXPECT_EQ(p.curve.toPlain(kNaN), p.minPlain);
        EXPECT_EQ(p.curve.toPlain(0.0), p.minPlain);
        // The logarithmic curves multiply by a rounded reciprocal: the top may be an ulp short.
        EXPECT_DOUBLE_EQ(p.curve.toNormalized(p.maxPlain + 1000.0), 1.0);
        EXPECT_DOUBLE_EQ(p.curve.toNormalized(kInf), 1.0);
        // However far a value lies above the range, it must give the same result as the maximum
        // itself.
        EXPECT_EQ(p.curve.toNormalized(p.maxPlain + 1000.0), p.curve.toNormalized(p.maxPlain));
        EXPECT_EQ(p.curve.toNormalized(kNaN), 0.0);
        EXPECT_EQ(p.curve.toNormalized(-kInf), 0.0);
        EXPECT_EQ(p.curve.toNormalized(p.minPlain - 1000.0), 0.0);
        EXPECT_EQ(p.curve.toNormalized(p.minPlain), 0.0);
    }
}

TEST(Curves, RoundTripAcrossTheRange)
{
    for (const ParamSpec& p : parameterTable()) {
        if (p.kind != ParamKind::Range)
            continue;
        SCOPED_TRACE(p.title);
        for (int i = 0; i <= 100; ++i) {
            const double n = i / 100.0;
            const double plain = p.curve.toPlain(n);
            EXPECT_GE(plain, p.minPlain);
            // The upper limit allows for rounding in the curve; the lower one is strict.
            EXPECT_LE(plain, p.maxPlain * (1 + 1e-12) + 1e-12);
            // Going to plain and back must return the same position, or a value would creep each
            // time it is converted.
            EXPECT_NEAR(p.curve.toNormalized(plain), n, 1e-12);
        }
    }
}

TEST(Curves, KnownPoints)
{
    struct Case { std::uint32_t id; double n; double plain; };
    // Linear ranges first: 0.75 of -100 to 100 is 50. On a logarithmic range the middle is the
    // geometric mean, sqrt(1 * 50) for the attack time, and a third of the way from 20 to 20000 Hz
    // is one decade, 200 Hz.
    for (Case c : {Case{100, 0.0, -100}, {100, 0.75, 50}, {102, 0.5, std::sqrt(50.0)}, {103, 0.5, 200},
                   {104, 0.5, -40}, {105, 0.2, 1}, {107, 0.3, 30}, {108, 0.25, -12}, {110, 0.5, -12},
                   {301, 1.0 / 3.0, 200}, {301, 2.0 / 3.0, 2000}, {302, 0.5, 0.5 * std::sqrt(20.0)},
                   {902, 0.5, 12}, {1103, 0.75, 6}}) {
        const ParamSpec* p = findParamSpec(c.id);
        ASSERT_NE(p, nullptr);
        // The tolerance grows with the value but never drops below 1e-9, so small results are not
        // held to an impossible precision.
        EXPECT_NEAR(p->curve.toPlain(c.n), c.plain, 1e-9 * std::max(1.0, std::abs(c.plain))) << c.id;
    }
}

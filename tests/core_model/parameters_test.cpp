/*
 * Registers the parameter table into a VST3 parameter container and checks what a host would then
 * see: order, flags, defaults, displayed text and typed input. Each test gets a fresh container
 * from the fixture, whose helpers turn a normalized value into display text and typed text back
 * into a normalized value. The expectations come partly from the table itself and partly from
 * literals, so the literals pin the mapping rules while the table comparisons catch drift between
 * rows and registered parameters. Clamping, NaN handling and rejected text are checked for ranges,
 * lists and switches.
 */
#include "core/param_table.h"
#include "core/parameters.h"
#include "sdk/vst3/string_convert.h"

#include <gtest/gtest.h>

#include <limits>

using namespace VarnossQZ;
using Steinberg::Vst::Parameter;
using Steinberg::Vst::ParameterInfo;
using Steinberg::Vst::StringConvert::convert;

namespace {

class Registered : public ::testing::Test {
protected:
    void SetUp() override { registerParameters(container); }

    Parameter& param(std::uint32_t id)
    {
        Parameter* p = container.getParameter(id);
        EXPECT_NE(p, nullptr) << id;
        return *p;
    }

    std::string text(std::uint32_t id, double normalized)
    {
        // Starts as an empty string, so a toString that writes nothing gives empty text rather
        // than stale characters.
        Steinberg::Vst::String128 s{};
        param(id).toString(normalized, s);
        return convert(s);
    }

    std::optional<double> parse(std::uint32_t id, const std::string& input)
    {
        // Kept in a named variable because fromString receives a raw pointer into its buffer.
        const std::u16string wideInput = convert(input);
        // -1.0 lies outside 0..1, so a fromString that reports success without writing a result
        // fails the caller's comparison.
        double value = -1.0;
        if (!param(id).fromString(wideInput.c_str(), value))
            return std::nullopt;
        return value;
    }

    Steinberg::Vst::ParameterContainer container;
};

} // namespace

TEST_F(Registered, HostSeesTheTableInOrder)
{
    const auto table = parameterTable();
    // Stops the test on a mismatch, because the loop below indexes the table and the container
    // with the same counter.
    ASSERT_EQ(container.getParameterCount(), 49);
    for (int i = 0; i < 49; ++i) {
        const ParamSpec& row = table[static_cast<std::size_t>(i)];
        Parameter* p = container.getParameterByIndex(i);
        ASSERT_NE(p, nullptr);
        const ParameterInfo& info = p->getInfo();
        SCOPED_TRACE(row.title);
        EXPECT_EQ(info.id, row.id);
        EXPECT_EQ(convert(info.title), row.title);
        EXPECT_EQ(convert(info.units), row.units);
        EXPECT_EQ(info.shortTitle[0], 0);
        EXPECT_EQ(info.stepCount, row.stepCount);
        EXPECT_EQ(info.flags, row.flags);
        EXPECT_EQ(info.unitId, 0);
        // Compared without tolerance: the default must reach the host as the very double in the
        // table, and the live value must start there too.
        EXPECT_EQ(info.defaultNormalizedValue, row.defaultNormalized);
        EXPECT_EQ(p->getNormalized(), row.defaultNormalized);
        if (row.kind == ParamKind::Range) {
            EXPECT_EQ(p->getPrecision(), row.precision);
        }
        // Rows without entries skip this loop. For a list, every entry must be reachable from its
        // own index: entry 1 of 3 sits at 0.5 and must display as that entry.
        for (std::size_t e = 0; e < row.entries.size(); ++e)
            EXPECT_EQ(text(row.id, indexToNormalized(static_cast<int>(e), static_cast<int>(row.entries.size()))),
                      row.entries[e]);
    }
    // The read-only gains sit at 20..22 and are not automatable.
    for (int i : {19, 20, 21}) {
        const ParameterInfo& info = container.getParameterByIndex(i)->getInfo();
        EXPECT_EQ(info.flags & ParameterInfo::kCanAutomate, 0);
        EXPECT_NE(info.flags & ParameterInfo::kIsReadOnly, 0);
    }
    // Compares the whole flag word, so an additional flag such as read-only would fail here.
    EXPECT_EQ(container.getParameterByIndex(18)->getInfo().flags,
              ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass);
}

TEST_F(Registered, RangeTextRunsThroughTheCurves)
{
    struct Case { std::uint32_t id; double normalized; const char* shown; };
    // Attack is linear over -100..100, so 0.75 gives -100 + 0.75 * 200 = 50. Sustain time is
    // logarithmic, so its midpoint is 200, the geometric mean of 20 and 2000. Normalized input
    // outside 0..1 shows the nearer end, and NaN shows the lower end.
    for (Case c : {Case{kAttack, 0.0, "-100"}, {kAttack, 1.0, "100"}, {kAttack, 0.75, "50"},
                   {kAttackTime, defaultNormalized(kAttackTime), "10.0"}, {kLookahead, 0.5, "2.50"},
                   {kLookahead, 0.0, "0.00"}, {kSustainTime, 0.5, "200"}, {kThreshold, 0.0, "-80.0"},
                   {kDetectFreq, defaultNormalized(kDetectFreq), "1000"}, {kDetectQ, defaultNormalized(kDetectQ), "1.00"},
                   {kMix, 1.0, "100"}, {kCeiling, 1.0, "0.0"}, {kMbCrossover3, 1.0, "20000"},
                   {kClipReduction, 0.5, "12.0"}, {kSpectralSensitivity, 0.0, "-12.0"},
                   {kAttack, 1.5, "100"}, {kAttack, -0.2, "-100"},
                   {kAttack, std::numeric_limits<double>::quiet_NaN(), "-100"},
                   {bandParamId(3, kBandAttackTime), 1.0, "50.0"}})
        EXPECT_EQ(text(c.id, c.normalized), c.shown) << c.id << " at " << c.normalized;

    Parameter& attack = param(kAttack);
    EXPECT_EQ(attack.toPlain(0.25), -50.0);
    EXPECT_EQ(attack.toNormalized(50.0), 0.75);
    EXPECT_EQ(attack.toNormalized(std::numeric_limits<double>::quiet_NaN()), 0.0);
}

TEST_F(Registered, TypedPlainValuesAreClampedAndMapped)
{
    // Logarithmic over 20..20000: ln(200 / 20) / ln(20000 / 20) = 1/3. The next two inputs lie
    // outside that range and land on its ends instead of being refused.
    EXPECT_NEAR(parse(kDetectFreq, "200").value(), 1.0 / 3.0, 1e-12);
    EXPECT_DOUBLE_EQ(parse(kDetectFreq, "50000").value(), 1.0);
    EXPECT_EQ(parse(kDetectFreq, "1").value(), 0.0);
    // (-30 + 100) / 200 = 0.35.
    EXPECT_NEAR(parse(kAttack, "-30").value(), 0.35, 1e-15);
    EXPECT_EQ(parse(kOutput, "99").value(), 1.0);
    EXPECT_FALSE(parse(kAttack, "loud").has_value());
    // List text must match an entry exactly, including case.
    EXPECT_EQ(parse(kClip, "Hard").value(), 1.0);
    EXPECT_FALSE(parse(kClip, "hard").has_value());
}

TEST_F(Registered, ListsFollowTheChoiceRule)
{
    // With three entries the boundary lies at 2/3: 0.66 * 3 = 1.98 picks index 1, and 0.67 * 3 =
    // 2.01 picks index 2. At 1.0 the product is 3, which is held to the last index, 2.
    EXPECT_EQ(text(kClip, 0.66), "Soft");
    EXPECT_EQ(text(kClip, 0.67), "Hard");
    EXPECT_EQ(text(kClip, 1.0), "Hard");
    EXPECT_EQ(text(kMbBands, 0.5), "3");
    EXPECT_EQ(text(kDetectFilter, 0.74), "LP");
    EXPECT_EQ(text(kMbPhase, 0.5), "Linear");
    for (const ParamSpec& row : parameterTable()) {
        if (row.kind != ParamKind::List)
            continue;
        const int count = static_cast<int>(row.entries.size());
        for (int i = 0; i <= 100; ++i) {
            const double n = i / 100.0;
            // The expected index comes from choiceIndex, so the sweep proves that plain value and
            // text follow that one rule; the literals above pin the rule itself.
            EXPECT_EQ(param(row.id).toPlain(n), choiceIndex(n, count)) << row.title << " at " << n;
            EXPECT_EQ(text(row.id, n), row.entries[static_cast<std::size_t>(choiceIndex(n, count))]);
        }
    }
}

TEST_F(Registered, SwitchesShowOnExactlyWhenTheyCountAsOn)
{
    for (std::uint32_t id : {kBypass, kStereoLink, kScopeLink, kMultiband, kSpectral}) {
        EXPECT_EQ(text(id, 0.0), "Off");
        EXPECT_EQ(text(id, 0.49999), "Off");
        EXPECT_EQ(text(id, 0.5), "On");
        EXPECT_EQ(text(id, 1.0), "On");
        // NaN must show as off, as it does not reach the 0.5 threshold.
        EXPECT_EQ(text(id, std::numeric_limits<double>::quiet_NaN()), "Off");
        EXPECT_EQ(param(id).getInfo().stepCount, 1);
    }
}

TEST_F(Registered, SwitchTextsReadBackAndNumbersStayInRange)
{
    for (const std::uint32_t id : {std::uint32_t(kBypass), std::uint32_t(kStereoLink), std::uint32_t(kScopeLink),
                                   std::uint32_t(kMultiband), std::uint32_t(kSpectral)}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(parse(id, text(id, 1.0)).value(), 1.0);
        EXPECT_EQ(parse(id, text(id, 0.0)).value(), 0.0);
        // Numeric text is clamped to 0..1 but not snapped to on or off, so 0.75 stays 0.75.
        EXPECT_EQ(parse(id, "2").value(), 1.0);
        EXPECT_EQ(parse(id, "-1").value(), 0.0);
        EXPECT_EQ(parse(id, "0.75").value(), 0.75);
        // Non-finite text is refused outright, unlike a NaN passed to toNormalized, which becomes
        // 0.
        EXPECT_FALSE(parse(id, "nan").has_value());
        EXPECT_FALSE(parse(id, "inf").has_value());
        EXPECT_FALSE(parse(id, "maybe").has_value());
    }
    // Range parameters refuse non-finite text too.
    EXPECT_FALSE(parse(kAttack, "nan").has_value());
    EXPECT_FALSE(parse(kDetectFreq, "-inf").has_value());
}

TEST_F(Registered, EveryKindClampsBeforeItMaps)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The field names fit the first table only. In the toPlain table, plainIn carries the
    // normalized input and normalizedOut the expected plain value.
    struct Case {
        std::uint32_t id;
        double plainIn;
        double normalizedOut;
    };
    // Switches: plain 0..1; lists: the entry index.
    const Case toNormalized[] = {
        {kBypass, 7.0, 1.0},  {kBypass, -3.0, 0.0}, {kBypass, nan, 0.0}, {kBypass, 0.25, 0.25},
        {kClip, 7.0, 1.0},    {kClip, -1.0, 0.0},   {kClip, nan, 0.0},   {kClip, 1.0, 0.5},
    };
    for (const Case& c : toNormalized)
        EXPECT_EQ(param(c.id).toNormalized(c.plainIn), c.normalizedOut) << c.id << " " << c.plainIn;
    // A list clamps to its last index: 7.0 becomes 1.0, which is index 2 of the three clip
    // entries.
    const Case toPlain[] = {
        {kBypass, 7.0, 1.0}, {kBypass, -3.0, 0.0}, {kBypass, nan, 0.0},
        {kClip, 7.0, 2.0},   {kClip, -1.0, 0.0},   {kClip, nan, 0.0},
    };
    for (const Case& c : toPlain)
        EXPECT_EQ(param(c.id).toPlain(c.plainIn), c.normalizedOut) << c.id << " " << c.plainIn;
}

// Parameter conversions, text forms and the container.

#include "sdk/vst3/parameters.h"
#include "sdk/vst3/update_handler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Checks how parameters turn normalized values from 0 to 1 into plain values and text and back,
// for the basic, range and string list kinds, and how a container finds and removes them. Text
// expectations go through one helper that calls toString on a String128 and returns the result as
// a string. Range and list parameters replace the basic mapping with their own, so the same
// normalized value reads differently in each kind.
std::u16string text(const Parameter& p, ParamValue v)
{
    String128 s;
    // Marks the whole buffer, so that an expected empty string means toString wrote the terminator
    // itself.
    std::fill(std::begin(s), std::end(s), u'#');
    p.toString(v, s);
    return s;
}

TEST(ParameterBasics, ConstructionCopiesInfoAndStartsAtDefault)
{
    Parameter p(u"Gain", 7, u"dB", 0.25, 0, ParameterInfo::kCanAutomate, 3, u"G");
    const ParameterInfo& info = p.getInfo();
    EXPECT_EQ(info.id, 7u);
    EXPECT_EQ(std::u16string(info.title), u"Gain");
    EXPECT_EQ(std::u16string(info.shortTitle), u"G");
    EXPECT_EQ(std::u16string(info.units), u"dB");
    EXPECT_EQ(info.defaultNormalizedValue, 0.25);
    EXPECT_EQ(info.unitId, 3);
    EXPECT_EQ(p.getNormalized(), 0.25);
    // No precision was passed, so this is the default, which also explains the four decimals of
    // "0.5000" further down.
    EXPECT_EQ(p.getPrecision(), 4);

    // Works on a copy so that p keeps its own default. The new parameter then has to start at
    // 0.75, taken from the info alone.
    ParameterInfo other = info;
    other.defaultNormalizedValue = 0.75;
    Parameter q(other);
    EXPECT_EQ(q.getNormalized(), 0.75);
}

TEST(ParameterBasics, SetNormalizedClampsAndReportsChange)
{
    Parameter p(u"P", 1);
    EXPECT_TRUE(p.setNormalized(0.5));
    EXPECT_FALSE(p.setNormalized(0.5));
    // The value is clamped before it counts as a change: 1.5 becomes 1.0, which differs from the
    // 0.5 held so far.
    EXPECT_TRUE(p.setNormalized(1.5));
    EXPECT_EQ(p.getNormalized(), 1.0);
    EXPECT_TRUE(p.setNormalized(-2));
    EXPECT_EQ(p.getNormalized(), 0.0);
    // NaN compares false with everything, so an ordinary clamp can let it through. With 0.0 held,
    // it must report no change and leave 0.0 in place.
    EXPECT_FALSE(p.setNormalized(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(p.getNormalized(), 0.0);
}

TEST(ParameterBasics, ChangesReachDependents)
{
    UpdateHandler::instance();
    struct Recorder : FObject {
        void PLUGIN_API update(FUnknown* changed, int32 message) override
        {
            ++calls;
            last = changed;
            lastMessage = message;
        }
        int calls = 0;
        FUnknown* last = nullptr;
        int32 lastMessage = -1;
    };
    Parameter p(u"P", 1);
    Recorder r;
    p.addDependent(&r);
    p.setNormalized(0.3);
    // Setting the value already held is no change, so the dependent is not told a second time.
    p.setNormalized(0.3);
    EXPECT_EQ(r.calls, 1);
    // An FUnknown pointer need not have the address of the whole object, so it is mapped back
    // before the comparison.
    EXPECT_EQ(FObject::unknownToObject(r.last), &p);
    EXPECT_EQ(r.lastMessage, IDependent::kChanged);
    p.removeDependent(&r);
}

TEST(ParameterText, PlainAndToggle)
{
    Parameter plain(u"P", 1);
    EXPECT_EQ(text(plain, 0.5), u"0.5000");
    plain.setPrecision(1);
    // 0.25 is exact in binary and lies halfway between 0.2 and 0.3; the expected text takes the
    // even digit.
    EXPECT_EQ(text(plain, 0.25), u"0.2");
    // The last argument is the step count, and 1 makes a toggle. On begins above 0.5, so 0.5
    // itself still reads Off.
    Parameter toggle(u"T", 2, nullptr, 0, 1);
    EXPECT_EQ(text(toggle, 0.5), u"Off");
    EXPECT_EQ(text(toggle, 0.51), u"On");

    ParamValue v = -1;
    EXPECT_TRUE(plain.fromString(u"0.75", v));
    EXPECT_EQ(v, 0.75);
    // -1 is outside the normalized range, so it reveals whether a failed parse wrote to v.
    v = -1;
    EXPECT_FALSE(plain.fromString(u"abc", v));
    EXPECT_FALSE(plain.fromString(nullptr, v));
    EXPECT_EQ(v, -1);
}

TEST(RangeParameters, ContinuousMapping)
{
    // The limits and the default are plain values: (120 - 20) / 200 gives 0.5. In the other
    // direction, 0.25 * 200 + 20 gives 70.
    RangeParameter p(u"Freq", 1, u"Hz", 20, 220, 120);
    EXPECT_DOUBLE_EQ(p.getNormalized(), 0.5);
    EXPECT_DOUBLE_EQ(p.getInfo().defaultNormalizedValue, 0.5);
    struct Case {
        ParamValue normalized, plain;
    };
    for (const Case& c : {Case{0, 20}, Case{0.25, 70}, Case{1, 220}}) {
        EXPECT_DOUBLE_EQ(p.toPlain(c.normalized), c.plain);
        EXPECT_DOUBLE_EQ(p.toNormalized(c.plain), c.normalized);
    }
    p.setPrecision(1);
    EXPECT_EQ(text(p, 0.25), u"70.0");
    ParamValue v = -1;
    // Text is read as a plain value here, while the basic parameter above took "0.75" as already
    // normalized.
    EXPECT_TRUE(p.fromString(u"1000", v));
    EXPECT_DOUBLE_EQ(v, 1.0); // clamped to the range
    EXPECT_TRUE(p.fromString(u"-5", v));
    EXPECT_DOUBLE_EQ(v, 0.0);
    EXPECT_TRUE(p.fromString(u"120", v));
    EXPECT_DOUBLE_EQ(v, 0.5);
    EXPECT_FALSE(p.fromString(u"x", v));
}

TEST(RangeParameters, DiscreteSteps)
{
    // Three steps make four values, 1 to 4. The default 2 lies one step up, hence 1/3.
    RangeParameter p(u"Bands", 1, nullptr, 1, 4, 2, 3);
    EXPECT_DOUBLE_EQ(p.getNormalized(), 1.0 / 3.0);
    struct Case {
        ParamValue normalized, plain;
    };
    // The expected values cut 0 to 1 into four equal parts: 0.24 * 4 = 0.96 is step 0, plain 1,
    // and 0.25 * 4 = 1 is step 1, plain 2. At 1 the product is 4 and has to be held to step 3, or
    // the result would leave the range.
    for (const Case& c : {Case{0, 1}, Case{0.24, 1}, Case{0.25, 2}, Case{0.5, 3}, Case{0.99, 4}, Case{1, 4}})
        EXPECT_DOUBLE_EQ(p.toPlain(c.normalized), c.plain) << c.normalized;
    EXPECT_DOUBLE_EQ(p.toNormalized(3), 2.0 / 3.0);
    EXPECT_EQ(text(p, 0.5), u"3");
    ParamValue v = -1;
    EXPECT_TRUE(p.fromString(u"4", v));
    EXPECT_DOUBLE_EQ(v, 1.0);
    EXPECT_FALSE(p.fromString(u"four", v));
    // Out-of-range or non-finite normalized values still give a step of the range.
    EXPECT_DOUBLE_EQ(p.toPlain(7), 4);
    // NaN ends at the lowest step, whereas the too large 7 ends at the highest.
    EXPECT_DOUBLE_EQ(p.toPlain(std::numeric_limits<double>::quiet_NaN()), 1);
}

TEST(RangeParameters, ToggleTextFollowsThePlainValue)
{
    // With a range of 0 to 10, a normalized 0.1 is already plain 1.0 and reads On; the basic
    // toggle would still read Off there.
    RangeParameter p(u"Switch", 1, nullptr, 0, 10, 0, 1);
    EXPECT_EQ(text(p, 0.01), u"Off"); // plain 0.1
    EXPECT_EQ(text(p, 0.1), u"On");   // plain 1.0
}

TEST(RangeParameters, EmptyRangeDoesNotDivideByZero)
{
    // Maximum less minimum is 0, so the usual division would be 0 / 0 and give NaN.
    RangeParameter p(u"Flat", 1, nullptr, 5, 5, 5);
    EXPECT_EQ(p.toNormalized(5), 0.0);
    EXPECT_EQ(p.toPlain(0.7), 5.0);
}

TEST(StringListParameters, StepsFollowTheStrings)
{
    StringListParameter p(u"Mode", 1);
    // The step count is the number of strings less one, so an empty list has -1. Conversions must
    // handle that before they scale or divide by it.
    EXPECT_EQ(p.getInfo().stepCount, -1);
    EXPECT_EQ(p.getInfo().flags, ParameterInfo::kCanAutomate | ParameterInfo::kIsList);
    EXPECT_EQ(p.toPlain(0.7), 0);
    EXPECT_EQ(p.toNormalized(2), 0);
    EXPECT_EQ(text(p, 0.5), u""); // empty list: empty text

    for (const char16_t* s : {u"Soft", u"Medium", u"Hard"})
        p.appendString(s);
    EXPECT_EQ(p.getInfo().stepCount, 2);
    struct Case {
        ParamValue normalized;
        int plain;
        const char16_t* name;
    };
    // Three strings cut 0 to 1 into thirds: 0.33 * 3 = 0.99 is index 0, 0.34 * 3 = 1.02 is index
    // 1, and 1 has to be held to index 2.
    for (const Case& c : {Case{0, 0, u"Soft"}, Case{0.33, 0, u"Soft"}, Case{0.34, 1, u"Medium"},
                          Case{0.66, 1, u"Medium"}, Case{0.67, 2, u"Hard"}, Case{1, 2, u"Hard"}}) {
        EXPECT_EQ(p.toPlain(c.normalized), c.plain) << c.normalized;
        EXPECT_EQ(text(p, c.normalized), c.name) << c.normalized;
    }
    // Index 1 over step count 2 gives 0.5, which lies in the middle third and so leads back to
    // index 1.
    EXPECT_EQ(p.toNormalized(1), 0.5);

    ParamValue v = -1;
    EXPECT_TRUE(p.fromString(u"Hard", v));
    EXPECT_EQ(v, 1.0);
    // Only a whole string in the same case matches; a prefix is not enough.
    EXPECT_FALSE(p.fromString(u"hard", v));
    EXPECT_FALSE(p.fromString(u"Har", v));

    EXPECT_TRUE(p.replaceString(1, u"Mid"));
    EXPECT_EQ(text(p, 0.5), u"Mid");
    // Index 3 is one past the end: replacing never appends.
    EXPECT_FALSE(p.replaceString(3, u"X"));
    EXPECT_FALSE(p.replaceString(-1, u"X"));
    p.clear();
    EXPECT_EQ(p.getInfo().stepCount, -1);
    EXPECT_EQ(text(p, 1), u"");
}

TEST(StringListParameters, SingleStringIsStepCountZero)
{
    StringListParameter p(u"One", 1);
    p.appendString(u"Only");
    // The step count is 0 here, so finding the value for the only string cannot divide by it.
    EXPECT_EQ(p.getInfo().stepCount, 0);
    EXPECT_EQ(text(p, 0.9), u"Only");
    ParamValue v = -1;
    EXPECT_TRUE(p.fromString(u"Only", v));
    EXPECT_EQ(v, 0);
}

TEST(ParameterContainers, LookupByIdAndIndex)
{
    ParameterContainer c;
    auto* a = c.addParameter(new Parameter(u"A", 10));
    auto* b = c.addParameter(u"B", nullptr, 0, 0.5);
    EXPECT_EQ(b->getInfo().id, 1u); // the count at the time
    // The casts pick the overload, as a bare nullptr would fit both pointer types. Neither call
    // adds anything, so the count below is 3.
    EXPECT_EQ(c.addParameter(static_cast<const TChar*>(nullptr)), nullptr);
    EXPECT_EQ(c.addParameter(static_cast<Parameter*>(nullptr)), nullptr);
    ParameterInfo info;
    info.id = 20;
    auto* d = c.addParameter(info);
    EXPECT_EQ(c.getParameterCount(), 3);
    EXPECT_EQ(c.getParameter(10), a);
    EXPECT_EQ(c.getParameter(1), b);
    EXPECT_EQ(c.getParameter(20), d);
    EXPECT_EQ(c.getParameter(99), nullptr);
    EXPECT_EQ(c.getParameterByIndex(0), a);
    EXPECT_EQ(c.getParameterByIndex(3), nullptr);
    EXPECT_EQ(c.getParameterByIndex(-1), nullptr);
}

TEST(ParameterContainers, DuplicateIdsAndRemoval)
{
    ParameterContainer c;
    auto* first = c.addParameter(new Parameter(u"A", 5));
    auto* second = c.addParameter(new Parameter(u"B", 5));
    auto* other = c.addParameter(new Parameter(u"C", 6));
    EXPECT_EQ(c.getParameterCount(), 3);
    // When ids repeat, lookup by id gives the parameter added last, while both keep their places
    // by index.
    EXPECT_EQ(c.getParameter(5), second);
    EXPECT_EQ(c.getParameterByIndex(0), first);
    // One call removes both parameters with id 5, taking the count from 3 to 1. The remaining one
    // moves from index 2 to 0, and lookup by its id must follow.
    EXPECT_TRUE(c.removeParameter(5));
    EXPECT_FALSE(c.removeParameter(5));
    EXPECT_EQ(c.getParameterCount(), 1);
    EXPECT_EQ(c.getParameter(6), other);
    EXPECT_EQ(c.getParameterByIndex(0), other);
    c.removeAll();
    EXPECT_EQ(c.getParameterCount(), 0);
    EXPECT_EQ(c.getParameter(6), nullptr);
}

} // namespace

/*
 * Pins the small text helpers, splitting, trimming and reading numbers, and the rules for
 * versions: which texts are valid, how their parts are read and when one is newer than another.
 * Each test is a table of inputs or a few direct calls, with no state between them.
 */
#include "update/update_text.h"
#include "update/version_rules.h"

#include <gtest/gtest.h>

using namespace VarnossQZ;

TEST(VersionRules, ValidAndInvalidVersions)
{
    // A version has one to four parts of one to nine digits each, with at most one v or V in front
    // and white space allowed only around the whole. Nine digits keep a part within 32 bits.
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"1", true},       {"0", true},        {"1.2.3.4", true}, {"007.1", true},    {"V2", true},
        {"v1.10", true},   {" 1.2 \t", true},  {"999999999", true},
        {"", false},       {"v", false},       {"vv1", false},    {"1.2.3.4.5", false}, {"1..2", false},
        {".1", false},     {"1.2.", false},    {"1.2a", false},   {"+1", false},      {"-1", false},
        {"1. 2", false},   {"1 .2", false},    {"1234567890", false}, {"1.0123456789", false}, {"\v1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidVersion(c.text), c.valid) << '"' << c.text << '"';
}

TEST(VersionRules, PartsAreReadAsNumbers)
{
    VersionParts parts;
    // The v, the outer spaces and leading zeros do not count, so 007 is read as 7.
    ASSERT_TRUE(parseVersion(" v007.10.0.999999999 ", parts));
    EXPECT_EQ(parts, (VersionParts{7, 10, 0, 999999999}));
    parts = {1, 2};
    EXPECT_FALSE(parseVersion("x", parts));
}

TEST(VersionRules, NewerComparesPartByPartWithMissingPartsAsZero)
{
    // Parts compare as numbers, so 1.10 is newer than 1.9, which a comparison of text would
    // reverse. An invalid text on either side gives false: 2 is not newer than an empty version.
    const struct {
        const char* a;
        const char* b;
        bool newer;
    } cases[] = {
        {"1.10", "1.9", true},     {"1.9", "1.10", false},   {"2", "1.9.9.9", true},   {"1.0", "1", false},
        {"1", "1.0", false},       {"1.1", "1.1.0.0", false}, {"v1.1.0.0", "1.1.0.0", false},
        {"1.1.0.1", "1.1", true},  {"V1.10", "1.9", true},   {"1.2", "v1.2", false},
        {"1.2x", "1.0", false},    {"2", "", false},         {"", "1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isNewerVersion(c.a, c.b), c.newer) << c.a << " over " << c.b;
}

TEST(UpdateText, SplitLinesDropsCarriageReturnsAndKeepsEmptyLines)
{
    using Lines = std::vector<std::string>;
    // A line feed ends a line and does not open another, so "a\n" is one line and an empty text
    // none. Carriage returns go wherever they stand, which joins b and c in the last case.
    EXPECT_EQ(splitLines(""), Lines{});
    EXPECT_EQ(splitLines("a"), Lines{"a"});
    EXPECT_EQ(splitLines("a\n"), Lines{"a"});
    EXPECT_EQ(splitLines("\n\n"), (Lines{"", ""}));
    EXPECT_EQ(splitLines("a\r\nb\rc\r\n"), (Lines{"a", "bc"}));
}

TEST(UpdateText, TrimOnlySpaceTabAndLineEnds)
{
    EXPECT_EQ(trimWhitespace(" \t\r\n x y \n"), "x y");
    EXPECT_EQ(trimWhitespace("\vx\f"), "\vx\f");
    EXPECT_EQ(trimWhitespace(" \t "), "");
}

TEST(UpdateText, ParseInt64)
{
    // Eighteen digits are the most accepted. 1000000000000000000 has nineteen and is refused
    // although an int64_t could hold it, so overflow cannot arise.
    const struct {
        const char* text;
        bool ok;
        int64_t value;
    } cases[] = {
        {"42", true, 42},   {" +42 ", true, 42},  {"-7", true, -7},  {"999999999999999999", true, 999999999999999999},
        {"0", true, 0},     {"", false, 0},       {"1x", false, 0},  {"1 2", false, 0},
        {"1000000000000000000", false, 0}, {"+", false, 0}, {"0x10", false, 0},
        // White space that the trim keeps is still skipped by the number reader.
        {"\v42", true, 42}, {"\f-3", true, -3}, {"\v", false, 0},
    };
    for (const auto& c : cases) {
        // No case expects -123, so finding it afterwards shows that a refused text left the output
        // alone.
        int64_t out = -123;
        EXPECT_EQ(parseInt64(c.text, out), c.ok) << c.text;
        EXPECT_EQ(out, c.ok ? c.value : -123) << c.text;
    }
}

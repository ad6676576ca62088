/*
 * Pins the preset text format from both sides: values written with nine significant digits in a
 * fixed order, and lines read back leniently into known ids and values from 0 to 1. kDefaultLines
 * is the shared reference, compared byte for byte, edited for Kick Click, reread with other line
 * ends and produced again under a comma-decimal locale. Whole texts, single lines and bare numbers
 * each have their own tests, so a failure points at the level that caused it.
 */
#include "presets/preset_file.h"

#include "core/param_ids.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <locale>
#include <random>
#include <string>

namespace VarnossQZ {
namespace {

// The order is fixed but not numeric: the 1100 block comes after the 2000 blocks. There are 45
// lines, and none for Bypass.
const char* const kDefaultLines =
    "100=0.5\n101=0.5\n102=0.58859191\n103=0.5\n104=0\n105=0\n106=1\n107=1\n108=0.5\n109=0.5\n110=1\n"
    "300=0\n301=0.566323335\n302=0.231378213\n303=0\n304=0.767009999\n305=0.231378213\n306=1\n"
    "1000=0\n1001=0.5\n1002=0\n1003=0.333333333\n1004=0.666666667\n1005=0.86735333\n"
    "2000=0.5\n2001=0.5\n2002=0.58859191\n2003=0.5\n2024=0.5\n2025=0.5\n2026=0.58859191\n2027=0.5\n"
    "2048=0.5\n2049=0.5\n2050=0.58859191\n2051=0.5\n2072=0.5\n2073=0.5\n2074=0.58859191\n2075=0.5\n"
    "1100=0\n1101=0.5\n1102=0.5\n1103=0.5\n1104=0.5\n";

const FactoryPreset& factoryPreset(const char* name)
{
    // Static, so the returned reference stays valid after the call.
    static const std::vector<FactoryPreset> presets = factoryPresets();
    for (const FactoryPreset& preset : presets)
        if (std::string(preset.name) == name)
            return preset;
    throw std::logic_error("no factory preset");
}

std::string factoryText(const char* name)
{
    std::string text(kPresetHeader);
    text += '\n';
    writeFactoryPresetValues(text, factoryPreset(name));
    return text;
}

// A comma-decimal locale for the process, as a user's system may have set it.
class CommaLocale {
public:
    // Both locales are saved before the body changes either. The first name the system accepts
    // stays in force; if it accepts none, active stays null and nothing has changed.
    CommaLocale() : savedC(std::setlocale(LC_ALL, nullptr)), savedCpp(std::locale())
    {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de-DE", "German_Germany.1252", "German"}) {
            if (std::setlocale(LC_ALL, name) != nullptr) {
                active = name;
                break;
            }
        }
        if (active) {
            try {
                // The C++ library may refuse a name that the C run-time accepts, and it then
                // throws.
                std::locale::global(std::locale(active));
            } catch (const std::exception&) {
                // The C locale alone still shows whether the C run-time's conversions leak in.
            }
        }
    }
    ~CommaLocale()
    {
        // Also runs when a failed ASSERT ends the test early, so the other tests get their locale
        // back.
        std::setlocale(LC_ALL, savedC.c_str());
        std::locale::global(savedCpp);
    }
    const char* active = nullptr;

private:
    std::string savedC;
    std::locale savedCpp;
};

TEST(PresetFormat, DefaultFactoryFileByteForByte)
{
    EXPECT_EQ(factoryText("Default"), std::string("# VarnossQZ preset\n") + kDefaultLines);
}

TEST(PresetFormat, KickClickDiffersFromDefaultInItsEightLines)
{
    std::string expected = std::string("# VarnossQZ preset\n") + kDefaultLines;
    const auto replaceLine = [&](const std::string& id, const std::string& value) {
        // The leading line feed ties the match to a line start, so 100 does not hit 1100; the
        // header's line feed serves the first value.
        const std::size_t at = expected.find("\n" + id + "=");
        ASSERT_NE(at, std::string::npos);
        const std::size_t end = expected.find('\n', at + 1);
        expected.replace(at + 1, end - at - 1, id + "=" + value);
    };
    replaceLine("100", "0.8");
    replaceLine("102", "0.41140809");
    replaceLine("300", "0.666666667");
    replaceLine("301", "0.291687088");
    replaceLine("302", "0.117052139");
    replaceLine("303", "0.333333333");
    replaceLine("304", "0.759584534");
    replaceLine("306", "0");
    EXPECT_EQ(factoryText("Kick Click"), expected);
}

TEST(PresetFormat, ValuesWithNineSignificantDigitsInClassicNotation)
{
    // Exponents begin below 0.0001 and for numbers too long for nine digits, and trailing zeros
    // go. The sum 0.1 + 0.2 is slightly more than 0.3 in binary, but the excess lies far beyond
    // the ninth digit.
    const std::pair<double, const char*> cases[] = {
        {0.0, "0"}, {1.0, "1"}, {0.5, "0.5"}, {1.0 / 3.0, "0.333333333"}, {2.0 / 3.0, "0.666666667"},
        {0.0001, "0.0001"}, {0.00001, "1e-05"}, {0.000012345678912, "1.23456789e-05"}, {123456789012.0, "1.23456789e+11"},
        {0.1 + 0.2, "0.3"}, {-0.25, "-0.25"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(formatPresetValue(value), text) << value;
}

TEST(PresetFormat, CommaDecimalLocaleChangesNothing)
{
    CommaLocale locale;
    ASSERT_NE(locale.active, nullptr) << "no comma-decimal locale (de_DE.UTF-8) on this system: run scripts/packages";
    // Proves that the locale really uses a comma, as otherwise the checks below would pass without
    // testing anything.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",") << locale.active;
    EXPECT_EQ(factoryText("Default"), std::string("# VarnossQZ preset\n") + kDefaultLines);
    EXPECT_EQ(formatPresetValue(0.25), "0.25");
    EXPECT_DOUBLE_EQ(readClassicDouble("0.25"), 0.25);
    // Reading stops at the comma and leaves 0, even though the active locale takes a comma as its
    // decimal point.
    EXPECT_DOUBLE_EQ(readClassicDouble("0,25"), 0.0);
    const std::vector<PresetLine> lines = parsePresetText("100=0.75\n101=1e-05\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_DOUBLE_EQ(lines[0].value, 0.75);
    EXPECT_DOUBLE_EQ(lines[1].value, 0.00001);
}

TEST(PresetFormat, SingleValueLines)
{
    // Marks a line that must be refused. Accepted values lie between 0 and 1, so it cannot clash
    // with one.
    const double skipped = -1.0;
    // Finite numbers out of range are clamped, so 2 becomes 1 and -1 becomes 0, and a missing
    // number counts as 0. Infinite and NaN values drop the line: 1e400 overflows and is refused,
    // while 1e-400 merely becomes 0. Text after the number is ignored, but the id must touch the
    // equals sign.
    const std::pair<std::string, double> cases[] = {
        {"100=0.5", 0.5},
        {" 100=0.5", 0.5},
        {"+100=0.5", 0.5},
        {"\t100=0.5", 0.5},
        {"100= 0.5", 0.5},
        {"100 =0.5", skipped},
        {"100=", 0.0},
        {"100=abc", 0.0},
        {"100=2", 1.0},
        {"100=-1", 0.0},
        {"100=0.5abc", 0.5},
        {"100=0.5\r", 0.5},
        {"100=.25", 0.25},
        {"100=2.5e-1", 0.25},
        {"100=0x1p-2", 0.25},
        {"100=1e-400", 0.0},
        {"100=1e400", skipped},
        {"100=nan", skipped},
        {"100=inf", skipped},
        {"100=-inf", skipped},
        {"100=infinity", skipped},
        {"1=1", skipped},
        {"900=0.5", skipped},
        {"2004=0.5", skipped},
        {"4294967396=0.5", skipped}, // 2^32 + 100 reads as the largest id
        {"-4294967196=0.5", 0.5},    // negated modulo 2^32: 100
        {"=0.5", skipped},
        {"0100=0.5", 0.5},
        {"# 100=0.5", skipped},
        {"100", skipped},
        {"", skipped},
        {"100=0.5=0.7", 0.5},
    };
    for (const auto& [line, expected] : cases) {
        const std::optional<PresetLine> parsed = parsePresetLine(line);
        if (expected == skipped) {
            EXPECT_FALSE(parsed) << line;
        } else {
            ASSERT_TRUE(parsed) << line;
            EXPECT_EQ(parsed->id, 100u) << line;
            EXPECT_DOUBLE_EQ(parsed->value, expected) << line;
        }
    }
}

TEST(PresetFormat, NumbersReadAsStrtodReadsThem)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Overflow gives infinity, and an exponent without digits is left unread, so 1e is 1. In
    // hexadecimal, 0x.8 is 8/16, or 0.5. Leading zeros must not use up precision: 400 of them
    // before 1e-2 still give 0.01.
    const std::pair<std::string, double> cases[] = {
        {"0.5", 0.5}, {"  -0.25x", -0.25}, {"5.", 5.0}, {"1e", 1.0}, {"1e+", 1.0}, {"0x", 0.0}, {"0x.8", 0.5},
        {"-", 0.0}, {"+.5", 0.5}, {"1" + std::string(400, '0'), inf}, {"0." + std::string(400, '0') + "1", 0.0},
        {std::string(400, '0') + "1e-2", 0.01}, {"1e999999999999", inf}, {"-1e400", -inf}, {"0x1p99999", inf},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(readClassicDouble(text), expected) << text;
    // NaN equals nothing, itself included, so it cannot go in the table.
    EXPECT_TRUE(std::isnan(readClassicDouble("nan(123)")));
}

TEST(PresetFormat, CrLfLinesReadLikeLfLines)
{
    const std::string lf = std::string("# VarnossQZ preset\n") + kDefaultLines;
    std::string crlf;
    for (char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const std::vector<PresetLine> a = parsePresetText(lf);
    const std::vector<PresetLine> b = parsePresetText(crlf);
    ASSERT_EQ(a.size(), 45u);
    ASSERT_EQ(b.size(), a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].id, b[i].id);
        EXPECT_EQ(a[i].value, b[i].value);
    }
}

TEST(PresetFormat, LastLineWithoutLineFeedCounts)
{
    const std::vector<PresetLine> lines = parsePresetText("100=0.1\n\n#c\n101=0.2");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].id, 101u);
    EXPECT_DOUBLE_EQ(lines[1].value, 0.2);
}

TEST(PresetFormat, GarbageAndHugeLinesGiveOnlyValidValues)
{
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> pick(0, 9);
    const char* pieces[] = {"100=", "=", "\n", "\r\n", "1e", "0.", "-", "nan", "2072=", "#"};
    for (int round = 0; round < 200; ++round) {
        std::string text;
        // Three draws in ten insert a fragment of real syntax, so the noise can form plausible
        // lines that get as far as the id and number parsing.
        for (int i = 0; i < 2000; ++i)
            text += pick(random) < 3 ? std::string(pieces[pick(random)]) : std::string(1, static_cast<char>(byte(random)));
        for (const PresetLine& line : parsePresetText(text)) {
            EXPECT_TRUE(isKnownParamId(line.id) && line.id != kBypass) << line.id;
            EXPECT_TRUE(line.value >= 0.0 && line.value <= 1.0) << line.value;
        }
    }
    const std::string longTail(1 << 20, 'x');
    const std::vector<PresetLine> lines =
        parsePresetText("100=0.25" + longTail + "\n" + std::string(1 << 20, '9') + "=0.5\n101=0." + std::string(1 << 20, '3'));
    // Of the three lines the middle one is dropped, as its id is over a million nines. The first
    // stops reading at the x after 0.25, and the last needs no line feed.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_DOUBLE_EQ(lines[0].value, 0.25);
    EXPECT_EQ(lines[1].id, 101u);
    EXPECT_NEAR(lines[1].value, 1.0 / 3.0, 1e-15);
}

} // namespace
} // namespace VarnossQZ

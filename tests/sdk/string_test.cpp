// UTF-8 / UTF-16 conversion and the fixed-capacity string helpers.

#include "sdk/vst3/string_convert.h"
#include "sdk/vst3/ustring.h"

#include <gtest/gtest.h>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Checks conversion between UTF-8 and UTF-16 and the helpers that write into fixed buffers.
// Malformed input is expected to turn into U+FFFD while the rest of the text still converts. Text
// that is too long meets two different rules: StringConvert refuses it and returns false, while
// UString and the C-style functions cut it to fit. In both cases the capacity includes the
// terminator, so four units hold three characters.
TEST(StringConvert, RoundTripsEveryPlane)
{
    const std::string text = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5z"; // A é € 🎵 z
    // The text is 11 bytes of UTF-8 (1+2+3+4+1) but 6 units of UTF-16, because the note takes a
    // surrogate pair.
    std::u16string wide = StringConvert::convert(text);
    EXPECT_EQ(wide, u"A\u00E9\u20AC\U0001F3B5z");
    EXPECT_EQ(StringConvert::convert(wide), text);
    EXPECT_EQ(StringConvert::convert(wide.c_str()), text);
    EXPECT_EQ(StringConvert::convert(wide.c_str(), 3), "A\xC3\xA9\xE2\x82\xAC");
}

TEST(StringConvert, InvalidUtf8BecomesReplacementCharacters)
{
    struct Case {
        std::string in;
        std::u16string out;
    };
    // The literals are split after some escapes because a hex escape swallows every hex digit that
    // follows: "\xFFb" would be one escape, not a byte and a letter.
    const Case cases[] = {
        {"a\xFF" "b", u"a\uFFFDb"},                 // invalid lead byte
        {"a\xC3", u"a\uFFFD"},                      // truncated at the end
        {"\xE2\x82" "x", u"\uFFFDx"},               // truncated in the middle
        {"\xC0\xAF", u"\uFFFD\uFFFD"},              // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},    // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
        {"\x80", u"\uFFFD"},                        // lone continuation
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringConvert::convert(c.in), c.out);
}

TEST(StringConvert, UnpairedSurrogatesBecomeReplacementCharacters)
{
    // The last case holds both halves in the wrong order, low before high, so they must not be
    // joined and give two replacements.
    const std::u16string cases[] = {u"a\xDC00", u"a\xD800", std::u16string(u"\xD800x"), u"\xDC00\xD800"};
    const std::string expected[] = {"a\xEF\xBF\xBD", "a\xEF\xBF\xBD", "\xEF\xBF\xBDx", "\xEF\xBF\xBD\xEF\xBF\xBD"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(StringConvert::convert(cases[i]), expected[i]);
}

TEST(StringConvert, FixedBufferNeedsRoomForTheTerminator)
{
    // The filler makes a write visible: after the refused call the first unit must still be 'x'.
    TChar buffer[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_FALSE(StringConvert::convert("abcd", buffer, 4));
    EXPECT_EQ(buffer[0], u'x');
    EXPECT_TRUE(StringConvert::convert("abc", buffer, 4));
    EXPECT_EQ(std::u16string(buffer), u"abc");
    EXPECT_FALSE(StringConvert::convert("a", nullptr, 4));

    String128 s128;
    // 127 letters and the terminator fill the 128 units exactly; one more letter is refused.
    EXPECT_TRUE(StringConvert::convert(std::string(127, 'a'), s128));
    EXPECT_FALSE(StringConvert::convert(std::string(128, 'a'), s128));
}

TEST(StringConvert, NullAndBoundedInputs)
{
    EXPECT_EQ(StringConvert::convert(static_cast<const TChar*>(nullptr)), "");
    EXPECT_EQ(StringConvert::convert(static_cast<const TChar*>(nullptr), 5), "");
    EXPECT_EQ(StringConvert::convert(static_cast<const char*>(nullptr), 5), "");
    EXPECT_EQ(StringConvert::convert("abcdef", 3), "abc");
    EXPECT_EQ(StringConvert::toString(42), u"42");
    // A surrogate pair cut by the limit leaves one replacement character.
    EXPECT_EQ(StringConvert::convert(u"\U0001F3B5", 1), "\xEF\xBF\xBD");
}

TEST(UStringHelpers, CopiesStayInsideTheCapacity)
{
    char16 buffer[6];
    UString s(buffer, 6);
    // Eight letters meet six units, so five are kept and the sixth unit holds the terminator.
    s.assign(u"abcdefgh");
    EXPECT_EQ(std::u16string(buffer), u"abcde");
    EXPECT_EQ(s.getLength(), 5);
    s.assign(u"ab");
    s.append(u"cdefg");
    EXPECT_EQ(std::u16string(buffer), u"abcde");
    // The second argument limits how many units are read from the source, not the room in the
    // buffer.
    s.assign(u"abcd", 2);
    EXPECT_EQ(std::u16string(buffer), u"ab");

    char8 ascii[4];
    s.assign(u"xyz12");
    s.toAscii(ascii, 4);
    EXPECT_STREQ(ascii, "xyz");
    UString128 fromAscii("hello");
    EXPECT_EQ(std::u16string(fromAscii), u"hello");
}

TEST(UStringHelpers, Numbers)
{
    UString128 s;
    ASSERT_TRUE(s.printFloat(0.5));
    EXPECT_EQ(std::u16string(s), u"0.5000");
    // -1.25 is exact in binary, so this is a true tie, and it goes to the even digit: -1.2, not
    // -1.3.
    ASSERT_TRUE(s.printFloat(-1.25, 1));
    EXPECT_EQ(std::u16string(s), u"-1.2");
    ASSERT_TRUE(s.printInt(-9000000000LL));
    EXPECT_EQ(std::u16string(s), u"-9000000000");

    double value = 7;
    EXPECT_TRUE(UString128("2.5 ms").scanFloat(value));
    EXPECT_DOUBLE_EQ(value, 2.5);
    // Reset to 7 so that the check after the two failing scans shows they leave the caller's value
    // alone.
    value = 7;
    EXPECT_FALSE(UString128("abc").scanFloat(value));
    EXPECT_FALSE(UString128("").scanFloat(value));
    EXPECT_DOUBLE_EQ(value, 7);
    int64 number = 0;
    EXPECT_TRUE(UString128("-12").scanInt(number));
    EXPECT_EQ(number, -12);
    EXPECT_FALSE(UString128("x1").scanInt(number));

    // With four decimals the text is "123.4560", eight characters, which cannot fit four units.
    UStringBuffer<4> tiny;
    EXPECT_FALSE(tiny.printFloat(123.456));
}

TEST(UStringHelpers, CStyleFunctions)
{
    EXPECT_EQ(strlen16(u"abc"), 3);
    EXPECT_EQ(strlen16(nullptr), 0);
    EXPECT_EQ(strcmp16(u"abc", u"abc"), 0);
    EXPECT_LT(strcmp16(u"abc", u"abd"), 0);
    EXPECT_GT(strcmp16(u"abcd", u"abc"), 0);
    // Preset to ones: the text ends at index 2, so a zero at index 4 shows that the rest is
    // cleared too.
    char16 dst[5] = {1, 1, 1, 1, 1};
    strncpy16(dst, u"ab", 5);
    EXPECT_EQ(dst[1], u'b');
    EXPECT_EQ(dst[4], 0);
    char16 wide[4] = {1, 1, 1, 1};
    str8ToStr16(wide, "abcdef", 4);
    EXPECT_EQ(std::u16string(wide), u"abc");
    EXPECT_TRUE(FIDStringsEqual("a", "a"));
    EXPECT_FALSE(FIDStringsEqual("a", nullptr));
    EXPECT_FALSE(FIDStringsEqual(nullptr, nullptr));
}

} // namespace

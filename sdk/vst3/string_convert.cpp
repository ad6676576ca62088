/*
 * Converts text between UTF-8 and UTF-16 by way of single code points. One direction decodes with
 * decodeUtf8 and splits large values into surrogate pairs; the other joins pairs in fromUtf16 and
 * encodes with appendUtf8. The pointer overloads measure their input first, then share the same
 * path, except the char one, which copies bytes.
 */
#include "sdk/vst3/string_convert.h"

namespace Steinberg::Vst::StringConvert {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point starting at `i`, advancing `i`. Rejects overlong forms, surrogates
// and values above U+10FFFF; a bad sequence consumes its lead byte and the continuation bytes
// that were valid so far (the usual "maximal subpart" rule).
char32_t decodeUtf8(const std::string& s, std::size_t& i)
{
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(s[at]); };
    unsigned char lead = byte(i++);
    if (lead < 0x80)
        return lead;
    int length;
    char32_t cp;
    // Limits for the next continuation byte. Some leads narrow them for the second byte: E0 and F0
    // raise lo to bar overlong forms, ED lowers hi to bar surrogates, F4 lowers hi to stay within
    // U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        if (lead == 0xE0)
            lo = 0xA0;
        if (lead == 0xED)
            hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        if (lead == 0xF0)
            lo = 0x90;
        if (lead == 0xF4)
            hi = 0x8F;
    } else {
        // Stray continuation bytes, C0, C1 and F5 upwards cannot start a sequence; only this one
        // byte is consumed.
        return kReplacement;
    }
    for (int k = 1; k < length; ++k) {
        if (i >= s.size())
            return kReplacement;
        unsigned char c = byte(i);
        // `i` stays on the offending byte, so the next call decodes it as a fresh start.
        if (c < lo || c > hi)
            return kReplacement;
        lo = 0x80;
        hi = 0xBF;
        // Each step adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        cp = (cp << 6) | (c & 0x3F);
        ++i;
    }
    return cp;
}

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string fromUtf16(const char16_t* str, std::size_t length)
{
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        char32_t unit = str[i];
        // The bound on i + 1 keeps a high surrogate at the end from reading past the text. D83D
        // DE00 joins as 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length && str[i + 1] >= 0xDC00 && str[i + 1] <= 0xDFFF) {
            char32_t low = str[++i];
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

} // namespace

std::u16string convert(const std::string& utf8Str)
{
    std::u16string out;
    out.reserve(utf8Str.size());
    // No increment here: decodeUtf8 moves `i` on by at least one byte, so the loop ends.
    for (std::size_t i = 0; i < utf8Str.size();) {
        char32_t cp = decodeUtf8(utf8Str, i);
        if (cp >= 0x10000) {
            // 0x1F600 leaves 0xF600, whose upper bits 0x3D and lower ten bits 0x200 give D83D
            // DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string convert(const std::u16string& str)
{
    return fromUtf16(str.data(), str.size());
}

bool convert(const std::string& utf8Str, TChar* str, uint32 maxCharacters)
{
    if (!str)
        return false;
    std::u16string wide = convert(utf8Str);
    // Equality fails too, because the terminator needs a unit; a maxCharacters of 0 therefore
    // always fails.
    if (wide.size() >= maxCharacters)
        return false;
    std::copy(wide.begin(), wide.end(), str);
    str[wide.size()] = 0;
    return true;
}

bool convert(const std::string& utf8Str, String128 str)
{
    return convert(utf8Str, str, 128);
}

std::string convert(const TChar* str)
{
    if (!str)
        return {};
    std::size_t length = 0;
    while (str[length])
        ++length;
    return fromUtf16(str, length);
}

std::string convert(const TChar* str, uint32 max)
{
    if (!str)
        return {};
    std::size_t length = 0;
    // The bound is tested first, so str[max] is never read.
    while (length < max && str[length])
        ++length;
    return fromUtf16(str, length);
}

std::string convert(const char* str, uint32 max)
{
    if (!str)
        return {};
    std::size_t length = 0;
    while (length < max && str[length])
        ++length;
    return std::string(str, length);
}

} // namespace Steinberg::Vst::StringConvert

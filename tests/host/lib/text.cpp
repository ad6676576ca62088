/*
 * Converts text between UTF-16 and UTF-8 and prints a 16-byte id as hex. Both conversions go
 * through whole code points and do not fail: a unit or byte that fits no sequence becomes U+FFFD
 * and the scan goes on right behind it.
 */
#include "text.h"

#include <cstdio>

namespace qzhost {

namespace {

// The branches go by size, since each length holds a fixed number of payload bits: 7, 11, 16 or
// 21. U+20AC takes the third branch and becomes E2 82 AC.
void appendCodePoint(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

std::string toUtf8(const char16_t* text, size_t maxUnits)
{
    std::string out;
    // A null pointer gives an empty string.
    if (!text)
        return out;
    for (size_t i = 0; i < maxUnits && text[i]; ++i) {
        const char32_t u = text[i];
        // The next unit is read only if it lies inside maxUnits, so a fixed field without a
        // terminator is not overrun. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < maxUnits && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            appendCodePoint(out, 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            // The low half is used up here; without this step it would be seen again as an
            // unpaired surrogate.
            ++i;
        } else if (u >= 0xD800 && u < 0xE000) {
            appendCodePoint(out, 0xFFFD);
        } else {
            appendCodePoint(out, u);
        }
    }
    return out;
}

std::u16string toUtf16(const std::string& utf8)
{
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        // The lead byte tells how many continuation bytes follow; -1 marks a byte that cannot
        // start a sequence, such as a stray continuation byte.
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        // A sequence cut off by the end of the string fails here, before its missing bytes are
        // read.
        bool ok = extra >= 0 && i + extra < utf8.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const auto cont = static_cast<unsigned char>(utf8[i + k]);
            ok = (cont & 0xC0) == 0x80;
            c = (c << 6) | (cont & 0x3F);
        }
        if (!ok) {
            out += u'\uFFFD';
            // Only the lead byte is skipped, so a good character right after a broken sequence
            // survives: C3 41 gives U+FFFD and then "A".
            ++i;
            continue;
        }
        i += extra + 1;
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string uidText(const char* uid16)
{
    // Undo the platform byte order: the words come back as written.
    const auto* b = reinterpret_cast<const unsigned char*>(uid16);
    auto be = [&](int at) {
        return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
    };
    uint32_t l1 = be(0);
    uint32_t l2 = be(4);
    // In the COM layout the first word is stored little-endian and the second as two little-endian
    // halves: 78 56 34 12 BC 9A F0 DE reads as 12345678 9ABCDEF0. The last eight bytes are the
    // same in both layouts.
    if (Steinberg::kComCompatible) {
        l1 = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
        l2 = (uint32_t(b[4]) << 16) | (uint32_t(b[5]) << 24) | uint32_t(b[6]) | (uint32_t(b[7]) << 8);
    }
    char text[33];
    std::snprintf(text, sizeof text, "%08X%08X%08X%08X", unsigned(l1), unsigned(l2), unsigned(be(8)),
                  unsigned(be(12)));
    return text;
}

} // namespace qzhost

/*
 * Provides null-tolerant helpers for char16 text and the methods of a string over a caller's fixed
 * buffer. Assigning, appending, copying out and converting to or from bytes all run through
 * copyUnits, which holds the capacity and termination rules; the callers differ in the unit
 * conversion they pass. Numbers are printed and parsed as bytes in a local buffer, then widened or
 * narrowed by the same route.
 */
#include "sdk/vst3/ustring.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace Steinberg {

int32 strlen16(const char16* str)
{
    if (!str)
        return 0;
    int32 n = 0;
    while (str[n])
        ++n;
    return n;
}

int32 strcmp16(const char16* a, const char16* b)
{
    // Two nulls are equal, and a null sorts before a string, even an empty one.
    if (!a || !b)
        return a == b ? 0 : (a ? 1 : -1);
    // Testing a's terminator is enough: if b ends first, the units differ and the loop stops. "ab"
    // against "a" returns 98 - 0 = 98.
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return static_cast<int32>(*a) - static_cast<int32>(*b);
}

char16* strncpy16(char16* dst, const char16* src, int32 n)
{
    if (!dst)
        return dst;
    int32 i = 0;
    for (; src && i < n && src[i]; ++i)
        dst[i] = src[i];
    // Pads the rest of n, or all of it when src is null. A source of n or more units leaves no
    // room for a terminator, as with strncpy.
    for (; i < n; ++i)
        dst[i] = 0;
    return dst;
}

void str8ToStr16(char16* dst, const char8* src, int32 n)
{
    if (!dst)
        return;
    int32 i = 0;
    // With n = 4, "abcd" gives a, b, c and the padding loop writes the final 0. A negative n sets
    // no bound, so dst must hold the whole source and a terminator. The uint8 step stops sign
    // extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
    for (; src && src[i] && (n < 0 || i < n - 1); ++i)
        dst[i] = static_cast<char16>(static_cast<uint8>(src[i]));
    if (n < 0) {
        dst[i] = 0;
        return;
    }
    for (; i < n; ++i)
        dst[i] = 0;
}

namespace {
// Copies src into dst of `capacity` units: at most capacity (or srcSize when smaller), stopping
// after a terminator; the last unit of the capacity is always 0.
template <class From, class To, class Map>
void copyUnits(To* dst, int32 capacity, const From* src, int32 srcSize, Map map)
{
    if (!dst || capacity <= 0)
        return;
    int32 count = capacity;
    if (srcSize >= 0 && srcSize < capacity)
        count = srcSize;
    int32 i = 0;
    for (; src && i < count; ++i) {
        dst[i] = map(src[i]);
        if (!src[i])
            break;
    }
    // Terminates a source cut by srcSize: for "abcdef" with srcSize 3 and capacity 8, i is 3 and
    // dst[3] becomes 0. If the loop stopped at a terminator, that 0 is already copied.
    if (i < capacity && (!src || i == count))
        dst[i] = 0;
    // Covers a source that fills the buffer: "abcdef" into capacity 4 copies four units, then this
    // turns the fourth into 0 and leaves "abc".
    dst[capacity - 1] = 0;
}
} // namespace

int32 UString::getLength() const
{
    int32 n = 0;
    while (n < thisSize && thisBuffer[n])
        ++n;
    return n;
}

UString& UString::assign(const char16* src, int32 srcSize)
{
    copyUnits(thisBuffer, thisSize, src, srcSize, [](char16 c) { return c; });
    return *this;
}

UString& UString::append(const char16* src, int32 srcSize)
{
    int32 length = getLength();
    // Starts on the old terminator with the capacity that is left. A buffer full to the end leaves
    // 0, and copyUnits then does nothing.
    copyUnits(thisBuffer + length, thisSize - length, src, srcSize, [](char16 c) { return c; });
    return *this;
}

const UString& UString::copyTo(char16* dst, int32 dstSize) const
{
    copyUnits(dst, dstSize, thisBuffer, thisSize, [](char16 c) { return c; });
    return *this;
}

UString& UString::fromAscii(const char8* src, int32 srcSize)
{
    copyUnits(thisBuffer, thisSize, src, srcSize, [](char8 c) { return static_cast<char16>(static_cast<uint8>(c)); });
    return *this;
}

const UString& UString::toAscii(char8* dst, int32 dstSize) const
{
    copyUnits(dst, dstSize, thisBuffer, thisSize, [](char16 c) { return static_cast<char8>(c & 0xFF); });
    return *this;
}

bool UString::printFloat(double value, int32 precision)
{
    char8 text[128];
    int n = std::snprintf(text, sizeof text, "%.*lf", static_cast<int>(precision), value);
    // snprintf returns the length without the terminator, so n must stay below both sizes:
    // "1.5000" needs 7 units. On failure the string keeps its old text.
    if (n < 0 || n >= thisSize || n >= static_cast<int>(sizeof text))
        return false;
    fromAscii(text);
    return true;
}

bool UString::scanFloat(double& value) const
{
    char8 text[128];
    toAscii(text, sizeof text);
    double parsed;
    if (std::sscanf(text, "%lf", &parsed) != 1)
        return false;
    // Assigned after a successful parse, so a failed scan leaves the caller's value alone.
    value = parsed;
    return true;
}

bool UString::printInt(int64 value)
{
    // The longest int64 text has 20 characters with its sign, so just the string's own capacity
    // needs checking.
    char8 text[32];
    int n = std::snprintf(text, sizeof text, "%" PRId64, value);
    if (n < 0 || n >= thisSize)
        return false;
    fromAscii(text);
    return true;
}

bool UString::scanInt(int64& value) const
{
    char8 text[128];
    toAscii(text, sizeof text);
    long long parsed;
    if (std::sscanf(text, "%lld", &parsed) != 1)
        return false;
    value = parsed;
    return true;
}

} // namespace Steinberg

#pragma once
// Text conversions at the host's edge: the interfaces speak UTF-16, the host prints UTF-8.

#include "sdk/vst3/types.h"

#include <string>

namespace qzhost {

// UTF-16 up to the terminator or `maxUnits`; unpaired surrogates become U+FFFD.
std::string toUtf8(const char16_t* text, size_t maxUnits = size_t(-1));
std::u16string toUtf16(const std::string& utf8);

// A fixed 8-bit field up to its terminator or its end.
template <size_t N>
std::string fieldText(const char (&field)[N])
{
    size_t n = 0;
    while (n < N && field[n])
        ++n;
    return std::string(field, n);
}
template <size_t N>
std::string fieldText(const char16_t (&field)[N])
{
    return toUtf8(field, N);
}

// The id as 32 uppercase hex digits of its four words, the same text on both platforms.
std::string uidText(const char* uid16);

} // namespace qzhost

#pragma once
// UTF-8 <-> UTF-16 conversion for the strings at the VST 3 interfaces.
//
// Malformed input never throws: invalid or truncated sequences and unpaired surrogates each
// become U+FFFD, so every result is well-formed.

#include "sdk/vst3/types.h"

#include <string>

namespace Steinberg::Vst::StringConvert {

std::u16string convert(const std::string& utf8Str);
std::string convert(const std::u16string& str);

// Succeeds only when the whole text fits with its terminator (fewer than maxCharacters units);
// otherwise returns false and leaves `str` untouched.
bool convert(const std::string& utf8Str, TChar* str, uint32 maxCharacters);
// Into a String128: at most 127 units plus the terminator.
bool convert(const std::string& utf8Str, String128 str);

// Up to the terminator; a null pointer gives "".
std::string convert(const TChar* str);
// Up to the terminator or `max` units.
std::string convert(const TChar* str, uint32 max);
// Bytes copied as they are, up to the terminator or `max`.
std::string convert(const char* str, uint32 max);

template <class Number>
std::u16string toString(Number value)
{
    std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

inline const TChar* toTChar(const std::u16string& str)
{
    return str.data();
}

} // namespace Steinberg::Vst::StringConvert

// Older spelling of the same functions.
namespace VST3::StringConvert {
using Steinberg::Vst::StringConvert::convert;
using Steinberg::Vst::StringConvert::toString;
using Steinberg::Vst::StringConvert::toTChar;
} // namespace VST3::StringConvert

#pragma once
// UTF-8 checks for text that goes to the page, which must always be valid UTF-8.

#include <string>
#include <string_view>

namespace VarnossQZ {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text);

// text with each byte that does not start a well-formed sequence replaced by U+FFFD.
std::string validUtf8(std::string_view text);

} // namespace VarnossQZ

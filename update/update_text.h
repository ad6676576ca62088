#pragma once
// The few text functions the update files and the server's reply share.

#include <cstdint>
#include <string>
#include <vector>

namespace VarnossQZ {

// Lines end at LF; CR is dropped anywhere; a last line without LF counts only when not empty.
std::vector<std::string> splitLines(const std::string& text);
// Space, tab, LF and CR.
bool isTrimSpace(char c);
std::string trimWhitespace(const std::string& text);
// A trimmed decimal of 1 to 18 bytes with an optional sign; out is untouched on failure.
bool parseInt64(const std::string& text, int64_t& out);

} // namespace VarnossQZ

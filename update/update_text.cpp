/*
 * Splits text into lines, trims it and reads decimal numbers, refusing a number with anything left
 * over.
 */
#include "update/update_text.h"

#include <cerrno>
#include <cstdlib>

namespace VarnossQZ {

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (const char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line += c;
        }
    }
    // Text with or without a final LF gives the same lines.
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

bool isTrimSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string trimWhitespace(const std::string& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    // Text of spaces alone stops with begin equal to end and gives an empty string.
    while (begin < end && isTrimSpace(text[begin]))
        ++begin;
    while (end > begin && isTrimSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

bool parseInt64(const std::string& text, int64_t& out)
{
    const std::string t = trimWhitespace(text);
    // Eighteen digits fit in 64 bits, so strtoll cannot overflow.
    if (t.empty() || t.size() > 18)
        return false;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(t.c_str(), &end, 10);
    // Refuses trailing text: 12x stops at the x, short of the end.
    if (end != t.c_str() + t.size())
        return false;
    out = value;
    return true;
}

} // namespace VarnossQZ

/*
 * Checks the bytes of a link and hands links to a replaceable opener. openUrl does not repeat the
 * check, so its caller runs isOpenableUrl first.
 */
#include "editor/external_url.h"

#include <string_view>

namespace VarnossQZ {

namespace {

UrlOpener& currentOpener()
{
    static UrlOpener opener;
    return opener;
}

bool isRefusedByte(unsigned char c)
{
    return c <= 0x20 || c == 0x7F || c == '"' || c == '\'';
}

// U+0080..U+009F (C1 controls), U+00A0 (no-break space) and the Unicode spaces and line
// separators U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000, as UTF-8.
bool hasRefusedSequence(std::string_view s, std::size_t i)
{
    // Past the end this yields 0, which none of the patterns contain, so a sequence cut off at the
    // end is no match.
    const auto b = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
    if (b(0) == 0xC2 && b(1) >= 0x80 && b(1) <= 0xA0)
        return true;
    if (b(0) == 0xE1 && b(1) == 0x9A && b(2) == 0x80)
        return true;
    if (b(0) == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))
        return true;
    if (b(0) == 0xE2 && b(1) == 0x81 && b(2) == 0x9F)
        return true;
    return b(0) == 0xE3 && b(1) == 0x80 && b(2) == 0x80;
}

} // namespace

bool isOpenableUrl(const std::string& url)
{
    const std::string_view s(url);
    if (!s.starts_with("https://") && !s.starts_with("http://"))
        return false;
    // Testing at every byte cannot match inside another character, because in UTF-8 the lead bytes
    // C2 and E1 to E3 are never continuation bytes. U+2009 (E2 80 89) is refused at its first
    // byte; U+2014 (E2 80 94) passes.
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (isRefusedByte(static_cast<unsigned char>(s[i])) || hasRefusedSequence(s, i))
            return false;
    }
    return true;
}

void setUrlOpener(UrlOpener opener)
{
    currentOpener() = std::move(opener);
}

bool openUrl(const std::string& url)
{
    const UrlOpener& opener = currentOpener();
    return opener ? opener(url) : openUrlWithSystem(url);
}

} // namespace VarnossQZ

/*
 * Parses dotted version text into integers and orders two versions part by part. Validation and
 * comparison both go through the same parser, so they accept exactly the same texts. Comparison is
 * numeric, so 1.10 is newer than 1.9.
 */
#include "update/version_rules.h"

#include "update/update_text.h"

#include <algorithm>

namespace VarnossQZ {

namespace {

constexpr std::size_t kMaxParts = 4;
constexpr int kMaxDigits = 9;

} // namespace

// On failure, parts may hold the numbers read so far: "1.2." returns false with 1 and 2 stored.
// Use it only after true.
bool parseVersion(const std::string& text, VersionParts& parts)
{
    std::string t = trimWhitespace(text);
    if (!t.empty() && (t[0] == 'v' || t[0] == 'V'))
        t.erase(0, 1);
    parts.clear();
    std::size_t pos = 0;
    for (;;) {
        if (pos >= t.size())
            return false; // empty text or a trailing dot
        int32_t value = 0;
        int digits = 0;
        while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') {
            // Nine digits reach at most 999999999, which fits int32_t, so the multiplication below
            // cannot overflow. Leading zeros count as digits.
            if (++digits > kMaxDigits)
                return false;
            value = value * 10 + (t[pos] - '0');
            ++pos;
        }
        if (digits == 0)
            return false;
        parts.push_back(value);
        if (pos == t.size())
            return true;
        if (t[pos] != '.' || parts.size() == kMaxParts)
            return false;
        ++pos;
    }
}

bool isValidVersion(const std::string& text)
{
    VersionParts parts;
    return parseVersion(text, parts);
}

bool isNewerVersion(const std::string& a, const std::string& b)
{
    VersionParts pa, pb;
    if (!parseVersion(a, pa) || !parseVersion(b, pb))
        return false;
    const std::size_t count = std::max(pa.size(), pb.size());
    for (std::size_t i = 0; i < count; ++i) {
        const int32_t x = i < pa.size() ? pa[i] : 0;
        const int32_t y = i < pb.size() ? pb[i] : 0;
        // The first differing part decides; 1.2 against 1.2.0 finds none and returns false.
        if (x != y)
            return x > y;
    }
    return false;
}

} // namespace VarnossQZ

/*
 * Two addresses are reduced to normalised keys and the keys compared, so differences in spelling
 * drop out. The page check turns a file address into a lower-case backslash path and any other
 * address into scheme and authority. The origin check uses a coarser key, scheme and host, and
 * also demands that the asking address carries nothing more. An address that cannot be reduced
 * yields no key, and a missing key on either side makes the answer false.
 */
#include "editor/webview/page_address_win32.h"

#include "sdk/vst3/string_convert.h"

#include <cwctype>
#include <optional>

namespace webhost {

namespace {

using Steinberg::Vst::StringConvert::convert;

// The comparison covers both fields, so a file key can equal only another file key, whatever the
// text in key.
struct PageKey {
    bool file = false;
    std::wstring key;
    bool operator==(const PageKey&) const = default;
};

std::wstring lower(std::wstring text)
{
    for (auto& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Escapes are decoded as UTF-8 bytes and converted to wide text only at the end, because one
// character may span several escapes: %C3%A9 is a single letter. A '%' without two hex digits
// stays as it is. An escaped zero byte rejects the whole text, since a path cannot contain one.
std::optional<std::wstring> percentDecoded(const std::wstring& text)
{
    const std::u16string wide(text.begin(), text.end());
    const std::string utf8 = convert(wide);
    std::string bytes;
    for (size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '%' && i + 2 < utf8.size() && hexValue(utf8[i + 1]) >= 0 && hexValue(utf8[i + 2]) >= 0) {
            const char byte = static_cast<char>(hexValue(utf8[i + 1]) * 16 + hexValue(utf8[i + 2]));
            if (byte == '\0')
                return std::nullopt;
            bytes.push_back(byte);
            i += 2;
        } else {
            bytes.push_back(utf8[i]);
        }
    }
    const std::u16string decoded = convert(bytes);
    return std::wstring(decoded.begin(), decoded.end());
}

// Accepts "C:" alone or followed by a separator; "C:name", which is relative to the drive's
// current folder, is refused.
bool isDriveStart(const std::wstring& text, size_t at)
{
    return text.size() >= at + 2 && std::iswalpha(text[at]) && text[at + 1] == L':' &&
           (text.size() == at + 2 || text[at + 2] == L'/' || text[at + 2] == L'\\');
}

// One file path in a form where equal files compare equal: backslashes, no doubled separators,
// lower case. A path that still climbs with ".." is not taken for any page.
std::optional<PageKey> fileKey(std::wstring path)
{
    for (auto& c : path)
        if (c == L'/')
            c = L'\\';
    const bool unc = path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\';
    // The seed backslash lets a share path end up with exactly two leading ones: the first input
    // backslash is added while the length is still 1, later ones in the run are dropped. Elsewhere
    // a run shrinks to one.
    std::wstring collapsed = unc ? L"\\" : L"";
    for (wchar_t c : path)
        if (!(c == L'\\' && !collapsed.empty() && collapsed.back() == L'\\' && collapsed.size() > (unc ? 1u : 0u)))
            collapsed.push_back(c);
    // The added backslash lets one search also find a dot segment at the end: "c:\a\.." is caught,
    // while a name such as "a..b" passes.
    const std::wstring wrapped = collapsed + L"\\";
    if (wrapped.find(L"\\..\\") != std::wstring::npos || wrapped.find(L"\\.\\") != std::wstring::npos)
        return std::nullopt;
    return PageKey{true, lower(collapsed)};
}

std::optional<PageKey> pageKey(const std::wstring& address)
{
    if (address.empty())
        return std::nullopt;
    // Plain paths skip the URL steps below, so '%', '#' and '?' in them are taken literally. This
    // test must come before the colon search, which would read "C:" as a scheme.
    if (isDriveStart(address, 0) || (address.size() >= 2 && address[0] == L'\\' && address[1] == L'\\'))
        return fileKey(address);

    const size_t colon = address.find(L':');
    if (colon == std::wstring::npos || colon == 0)
        return std::nullopt;
    const std::wstring scheme = lower(address.substr(0, colon));
    for (wchar_t c : scheme)
        if (!(std::iswalnum(c) || c == L'+' || c == L'-' || c == L'.'))
            return std::nullopt;
    std::wstring rest = address.substr(colon + 1);
    const size_t end = rest.find_first_of(L"?#");
    if (end != std::wstring::npos)
        rest.resize(end);
    if (rest.rfind(L"//", 0) != 0)
        return std::nullopt;
    rest.erase(0, 2);
    const size_t slash = rest.find(L'/');
    const std::wstring authority = slash == std::wstring::npos ? rest : rest.substr(0, slash);

    if (scheme != L"file") {
        if (authority.empty())
            return std::nullopt;
        return PageKey{false, scheme + L"://" + lower(authority)};
    }
    std::wstring path = slash == std::wstring::npos ? std::wstring() : rest.substr(slash);
    // Decoding comes after the cut at '?' and '#', so an escaped %23 stays part of the file name.
    auto decoded = percentDecoded(path);
    if (!decoded)
        return std::nullopt;
    path = *decoded;
    if (!authority.empty() && lower(authority) != L"localhost")
        return fileKey(L"\\\\" + authority + path);
    // "/C:/a" loses its leading slash to match the plain path "C:/a".
    if (!path.empty() && (path[0] == L'/' || path[0] == L'\\') && isDriveStart(path, 1))
        path.erase(0, 1);
    if (!isDriveStart(path, 0))
        return std::nullopt;
    return fileKey(path);
}

struct Origin {
    std::wstring key;
    bool bare = false; // nothing after the authority but "/"
};

// Scheme and authority in lower case; a file on a local drive has the file scheme's empty host.
std::optional<Origin> originOf(const std::wstring& address)
{
    if (isDriveStart(address, 0))
        return Origin{L"file://", false};
    if (address.size() >= 2 && address[0] == L'\\' && address[1] == L'\\') {
        const size_t end = address.find_first_of(L"\\/", 2);
        const std::wstring host = address.substr(2, end == std::wstring::npos ? std::wstring::npos : end - 2);
        if (host.empty())
            return std::nullopt;
        return Origin{L"file://" + lower(host), false};
    }
    const size_t colon = address.find(L':');
    if (colon == std::wstring::npos || colon == 0 || address.compare(colon + 1, 2, L"//") != 0)
        return std::nullopt;
    const std::wstring scheme = lower(address.substr(0, colon));
    for (wchar_t c : scheme)
        if (!(std::iswalnum(c) || c == L'+' || c == L'-' || c == L'.'))
            return std::nullopt;
    const size_t start = colon + 3;
    const size_t end = address.find_first_of(L"/?#", start);
    std::wstring authority = lower(address.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
    const std::wstring rest = end == std::wstring::npos ? std::wstring() : address.substr(end);
    if (scheme == L"file" && authority == L"localhost")
        authority.clear();
    if (scheme != L"file" && authority.empty())
        return std::nullopt;
    return Origin{scheme + L"://" + authority, rest.empty() || rest == L"/"};
}

} // namespace

bool isOriginOfPage(const std::wstring& address, const std::wstring& page)
{
    const auto addressIs = originOf(address);
    const auto pageIs = originOf(page);
    // Only the address has to be bare; the page normally has a path and contributes just its key.
    return addressIs && pageIs && addressIs->bare && addressIs->key == pageIs->key;
}

bool isSamePage(const std::wstring& address, const std::wstring& page)
{
    const auto pageIs = pageKey(page);
    const auto addressIs = pageKey(address);
    return pageIs && addressIs && *pageIs == *addressIs;
}

} // namespace webhost

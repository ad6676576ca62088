/*
 * Page addresses are compared as text here: the opened page yields a root ending in "/", and other
 * URLs are matched against that root or reduced to its origin. Both rest on the scheme scan, which
 * yields 0 when there is no scheme. A separate pair of functions hashes a module path into a
 * stable browser data folder name.
 */
#include "editor/webview/page_address.h"

#include "editor/webview/file_url.h"
#include "sdk/vst3/string_convert.h"

#include <cctype>
#include <cstdio>

namespace webhost {

namespace {

// "scheme:" at the start, the scheme as RFC 3986 has it.
std::size_t schemeLength(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' ||
                               text[i] == '-' || text[i] == '.'))
        ++i;
    if (i == 0 || i >= text.size() || text[i] != ':' || !std::isalpha(static_cast<unsigned char>(text[0])))
        return 0;
    return i;
}

} // namespace

std::string pageUrlFrom(const std::string& pathOrUrl)
{
    if (schemeLength(pathOrUrl) > 1) // a single letter would be a drive, not a scheme
        return pathOrUrl;
    return fileUrl(pathOrUrl);
}

std::string pageRootOf(const std::string& url)
{
    const std::size_t scheme = schemeLength(url);
    if (scheme == 0)
        return {};
    std::string base = url.substr(0, url.find_first_of("?#"));
    std::size_t pathStart = scheme + 1;
    if (base.compare(pathStart, 2, "//") == 0) {
        pathStart = base.find('/', pathStart + 2);
        if (pathStart == std::string::npos)
            return {};
    }
    const std::size_t slash = base.rfind('/');
    // A last slash before pathStart belongs to the "//" of the authority, not to a path.
    if (slash == std::string::npos || slash < pathStart)
        return {};
    return base.substr(0, slash + 1);
}

bool isWithinRoot(const std::string& url, const std::string& root)
{
    return !root.empty() && url.size() >= root.size() && url.compare(0, root.size(), root) == 0;
}

std::string originOf(const std::string& root)
{
    const std::size_t scheme = schemeLength(root);
    if (scheme == 0)
        return {};
    if (root.compare(0, scheme, "file") == 0)
        return "file://";
    if (root.compare(scheme + 1, 2, "//") != 0)
        return {};
    // The search starts behind "//"; with no further slash, end is npos and the whole text is the
    // origin.
    const std::size_t end = root.find('/', scheme + 3);
    return root.substr(0, end);
}

std::uint64_t moduleFolderHash(const std::string& utf8Path)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char16_t unit : Steinberg::Vst::StringConvert::convert(utf8Path)) {
        // Low byte first: 'A' feeds 0x41, then 0x00. Another order would rename existing folders.
        for (const unsigned byte : {unsigned(unit & 0xff), unsigned(unit >> 8)}) {
            hash ^= byte;
            hash *= 0x100000001b3ull;
        }
    }
    return hash;
}

std::string browserDataFolderName(const std::string& utf8ModulePath)
{
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx",
                  static_cast<unsigned long long>(moduleFolderHash(utf8ModulePath)));
    return std::string("webhost/") + digits;
}

} // namespace webhost

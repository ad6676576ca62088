/*
 * Local paths become file URLs in two steps. Backslashes first turn into forward slashes, then the
 * start of the result (two slashes, a drive letter or anything else) picks the prefix and whether
 * a colon stays readable. The index page address takes the same route once trailing separators are
 * cut.
 */
#include "editor/webview/file_url.h"

namespace webhost {

namespace {

bool keptAsIs(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

bool isDriveLetter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Works byte by byte, so a two-byte UTF-8 letter gives two escapes, and a '%' already in the path
// becomes %25. Passing npos keeps no colon.
std::string percentEncoded(const std::string& path, std::size_t keepColonAt)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        if (keptAsIs(c) || (c == ':' && i == keepColonAt)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace

std::string fileUrl(const std::string& path)
{
    std::string slashed = path;
    for (char& c : slashed)
        if (c == '\\')
            c = '/';
    if (slashed.rfind("//", 0) == 0) // UNC: //server/share/... names the host
        return "file:" + percentEncoded(slashed, std::string::npos);
    const bool drive = slashed.size() >= 2 && isDriveLetter(static_cast<unsigned char>(slashed[0])) && slashed[1] == ':';
    if (drive)
        return "file:///" + percentEncoded(slashed, 1);
    if (slashed.empty() || slashed[0] != '/')
        slashed.insert(slashed.begin(), '/');
    return "file://" + percentEncoded(slashed, std::string::npos);
}

std::string indexPageUrl(const std::string& contentRoot)
{
    std::string folder = contentRoot;
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    return fileUrl(folder + "/index.html");
}

} // namespace webhost

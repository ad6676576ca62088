/*
 * Keeps the update settings and the last cached reply as small text files: a header line, then
 * key=value lines. Loading is readWholeFile followed by a parser, and saving is a formatter
 * followed by writeWholeFile. A read that fails gives empty text, which parses to default settings
 * or to no cache entry, so callers need no error path. The settings reader takes each good line by
 * itself, while the cache reader accepts or refuses the entry as a whole.
 */
#include "update/update_files.h"

#include "core/file_system.h"
#include "update/update_text.h"
#include "update/version_rules.h"

#include <cstdio>

namespace VarnossQZ {

namespace {

constexpr const char* kSettingsHeader = "varnossqz-update-settings 1";
constexpr const char* kCacheHeader = "varnossqz-update-cache 1";

} // namespace

std::string readWholeFile(const std::string& path)
{
    if (path.empty())
        return {};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return {};
    std::string content;
    char buffer[8192];
    bool failed = false;
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
        content.append(buffer, n);
        // Stops a huge file early. Eight full chunks make exactly 65536 bytes and pass; one byte
        // more ends the loop and the file counts as empty.
        if (content.size() > kMaxUpdateFileBytes)
            break;
        // A short read means the end or an error, and ferror tells which. After an error the part
        // already read is dropped.
        if (n < sizeof buffer) {
            failed = std::ferror(file) != 0;
            break;
        }
    }
    std::fclose(file);
    if (failed || content.size() > kMaxUpdateFileBytes)
        return {};
    return content;
}

void writeWholeFile(const std::string& path, const std::string& content)
{
    if (path.empty())
        return;
    // Written beside and renamed over, so a failed write leaves the previous file as it was.
    createFolders(parentPath(path));
    replaceFile(path, content);
}

std::string formatSettingsFile(const UpdateSettings& settings)
{
    std::string text = std::string(kSettingsHeader) + "\n";
    text += std::string("check=") + (settings.checkEnabled ? "1" : "0") + "\n";
    text += "skip=";
    // An invalid version is written as an empty value, which reads back as no skipped version.
    if (isValidVersion(settings.skippedVersion))
        text += trimWhitespace(settings.skippedVersion);
    text += "\n";
    text += "remind_until=" + std::to_string(settings.remindUntil > 0 ? settings.remindUntil : 0) + "\n";
    return text;
}

UpdateSettings parseSettingsFile(const std::string& text)
{
    UpdateSettings settings;
    // The header is not checked here; having no equals sign, it is passed over like other such
    // lines. Of two valid lines with the same key, the later wins.
    for (const std::string& line : splitLines(text)) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = trimWhitespace(line.substr(0, eq));
        const std::string value = trimWhitespace(line.substr(eq + 1));
        if (key == "check") {
            // Other values leave the setting as it was.
            if (value == "1")
                settings.checkEnabled = true;
            else if (value == "0")
                settings.checkEnabled = false;
        } else if (key == "skip") {
            if (isValidVersion(value))
                settings.skippedVersion = value;
        } else if (key == "remind_until") {
            int64_t until = 0;
            if (parseInt64(value, until) && until > 0)
                settings.remindUntil = until;
        }
    }
    return settings;
}

std::string formatCacheFile(const UpdateCacheEntry& entry)
{
    // The body must stay on one line, or the reader would cut it at the first line break. Between
    // JSON tokens a space means the same as a line break.
    std::string body = entry.body;
    for (char& c : body)
        if (c == '\r' || c == '\n')
            c = ' ';
    std::string text = std::string(kCacheHeader) + "\n";
    text += "fetched=" + std::to_string(entry.fetched) + "\n";
    text += "status=" + std::to_string(entry.status) + "\n";
    text += "body=" + body + "\n";
    return text;
}

bool parseCacheFile(const std::string& text, UpdateCacheEntry& entry)
{
    const std::vector<std::string> lines = splitLines(text);
    // Unlike the settings, a cache file with another header is refused.
    if (lines.empty() || trimWhitespace(lines[0]) != kCacheHeader || lines.size() < 2)
        return false;
    UpdateCacheEntry local;
    bool fetchedSeen = false;
    bool statusSeen = false;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = trimWhitespace(line.substr(0, eq));
        // Split at the first equals sign and left untrimmed, so a body holding a=b keeps its own
        // signs and spaces. parseInt64 trims the numbers itself.
        const std::string rest = line.substr(eq + 1);
        int64_t number = 0;
        if (key == "fetched") {
            if (parseInt64(rest, number) && number > 0) {
                local.fetched = number;
                fetchedSeen = true;
            }
        } else if (key == "status") {
            if (parseInt64(rest, number) && number >= 100 && number <= 599) {
                local.status = static_cast<int32_t>(number);
                statusSeen = true;
            }
        } else if (key == "body") {
            local.body = rest;
        }
    }
    // A missing body is accepted, since a 404 is stored without one. A status such as 500 passes
    // the range test above but is refused here.
    if (!fetchedSeen || !statusSeen || !isCacheableStatus(local.status))
        return false;
    entry = local;
    return true;
}

bool isCacheableStatus(int32_t status)
{
    return (status >= 200 && status <= 299) || status == 404;
}

} // namespace VarnossQZ

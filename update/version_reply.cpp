/*
 * Turns an HTTP status and body into an update result, where a usable version decides success. The
 * body passes through JSON parsing, then each member is fetched as text and checked or cleaned on
 * its own. A failure before the version is accepted yields a default result; after that, a bad
 * link or missing notes cannot undo it.
 */
#include "update/version_reply.h"

#include "update/update_text.h"
#include "update/version_rules.h"

namespace VarnossQZ {

namespace {

bool isSeparatorByte(unsigned char c)
{
    return c <= 0x20 || c == 0x7F;
}

// Characters that would let a URL break out of the quoting of whatever opens it.
bool isRefusedUrlByte(unsigned char c)
{
    return isSeparatorByte(c) || c == '"' || c == '\'' || c == '<' || c == '>' || c == '\\' || c == '`';
}

bool startsWithScheme(const std::string& text, const char* prefix)
{
    std::size_t i = 0;
    for (; prefix[i] != '\0'; ++i) {
        if (i >= text.size())
            return false;
        // Setting bit 0x20 folds 'H' to 'h' and leaves ':' and '/' unchanged. It also maps 0x1A to
        // ':' and 0x0F to '/', so control bytes must be refused before this call.
        if (static_cast<char>(text[i] | 0x20) != prefix[i])
            return false;
    }
    return text.size() > i;
}

} // namespace

UpdateCheckResult resultFromReply(int32_t status, const std::string& body)
{
    if (status < 200 || status > 299)
        return {};
    return parseVersionReply(body);
}

std::string stringMemberOrEmpty(const nlohmann::json& reply, const char* key)
{
    const auto it = reply.find(key);
    if (it == reply.end() || !it->is_string())
        return {};
    return it->get<std::string>();
}

UpdateCheckResult parseVersionReply(const std::string& body)
{
    // With exceptions off, malformed JSON gives a discarded value, which the object test below
    // rejects.
    const nlohmann::json reply = nlohmann::json::parse(body, nullptr, false, false);
    if (!reply.is_object())
        return {};
    const std::string version = trimWhitespace(stringMemberOrEmpty(reply, "version"));
    if (!isValidVersion(version))
        return {};
    UpdateCheckResult result;
    result.ok = true;
    result.version = version;
    const std::string url = trimWhitespace(stringMemberOrEmpty(reply, "url"));
    if (isValidDownloadUrl(url))
        result.url = url;
    result.notes = sanitizeNotes(stringMemberOrEmpty(reply, "notes"));
    return result;
}

bool isValidDownloadUrl(const std::string& text)
{
    if (text.empty() || text.size() > kMaxDownloadUrlBytes)
        return false;
    for (const char c : text)
        if (isRefusedUrlByte(static_cast<unsigned char>(c)))
            return false;
    return startsWithScheme(text, "https://") || startsWithScheme(text, "http://");
}

std::string sanitizeNotes(const std::string& text)
{
    std::string out;
    bool pendingSpace = false;
    for (const char c : text) {
        if (isSeparatorByte(static_cast<unsigned char>(c))) {
            if (!out.empty())
                pendingSpace = true;
            continue;
        }
        if (pendingSpace)
            out += ' ';
        out += c;
        pendingSpace = false;
    }
    if (out.size() > kMaxNotesBytes) {
        // out[i] is the first byte dropped. While it is a UTF-8 continuation byte (10xxxxxx), the
        // cut moves back, so a character spanning bytes 499 to 501 is dropped whole.
        std::size_t i = kMaxNotesBytes;
        while (i > 0 && (static_cast<unsigned char>(out[i]) & 0xC0) == 0x80)
            --i;
        out = trimWhitespace(out.substr(0, i));
    }
    return out;
}

} // namespace VarnossQZ

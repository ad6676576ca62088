#pragma once
// The update server's reply: a JSON object with "version", "url" and "notes". The server is an
// outside peer, so every value is checked before anything of it reaches the page.

#include "update/update_records.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace VarnossQZ {

constexpr std::size_t kMaxDownloadUrlBytes = 2048;
constexpr std::size_t kMaxNotesBytes = 500;

// The reply of a 2xx status read as a version reply; every other status gives the empty result.
UpdateCheckResult resultFromReply(int32_t status, const std::string& body);
UpdateCheckResult parseVersionReply(const std::string& body);
// The member's text when it is a JSON string, else empty.
std::string stringMemberOrEmpty(const nlohmann::json& reply, const char* key);
// An http or https URL of at most 2048 bytes without white space, control bytes, quotes,
// angle brackets or backslashes.
bool isValidDownloadUrl(const std::string& text);
// One line of plain text: runs of white space and control bytes become one space, cut to
// 500 bytes on a character boundary.
std::string sanitizeNotes(const std::string& text);

} // namespace VarnossQZ

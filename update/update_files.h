#pragma once
// update-settings.txt and update-cache.txt: whole-file reading and writing, the writers and
// their forgiving readers.

#include "update/update_records.h"

#include <cstdint>
#include <string>

namespace VarnossQZ {

// At most this many bytes are read from a file or accepted as a reply body.
constexpr std::size_t kMaxUpdateFileBytes = 65536;

// The file's bytes; empty for an empty path, a missing or unreadable file, or one over the limit.
std::string readWholeFile(const std::string& path);
// Creates the missing folders and replaces the file as a whole: the content goes to a temporary
// file beside it, which is then renamed over it, so a failed write leaves the old file intact.
// An empty path writes nothing; errors are ignored.
void writeWholeFile(const std::string& path, const std::string& content);

std::string formatSettingsFile(const UpdateSettings& settings);
UpdateSettings parseSettingsFile(const std::string& text);

std::string formatCacheFile(const UpdateCacheEntry& entry);
// entry is written only when the text is a valid cache file.
bool parseCacheFile(const std::string& text, UpdateCacheEntry& entry);

// 200 to 299, or 404.
bool isCacheableStatus(int32_t status);

} // namespace VarnossQZ

#pragma once
// The plain records of the update check: its configuration, the user's choices, a cached reply,
// the outcome of a check and of one request, and what the page is told.

#include <cstdint>
#include <string>
#include <vector>

namespace VarnossQZ {

struct UpdateCheckConfig {
    std::string productKey;     // sent with the request
    std::string currentVersion; // the running plug-in's version
    std::string settingsPath;   // update-settings.txt; empty when there is no per-user folder
    std::string cachePath;      // update-cache.txt; empty likewise
};

struct UpdateSettings {
    bool checkEnabled = true;
    std::string skippedVersion; // empty or a valid version, trimmed
    int64_t remindUntil = 0;    // Unix time before which the prompt stays hidden; 0 = unset
};

struct UpdateCacheEntry {
    int64_t fetched = 0; // Unix time of the request
    int32_t status = 0;  // HTTP status of the reply
    std::string body;    // empty for a reply that is not 2xx
};

struct UpdateCheckResult {
    bool ok = false;     // a 2xx reply with a valid version
    std::string version; // trimmed, a leading v kept
    std::string url;     // empty when missing or refused
    std::string notes;   // sanitized, at most 500 bytes
};

struct HttpResult {
    bool ok = false;     // status 200 to 299
    int32_t status = 0;  // 0 when the request failed at any step
    std::string body;    // empty on failure
};

struct UpdateCheckSnapshot {
    bool enabled = true;
    bool checked = false;
    bool updateAvailable = false;
    bool show = false;
    std::string latestVersion;
    std::string downloadUrl;
    std::string notes;
};

// One to four numbers, each 0 to 999999999.
using VersionParts = std::vector<int32_t>;

} // namespace VarnossQZ

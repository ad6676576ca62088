#pragma once
// The once-per-process version check. The first controller's configuration starts it (unless
// checking is off or a fresh cached reply answers); a worker thread asks the update server so
// that no host thread waits on the network; the page reads a consistent snapshot and records
// the user's choices, each written to update-settings.txt at once.

#include "update/update_endpoint.h"
#include "update/update_records.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace VarnossQZ {

class UpdateChecker {
public:
    // The process-wide checker, made on first use and never destroyed: a worker may still use it
    // while the process ends.
    static UpdateChecker* instance();

    UpdateChecker() = default;
    UpdateChecker(const UpdateChecker&) = delete;
    UpdateChecker& operator=(const UpdateChecker&) = delete;

    // Acts on the first call only.
    void init(const UpdateCheckConfig& config);
    UpdateCheckSnapshot snapshot();
    void setEnabled(bool enabled);
    void remindLater();
    void skipVersion(const std::string& version);

    // The worker's part: the request, the cache and the publication.
    void runCheck();

private:
    void startCheck(); // the lock is held
    void writeSettings(); // the lock is held

    std::mutex lock;
    UpdateCheckConfig config;
    UpdateEndpoint endpoint; // taken when the check starts, for the worker
    bool initialized = false;
    bool started = false;
    bool finished = false;
    UpdateSettings settings;
    UpdateCheckResult result;
};

// Starts the worker that runs checker.runCheck(), holding a reference on this module until the
// worker has left it; false (with nothing held) when the module cannot be pinned or the thread
// cannot start.
bool startUpdateWorker(UpdateChecker& checker);

UpdateCheckSnapshot buildSnapshot(const UpdateSettings& settings, bool checked, const UpdateCheckResult& result,
                                  const std::string& currentVersion, int64_t now);
bool shouldShowUpdatePrompt(const UpdateSettings& settings, const UpdateCheckResult& result,
                            const std::string& currentVersion, int64_t now);
// Stored, at most an hour in the future and younger than a day.
bool isCacheFresh(const UpdateCacheEntry& entry, int64_t now);

constexpr int64_t kCacheLifetimeSeconds = 86400;
constexpr int64_t kCacheFutureToleranceSeconds = 3600;
constexpr int64_t kRemindLaterSeconds = 86400;
constexpr int64_t kRemindHorizonSeconds = 90000; // a remind time further ahead is ignored

} // namespace VarnossQZ

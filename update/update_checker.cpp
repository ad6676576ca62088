/*
 * Makes one version check per process and combines its outcome with the user's choices. The first
 * init loads the settings and, if checking is on, takes a fresh cached reply or starts a worker
 * that enters runCheck. The worker waits on the network without the lock and takes it again to
 * publish. The page's calls use the same lock, and each snapshot is worked out from the clock at
 * that moment, so a reminder comes due without a timer.
 */
#include "update/update_checker.h"

#include "update/http_get.h"
#include "update/process_lifetime.h"
#include "update/update_endpoint.h"
#include "update/update_files.h"
#include "update/update_text.h"
#include "update/version_reply.h"
#include "update/version_rules.h"

#include <ctime>

namespace VarnossQZ {

namespace {

int64_t unixNow()
{
    return static_cast<int64_t>(std::time(nullptr));
}

} // namespace

UpdateChecker* UpdateChecker::instance()
{
    static UpdateChecker* const checker = [] {
        // Concurrent first calls wait for this initializer and get the same object.
        auto* made = new UpdateChecker();
        keepForLifeOfProcess(made);
        return made;
    }();
    return checker;
}

void UpdateChecker::init(const UpdateCheckConfig& configuration)
{
    std::lock_guard<std::mutex> guard(lock);
    if (initialized)
        return;
    initialized = true;
    config = configuration;
    // A missing file gives the default settings, so checking is on at the first run.
    settings = parseSettingsFile(readWholeFile(config.settingsPath));
    if (settings.checkEnabled)
        startCheck();
}

void UpdateChecker::startCheck()
{
    // Never reset, so switching checking off and on again sends no second request.
    if (started)
        return;
    started = true;
    UpdateCacheEntry entry;
    if (parseCacheFile(readWholeFile(config.cachePath), entry) && isCacheFresh(entry, unixNow())) {
        result = resultFromReply(entry.status, entry.body);
        finished = true;
        return;
    }
    // The caller still holds the lock, so a worker that runs at once waits in runCheck until the
    // endpoint is in place and the caller is done.
    endpoint = updateEndpoint();
    if (!startUpdateWorker(*this))
        finished = true; // the result stays empty; no second try in this process
}

void UpdateChecker::runCheck()
{
    std::string productKey;
    std::string cachePath;
    UpdateEndpoint server;
    {
        // Copied so that the request can run unlocked; otherwise a snapshot would wait for the
        // network.
        std::lock_guard<std::mutex> guard(lock);
        productKey = config.productKey;
        cachePath = config.cachePath;
        server = endpoint;
    }
    const HttpResult reply = httpGet(server, updateRequestPath() + productKey);
    // A failed request has status 0 and is not stored, so the next process asks again. A 404 is
    // stored with an empty body.
    if (isCacheableStatus(reply.status)) {
        UpdateCacheEntry entry;
        entry.fetched = unixNow();
        entry.status = reply.status;
        if (reply.ok)
            entry.body = reply.body;
        writeWholeFile(cachePath, formatCacheFile(entry));
    }
    std::lock_guard<std::mutex> guard(lock);
    result = resultFromReply(reply.status, reply.body);
    finished = true;
}

UpdateCheckSnapshot UpdateChecker::snapshot()
{
    std::lock_guard<std::mutex> guard(lock);
    return buildSnapshot(settings, finished, result, config.currentVersion, unixNow());
}

void UpdateChecker::setEnabled(bool enabled)
{
    std::lock_guard<std::mutex> guard(lock);
    settings.checkEnabled = enabled;
    writeSettings();
    // Starts the check that init left out when checking was off. Before init there is no
    // configuration to check with.
    if (enabled && initialized)
        startCheck();
}

void UpdateChecker::remindLater()
{
    std::lock_guard<std::mutex> guard(lock);
    settings.remindUntil = unixNow() + kRemindLaterSeconds;
    writeSettings();
}

void UpdateChecker::skipVersion(const std::string& version)
{
    if (!isValidVersion(version))
        return;
    std::lock_guard<std::mutex> guard(lock);
    settings.skippedVersion = trimWhitespace(version);
    writeSettings();
}

void UpdateChecker::writeSettings()
{
    writeWholeFile(config.settingsPath, formatSettingsFile(settings));
}

UpdateCheckSnapshot buildSnapshot(const UpdateSettings& settings, bool checked, const UpdateCheckResult& result,
                                  const std::string& currentVersion, int64_t now)
{
    UpdateCheckSnapshot snapshot;
    snapshot.enabled = settings.checkEnabled;
    snapshot.checked = checked;
    snapshot.latestVersion = result.version;
    snapshot.downloadUrl = result.url;
    snapshot.notes = result.notes;
    snapshot.updateAvailable = checked && result.ok && isNewerVersion(result.version, currentVersion);
    snapshot.show = checked && shouldShowUpdatePrompt(settings, result, currentVersion, now);
    return snapshot;
}

bool shouldShowUpdatePrompt(const UpdateSettings& settings, const UpdateCheckResult& result,
                            const std::string& currentVersion, int64_t now)
{
    if (!result.ok || !isNewerVersion(result.version, currentVersion))
        return false;
    if (!settings.checkEnabled)
        return false;
    // A skip covers that version and older ones: with 1.3.0 skipped, 1.3.0 stays hidden but 1.3.1
    // can show.
    if (isValidVersion(settings.skippedVersion) && !isNewerVersion(result.version, settings.skippedVersion))
        return false;
    // A new reminder lies 86400 seconds ahead, within the 90000 limit. If the clock is then set
    // back two hours, the distance is 93600 and the prompt shows instead of staying hidden for
    // longer.
    return settings.remindUntil <= now || settings.remindUntil - now > kRemindHorizonSeconds;
}

bool isCacheFresh(const UpdateCacheEntry& entry, int64_t now)
{
    // An age of 86399 seconds is fresh, 86400 is not. The upper bound on fetched keeps a stamp
    // from a wrong clock from staying fresh for long.
    return entry.fetched > 0 && entry.fetched <= now + kCacheFutureToleranceSeconds &&
           now - entry.fetched < kCacheLifetimeSeconds;
}

} // namespace VarnossQZ

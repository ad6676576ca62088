/*
 * Reads the track's record-arm flag through a function pointer that attachReaperHost fetches from
 * the host's extension. pollRecordArm limits how often that happens, and historyAllowed weighs the
 * caller's cached flag. Without the extension the poll leaves the flag alone and history is
 * allowed.
 */
#include "core/reaper_host.h"

#include <chrono>

namespace VarnossQZ {

void attachReaperHost(ReaperHost& reaper, Steinberg::FUnknown* context)
{
    // Clears the old pair first, so a context without the extension cannot leave a stale function
    // pointer behind.
    detachReaperHost(reaper);
    reaper.extension = Steinberg::queryInterfaceOf<ReaperHostExtension>(context);
    if (!reaper.extension)
        return;
    reaper.getMediaTrackInfoValue =
        reinterpret_cast<GetMediaTrackInfoValueFn>(reaper.extension->getApiFunction("GetMediaTrackInfo_Value"));
}

void detachReaperHost(ReaperHost& reaper)
{
    reaper.extension.reset();
    reaper.getMediaTrackInfoValue = nullptr;
}

bool queryRecordArm(const ReaperHost& reaper)
{
    if (!reaper.extension || reaper.getMediaTrackInfoValue == nullptr)
        return false;
    void* track = reaper.extension->getParentObject(kReaperParentTrack);
    if (track == nullptr)
        return false;
    return reaper.getMediaTrackInfoValue(track, "I_RECARM") > 0.5;
}

std::int64_t steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void pollRecordArm(const ReaperHost& reaper, bool& recordArmed, std::int64_t& lastPoll, std::int64_t now)
{
    if (!reaper.extension)
        return;
    // After a poll at 1,000,000,000 ns, a call at 1,050,000,000 returns here and the flag keeps
    // its last value.
    if (lastPoll != 0 && now - lastPoll < kRecordArmPollInterval)
        return;
    lastPoll = now;
    recordArmed = queryRecordArm(reaper);
}

bool historyAllowed(const ReaperHost& reaper, bool recordArmed, bool transportPlayed)
{
    return !reaper.extension || transportPlayed || recordArmed;
}

} // namespace VarnossQZ

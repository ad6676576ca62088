#pragma once
// REAPER's record-arm state for the track that holds this plug-in. Under REAPER the transient
// scope collects history only while the transport has played or the track is armed; under any
// other host it always collects.

#include "sdk/vst3/funknown.h"

#include <cstdint>

namespace VarnossQZ {

// REAPER's host extension, offered by its host context.
class ReaperHostExtension : public Steinberg::FUnknown {
public:
    // The address of the REAPER API function of that name, or null.
    virtual void* PLUGIN_API getApiFunction(const char* name) = 0;
    // A parent object of this plug-in instance; kind 1 is its track.
    virtual void* PLUGIN_API getParentObject(Steinberg::uint32 kind) = 0;

    static constexpr Steinberg::Uid iid = Steinberg::makeUid(0x79655E36, 0x77EE4267, 0xA573FEF7, 0x4912C27C);
};

inline constexpr Steinberg::uint32 kReaperParentTrack = 1;

// double GetMediaTrackInfo_Value(MediaTrack* track, const char* attribute)
using GetMediaTrackInfoValueFn = double (*)(void* track, const char* attribute);

struct ReaperHost {
    Steinberg::IPtr<ReaperHostExtension> extension; // released with the record
    GetMediaTrackInfoValueFn getMediaTrackInfoValue = nullptr;
};

// Looks for the extension in the host context; a host without it leaves both fields empty.
void attachReaperHost(ReaperHost& reaper, Steinberg::FUnknown* context);
void detachReaperHost(ReaperHost& reaper);

// Asks REAPER now whether the track is armed; false whenever anything is missing.
bool queryRecordArm(const ReaperHost& reaper);

inline constexpr std::int64_t kRecordArmPollInterval = 100'000'000; // ns

// Steady-clock time in nanoseconds, for the poll.
std::int64_t steadyNanoseconds();

// Refreshes `recordArmed` at most once per poll interval (`lastPoll` 0 means never asked);
// without the extension nothing changes.
void pollRecordArm(const ReaperHost& reaper, bool& recordArmed, std::int64_t& lastPoll, std::int64_t now);

// Whether the scope may collect history for a block.
bool historyAllowed(const ReaperHost& reaper, bool recordArmed, bool transportPlayed);

} // namespace VarnossQZ

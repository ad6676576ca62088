#pragma once
// The host's main-thread loop: timers and pending work of the platform. On Linux that is the
// host's IRunLoop, which plug-ins find through the host context; on Windows the thread's message
// queue, where window timers arrive.

#include "sdk/vst3/funknown.h"

#include <chrono>

namespace qzhost {

// Runs whatever is due now. Call on the main thread only.
void pumpPlatform();

// The process-wide IRunLoop of the host when the platform has one (Linux), else null.
// Borrowed: it lives as long as the process.
Steinberg::FUnknown* platformRunLoop();

// Timers registered with the run loop (always 0 where there is none).
int platformTimerCount();

} // namespace qzhost

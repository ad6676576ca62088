/*
 * Dispatches the calling thread's queued messages until none is left, without waiting, and reports
 * no run loop or timers.
 */
#include "main_loop.h"

#include <windows.h>

namespace qzhost {

void pumpPlatform()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

Steinberg::FUnknown* platformRunLoop()
{
    return nullptr;
}

int platformTimerCount()
{
    return 0;
}

} // namespace qzhost

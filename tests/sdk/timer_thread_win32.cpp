// On Windows a timer is a thread timer that fires while the creating thread pumps messages.

#include "sdk/vst3/timer.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace Steinberg;

namespace {

// Lets a real timer run by pumping the thread's messages: pumpFor empties the queue, sleeps a
// millisecond and repeats until the time is up. The callback runs inside that dispatch on the
// test's own thread, so the plain counter needs no lock.
void pumpFor(DWORD milliseconds)
{
    ULONGLONG end = GetTickCount64() + milliseconds;
    while (GetTickCount64() < end) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(1);
    }
}

TEST(ThreadTimers, FireWhileThePumpRunsAndStopOnRelease)
{
    int ticks = 0;
    TimerCallback callback([&](Timer*) { ++ticks; });
    Timer* timer = Timer::create(&callback, 10);
    ASSERT_NE(timer, nullptr);
    pumpFor(200);
    EXPECT_GT(ticks, 0);
    timer->release();
    int after = ticks;
    // Several periods long, so a timer that survived its release would change the count.
    pumpFor(60);
    EXPECT_EQ(ticks, after);
}

TEST(ThreadTimers, HostContextIsNotUsedOnWindows)
{
    EXPECT_EQ(acceptTimerHostContext(nullptr), kNotImplemented);
    EXPECT_EQ(getModuleRunLoop(), nullptr);
}

} // namespace

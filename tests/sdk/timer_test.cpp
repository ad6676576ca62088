// Timers: the injectable source, and what a timer owner observes.

#include "fakes.h"

#include "sdk/vst3/timer.h"

#include <gtest/gtest.h>

using namespace sdktest;

namespace {

// Drives timers by hand instead of by the clock. While a ManualTimers object exists, Timer::create
// takes its timers from it, so it has to be constructed before the timer, and each fireAll ticks
// the running ones once.
TEST(Timers, RefuseNullCallbackAndZeroInterval)
{
    ManualTimers timers;
    TimerCallback callback([](Timer*) {});
    EXPECT_EQ(Timer::create(nullptr, 10), nullptr);
    EXPECT_EQ(Timer::create(&callback, 0), nullptr);
    EXPECT_EQ(timers.running(), 0);
}

TEST(Timers, InjectedSourceDrivesTheCallback)
{
    ManualTimers timers;
    int ticks = 0;
    Timer* seen = nullptr;
    TimerCallback callback([&](Timer* t) {
        ++ticks;
        seen = t;
    });
    auto timer = owned(Timer::create(&callback, 50));
    ASSERT_TRUE(timer);
    EXPECT_EQ(timers.lastInterval, 50u);
    timers.fireAll();
    timers.fireAll();
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(seen, timer.get());
    timer->stop();
    // A second stop must do nothing, since an owner may stop a timer and later release it.
    timer->stop();
    timers.fireAll();
    EXPECT_EQ(ticks, 2);
    EXPECT_TRUE(timer->isTypeOf("Timer"));
}

TEST(Timers, ACallbackMayStopAndReleaseItsTimer)
{
    ManualTimers timers;
    Timer* timer = nullptr;
    int ticks = 0;
    TimerCallback callback([&](Timer* t) {
        ++ticks;
        t->stop();
        // Drops the last reference while fireAll is still calling into this timer, so the source
        // must cope with a timer that vanishes mid-tick.
        timer->release();
        timer = nullptr;
    });
    timer = Timer::create(&callback, 5);
    ASSERT_NE(timer, nullptr);
    timers.fireAll();
    timers.fireAll();
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(timers.running(), 0);
}

TEST(Timers, TicksMoveForward)
{
    uint64 a = getTicks64();
    uint64 b = getTicks64();
    EXPECT_GE(b, a);
}

} // namespace

// On Linux timers come from the host's run loop handed over through the factory.

#include "fakes.h"

#include "sdk/vst3/plugin_factory.h"
#include "sdk/vst3/timer.h"

#include <gtest/gtest.h>

using namespace sdktest;

namespace {

// Runs timers against a fake host run loop. A test hands the loop to the factory as host context,
// Timer::create registers with the loop the module holds at that moment, and firing the loop runs
// the callback. Creation gives null when there is no loop or the loop refuses. The current loop is
// reached through a free function, not through the factory, so the fixture clears it after each
// test to keep one test's loop out of the next.
class RunLoopContext : public Implements<Linux::IRunLoop> {
public:
    explicit RunLoopContext(FakeRunLoop* loop) : loop(loop) {}
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* h, Linux::FileDescriptor fd) override
    {
        return loop->registerEventHandler(h, fd);
    }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* h) override
    {
        return loop->unregisterEventHandler(h);
    }
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* h, Linux::TimerInterval ms) override
    {
        return loop->registerTimer(h, ms);
    }
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* h) override { return loop->unregisterTimer(h); }
    FakeRunLoop* loop;
};

struct RunLoopTimers : ::testing::Test {
    void SetUp() override
    {
        factory = owned(new CPluginFactory(PFactoryInfo()));
        loop = owned(new FakeRunLoop());
    }
    // Runs before the fixture's pointers are released, so the module lets go of the loop while the
    // factory still exists.
    void TearDown() override { factory->setHostContext(nullptr); }
    IPtr<CPluginFactory> factory;
    IPtr<FakeRunLoop> loop;
};

TEST_F(RunLoopTimers, NoTimerWithoutARunLoop)
{
    TimerCallback callback([](Timer*) {});
    EXPECT_EQ(factory->setHostContext(nullptr), kResultTrue);
    EXPECT_EQ(Timer::create(&callback, 10), nullptr);
}

TEST_F(RunLoopTimers, RegisteredWithTheHostAndUnregisteredOnRelease)
{
    EXPECT_EQ(factory->setHostContext(loop->unknownCast()), kResultTrue);
    EXPECT_EQ(getModuleRunLoop(), static_cast<Linux::IRunLoop*>(loop.get()));
    int ticks = 0;
    TimerCallback callback([&](Timer*) { ++ticks; });
    // The caller owns the reference that create returns; owned takes it over, which lets the later
    // reset be the final release.
    auto timer = owned(Timer::create(&callback, 50));
    ASSERT_TRUE(timer);
    EXPECT_EQ(loop->timerCount(), 1u);
    EXPECT_EQ(loop->lastInterval, 50u);
    loop->fireAll();
    EXPECT_EQ(ticks, 1);
    timer.reset(); // releasing stops it, although the loop holds the handler
    EXPECT_EQ(loop->timerCount(), 0u);
    loop->fireAll();
    EXPECT_EQ(ticks, 1);
}

TEST_F(RunLoopTimers, ARefusingRunLoopGivesNoTimer)
{
    loop->refuse = true;
    factory->setHostContext(loop->unknownCast());
    TimerCallback callback([](Timer*) {});
    EXPECT_EQ(Timer::create(&callback, 10), nullptr);
}

TEST_F(RunLoopTimers, AnotherContextClearsTheRunLoop)
{
    factory->setHostContext(loop->unknownCast());
    // A plain FObject is a valid context but offers no run loop. The call still succeeds, and the
    // old loop's count falls back to the fixture's single reference.
    auto other = owned(new FObject());
    EXPECT_EQ(factory->setHostContext(other), kResultTrue);
    EXPECT_EQ(getModuleRunLoop(), nullptr);
    EXPECT_EQ(loop->getRefCount(), 1);
}

TEST_F(RunLoopTimers, ATimerOutlivesAChangeOfRunLoop)
{
    factory->setHostContext(loop->unknownCast());
    TimerCallback callback([](Timer*) {});
    auto timer = owned(Timer::create(&callback, 10));
    ASSERT_TRUE(timer);
    factory->setHostContext(nullptr);
    // The module no longer knows the loop here, so the timer itself must remember where it
    // registered in order to unregister.
    timer->stop();
    EXPECT_EQ(loop->timerCount(), 0u);
}

} // namespace

#include "sdk/vst3/timer.h"

#include <mutex>
#include <time.h>

namespace Steinberg {

namespace {

std::mutex runLoopMutex;
IPtr<Linux::IRunLoop>& moduleRunLoop()
{
    static IPtr<Linux::IRunLoop> loop;
    return loop;
}

class RunLoopTimer;

// What the run loop holds: a small handler separate from the timer, so that releasing the
// timer stops it even when the host keeps references to the handler.
class TimerHandler final : public FObject, public Linux::ITimerHandler {
public:
    explicit TimerHandler(RunLoopTimer* owner) : owner(owner) {}

    void PLUGIN_API onTimer() override;

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (obj && iid && answerInterface<Linux::ITimerHandler>(this, iid, obj))
            return kResultOk;
        return FObject::queryInterface(iid, obj);
    }
    uint32 PLUGIN_API addRef() override { return FObject::addRef(); }
    uint32 PLUGIN_API release() override { return FObject::release(); }

    RunLoopTimer* owner;
};

// A timer of the host's run loop: the host calls onTimer on its UI thread.
class RunLoopTimer final : public Timer {
public:
    RunLoopTimer(ITimerCallback* callback, IPtr<Linux::IRunLoop> loop)
        : callback(callback), loop(std::move(loop)), handler(owned(new TimerHandler(this)))
    {
    }
    ~RunLoopTimer() override { stop(); }

    bool start(uint32 milliseconds)
    {
        registered = loop->registerTimer(handler.get(), milliseconds) == kResultTrue;
        return registered;
    }

    void stop() override
    {
        handler->owner = nullptr;
        if (registered) {
            registered = false;
            loop->unregisterTimer(handler.get());
        }
    }

    void fire()
    {
        // The callback may release this timer; keep it alive until the call returns.
        IPtr<Timer> keep(this);
        callback->onTimer(this);
    }

private:
    ITimerCallback* callback;
    IPtr<Linux::IRunLoop> loop;
    IPtr<TimerHandler> handler;
    bool registered = false;
};

void PLUGIN_API TimerHandler::onTimer()
{
    if (owner)
        owner->fire();
}

} // namespace

tresult acceptTimerHostContext(FUnknown* context)
{
    IPtr<Linux::IRunLoop> loop = queryInterfaceOf<Linux::IRunLoop>(context);
    std::lock_guard lock(runLoopMutex);
    moduleRunLoop() = loop;
    return kResultTrue;
}

Linux::IRunLoop* getModuleRunLoop()
{
    std::lock_guard lock(runLoopMutex);
    return moduleRunLoop().get();
}

uint64 getTicks64()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64>(now.tv_sec) * 1000u + static_cast<uint64>(now.tv_nsec) / 1000000u;
}

namespace Detail {
Timer* createPlatformTimer(ITimerCallback* callback, uint32 milliseconds)
{
    IPtr<Linux::IRunLoop> loop;
    {
        std::lock_guard lock(runLoopMutex);
        loop = moduleRunLoop();
    }
    if (!loop)
        return nullptr;
    auto* timer = new RunLoopTimer(callback, loop);
    if (!timer->start(milliseconds)) {
        timer->release();
        return nullptr;
    }
    return timer;
}
} // namespace Detail

} // namespace Steinberg

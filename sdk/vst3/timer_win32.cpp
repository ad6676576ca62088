#include "sdk/vst3/timer.h"

#include <windows.h>

#include <map>
#include <mutex>

namespace Steinberg {

namespace {

class ThreadTimer;

std::mutex timersMutex;
std::map<UINT_PTR, ThreadTimer*>& liveTimers()
{
    static std::map<UINT_PTR, ThreadTimer*> timers;
    return timers;
}

// A thread timer without a window: it fires on the creating thread while that thread pumps
// messages (normally the host's UI thread).
class ThreadTimer final : public Timer {
public:
    explicit ThreadTimer(ITimerCallback* callback) : callback(callback) {}
    ~ThreadTimer() override { stop(); }

    bool start(uint32 milliseconds)
    {
        std::lock_guard lock(timersMutex);
        id = SetTimer(nullptr, 0, milliseconds, &ThreadTimer::timerProc);
        if (id == 0)
            return false;
        liveTimers()[id] = this;
        return true;
    }

    void stop() override
    {
        std::lock_guard lock(timersMutex);
        if (id == 0)
            return;
        KillTimer(nullptr, id);
        liveTimers().erase(id);
        id = 0;
    }

private:
    static void CALLBACK timerProc(HWND, UINT, UINT_PTR eventId, DWORD)
    {
        IPtr<Timer> keep;
        ThreadTimer* timer = nullptr;
        {
            std::lock_guard lock(timersMutex);
            auto it = liveTimers().find(eventId);
            if (it == liveTimers().end())
                return;
            timer = it->second;
            keep = IPtr<Timer>(timer);
        }
        // The reference keeps the timer alive even if the callback releases it.
        timer->callback->onTimer(timer);
    }

    ITimerCallback* callback;
    UINT_PTR id = 0;
};

} // namespace

tresult acceptTimerHostContext(FUnknown* context)
{
    return kNotImplemented;
}

Linux::IRunLoop* getModuleRunLoop()
{
    return nullptr;
}

uint64 getTicks64()
{
    return GetTickCount64();
}

namespace Detail {
Timer* createPlatformTimer(ITimerCallback* callback, uint32 milliseconds)
{
    auto* timer = new ThreadTimer(callback);
    if (!timer->start(milliseconds)) {
        timer->release();
        return nullptr;
    }
    return timer;
}
} // namespace Detail

} // namespace Steinberg

/*
 * Chooses where a new timer comes from: an installed factory if there is one, otherwise the
 * platform.
 */
#include "sdk/vst3/timer.h"

#include <mutex>

namespace Steinberg {

namespace {
std::mutex factoryMutex;
TimerFactory& timerFactory()
{
    static TimerFactory factory;
    return factory;
}
} // namespace

void setTimerFactory(TimerFactory factory)
{
    std::lock_guard lock(factoryMutex);
    timerFactory() = std::move(factory);
}

Timer* Timer::create(ITimerCallback* callback, uint32 milliseconds)
{
    if (!callback || milliseconds == 0)
        return nullptr;
    // Copied under the lock but called outside it, so a factory may itself call setTimerFactory or
    // Timer::create without deadlocking.
    TimerFactory factory;
    {
        std::lock_guard lock(factoryMutex);
        factory = timerFactory();
    }
    if (factory)
        return factory(callback, milliseconds);
    return Detail::createPlatformTimer(callback, milliseconds);
}

} // namespace Steinberg

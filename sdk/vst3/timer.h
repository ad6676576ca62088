#pragma once
// Repeating UI-thread timers.
//
// Windows: a thread timer, fired on the creating thread while it pumps messages.
// Linux: a timer of the host's run loop, known once IPluginFactory3::setHostContext has handed
// over a context that offers IRunLoop; without it no timer can be made.

#include "sdk/vst3/fobject.h"
#include "sdk/vst3/irunloop.h"

#include <functional>

namespace Steinberg {

class Timer;

// Not reference-counted; the timer does not keep it alive.
class ITimerCallback {
public:
    virtual ~ITimerCallback() = default;
    virtual void onTimer(Timer* timer) = 0;
};

class Timer : public FObject {
public:
    // A running timer owned by the caller (release stops it), or null when none can be made
    // (null callback, 0 ms, no timer source).
    static Timer* create(ITimerCallback* callback, uint32 milliseconds);
    // Harmless when already stopped.
    virtual void stop() = 0;

    static FClassID getFClassID() { return "Timer"; }
    FClassID isA() const override { return Timer::getFClassID(); }
    bool isA(FClassID s) const override { return isTypeOf(s, false); }
    bool isTypeOf(FClassID s, bool askBaseClass = true) const override
    {
        return classIDsEqual(s, Timer::getFClassID()) || (askBaseClass && FObject::isTypeOf(s, true));
    }
};

// Wraps a function as a timer callback.
class TimerCallback final : public ITimerCallback {
public:
    explicit TimerCallback(std::function<void(Timer*)> function) : function(std::move(function)) {}
    void onTimer(Timer* timer) override
    {
        if (function)
            function(timer);
    }

private:
    std::function<void(Timer*)> function;
};

// Replaces the platform's timer source (for tests); an empty function restores it.
using TimerFactory = std::function<Timer*(ITimerCallback* callback, uint32 milliseconds)>;
void setTimerFactory(TimerFactory factory);

// Monotonic milliseconds.
uint64 getTicks64();

// The host context of IPluginFactory3::setHostContext. On Linux a context offering IRunLoop
// becomes the module's run loop (any other context, null included, clears it) and the answer
// is kResultTrue; on Windows the call is not implemented.
tresult acceptTimerHostContext(FUnknown* context);
// The module's run loop (Linux), borrowed; null when none.
Linux::IRunLoop* getModuleRunLoop();

namespace Detail {
Timer* createPlatformTimer(ITimerCallback* callback, uint32 milliseconds);
}

} // namespace Steinberg

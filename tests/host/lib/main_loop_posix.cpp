/*
 * Polls registered file descriptors and fires due timers on the thread that pumps. Plug-ins add
 * and remove handlers through the run-loop interface; each pump serves the descriptors first and
 * then the timers. Callbacks run from inside the pump and may change the same lists, so both
 * passes work from copies and check again before each call. There is no locking, so registration
 * and pumping must stay on one thread.
 */
#include "main_loop.h"

#include "host_object.h"

#include "sdk/vst3/irunloop.h"

#include <poll.h>

#include <algorithm>
#include <vector>

namespace qzhost {

namespace {

using namespace Steinberg::Linux;
using Clock = std::chrono::steady_clock;

// Handlers are borrowed, not counted: a plug-in unregisters them before they go, and holding a
// reference would keep a timer alive that its owner means to destroy.
class RunLoop : public HostObject<IRunLoop> {
public:
    tresult PLUGIN_API registerEventHandler(IEventHandler* handler, FileDescriptor fd) override
    {
        if (!handler || fd < 0)
            return kInvalidArgument;
        events_.push_back({handler, fd});
        return kResultTrue;
    }
    tresult PLUGIN_API unregisterEventHandler(IEventHandler* handler) override
    {
        const auto before = events_.size();
        // Drops each descriptor registered with this handler, as one handler may watch several.
        std::erase_if(events_, [&](const Event& e) { return e.handler == handler; });
        return events_.size() != before ? kResultTrue : kResultFalse;
    }
    tresult PLUGIN_API registerTimer(ITimerHandler* handler, TimerInterval milliseconds) override
    {
        if (!handler || milliseconds == 0)
            return kInvalidArgument;
        const auto interval = std::chrono::milliseconds(milliseconds);
        // First due one full interval from now. The fresh id tells this registration from an
        // earlier one of the same handler.
        timers_.push_back({handler, interval, Clock::now() + interval, ++generation_});
        return kResultTrue;
    }
    tresult PLUGIN_API unregisterTimer(ITimerHandler* handler) override
    {
        const auto before = timers_.size();
        std::erase_if(timers_, [&](const Timer& t) { return t.handler == handler; });
        return timers_.size() != before ? kResultTrue : kResultFalse;
    }

    void pump()
    {
        pumpEvents();
        pumpTimers();
    }
    int timerCount() const { return int(timers_.size()); }

private:
    struct Event {
        IEventHandler* handler;
        FileDescriptor fd;
    };
    struct Timer {
        ITimerHandler* handler;
        std::chrono::milliseconds interval;
        Clock::time_point due;
        unsigned long id;
    };

    void pumpEvents()
    {
        // Iterating events_ itself would break when a callback adds or removes an entry.
        const std::vector<Event> snapshot = events_;
        for (const Event& event : snapshot) {
            pollfd p{event.fd, POLLIN, 0};
            // The zero timeout keeps the pump from blocking; a hang-up counts as ready, so the
            // handler gets to see the closed end.
            if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP)))
                continue;
            // A callback may have unregistered this handler meanwhile.
            if (std::any_of(events_.begin(), events_.end(),
                            [&](const Event& e) { return e.handler == event.handler && e.fd == event.fd; }))
                event.handler->onFDIsSet(event.fd);
        }
    }

    void pumpTimers()
    {
        const auto now = Clock::now();
        // Ids, not iterators: a callback may erase entries or reallocate timers_. A timer added
        // during this pass waits for a later pump.
        std::vector<unsigned long> due;
        for (const Timer& timer : timers_)
            if (timer.due <= now)
                due.push_back(timer.id);
        for (const unsigned long id : due) {
            const auto it = std::find_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.id == id; });
            if (it == timers_.end())
                continue;
            // Missed ticks merge into one: with an interval of 10 ms, due at 100 and now 135, the
            // next due time is 135, not 110. With now at 103 it is 110, which keeps the rhythm.
            it->due = std::max(it->due + it->interval, now);
            ITimerHandler* handler = it->handler;
            handler->onTimer(); // may change timers_
        }
    }

    std::vector<Event> events_;
    std::vector<Timer> timers_;
    unsigned long generation_ = 0;
};

RunLoop& runLoop()
{
    // Lives as long as the process: plug-ins may hold on to it until their module goes.
    static RunLoop* loop = new RunLoop;
    return *loop;
}

} // namespace

void pumpPlatform()
{
    runLoop().pump();
}

Steinberg::FUnknown* platformRunLoop()
{
    return static_cast<IRunLoop*>(&runLoop());
}

int platformTimerCount()
{
    return runLoop().timerCount();
}

} // namespace qzhost

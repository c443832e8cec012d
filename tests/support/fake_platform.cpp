/*
 * Keeps FakeTime's timers in a map keyed by increasing id. add registers a timer and returns a
 * handle whose destruction erases it, and advance fires due timers one at a time.
 */
#include "support/fake_platform.h"

namespace tavlik::test {

std::unique_ptr<TimerHandle> FakeTime::add(std::chrono::milliseconds interval, bool repeat,
                                           std::function<void()> callback)
{
    const int id = nextId_++;
    timers_.emplace(id, Timer{now_ + interval, interval, repeat, std::move(callback)});
    return std::make_unique<Handle>(*this, id);
}

void FakeTime::advance(std::chrono::microseconds duration)
{
    // A 100 ms repeating timer advanced by 250 ms fires at 100 and 200, and now ends at 250.
    const Timestamp target = now_ + duration;
    for (;;) {
        auto next = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it)
            if (it->second.due <= target && (next == timers_.end() || it->second.due < next->second.due))
                next = it;
        if (next == timers_.end())
            break;
        now_ = next->second.due;
        // The copy keeps the callback alive if it destroys its own handle, which erases the map
        // entry.
        const std::function<void()> callback = next->second.callback; // it may cancel itself
        if (next->second.repeat)
            next->second.due += next->second.interval;
        else
            next->second.due = Timestamp::max(); // fired; stays until its handle goes
        callback();
    }
    now_ = target;
}

} // namespace tavlik::test

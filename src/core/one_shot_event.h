#pragma once

#include <QCoroTask>
#include <QFutureInterface>

namespace tavlik {

// Something that happens once, awaited by any number of coroutines on the
// event loop (a refresh in flight, a keychain write). Share it through a
// shared_ptr so that it outlives the waiters' wait.
class OneShotEvent {
public:
    OneShotEvent();
    ~OneShotEvent();
    OneShotEvent(const OneShotEvent &) = delete;
    OneShotEvent &operator=(const OneShotEvent &) = delete;

    void fire();
    bool fired() const { return fired_; }
    // Completes once fire() has run (at once when it already has).
    QCoro::Task<> wait();

private:
    QFutureInterface<void> promise_;
    bool fired_ = false;
};

} // namespace tavlik

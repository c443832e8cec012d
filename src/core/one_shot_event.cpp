/*
 * Wraps a QFutureInterface as an awaitable flag: the constructor starts the promise, fire()
 * finishes it once, and wait() awaits its future.
 */
#include "core/one_shot_event.h"

#include <QCoroFuture>

namespace tavlik {

OneShotEvent::OneShotEvent() { promise_.reportStarted(); }

// Firing on destruction resumes any coroutine still waiting.
OneShotEvent::~OneShotEvent() { fire(); }

void OneShotEvent::fire()
{
    if (fired_)
        return;
    fired_ = true;
    promise_.reportFinished();
}

QCoro::Task<> OneShotEvent::wait()
{
    if (fired_)
        co_return;
    QFuture<void> future = promise_.future();
    co_await future;
}

} // namespace tavlik

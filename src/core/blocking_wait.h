#pragma once

// Runs a coroutine to completion from code that cannot co_await (tests, the
// command-line tool, main()), spinning a nested event loop while it waits.
// Unlike QCoro::waitFor, an exception thrown by the task is rethrown here
// instead of leaving the loop running forever.

#include <QCoroTask>
#include <QEventLoop>

#include <exception>
#include <optional>

namespace tavlik {

namespace detail {

template<typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
};

template<>
struct Outcome<void> {
    std::exception_ptr error;
    bool done = false;
};

template<typename T>
QCoro::Task<> settle(QCoro::Task<T> &task, Outcome<T> &outcome, QEventLoop &loop)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            outcome.value.emplace(co_await std::move(task));
    } catch (...) {
        outcome.error = std::current_exception();
    }
    outcome.done = true;
    loop.quit();
}

} // namespace detail

template<typename T>
T blockingWait(QCoro::Task<T> &&task)
{
    QEventLoop loop;
    detail::Outcome<T> outcome;
    QCoro::Task<> settling = detail::settle(task, outcome, loop);
    if (!outcome.done)
        loop.exec();
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

} // namespace tavlik

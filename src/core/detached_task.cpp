/*
 * Runs a coroutine task that no caller awaits by wrapping it in a watcher coroutine. On an
 * exception, the watcher logs one line to stderr and then calls the optional failure callback.
 * describeError supplies the log text and prefers a TypedError's "Name(field)" form over what().
 */
#include "core/detached_task.h"

#include "core/errors.h"

#include <cstdio>

namespace tavlik {

namespace {

void report(const QString &what, const QString &why)
{
    std::fprintf(stderr, "tavlik: %s failed: %s\n", qPrintable(what), qPrintable(why));
}

QCoro::Task<> watch(QCoro::Task<> task, QString what, std::function<void()> onFailure)
{
    try {
        co_await task;
        co_return;
    } catch (const std::exception &error) {
        report(what, describeError(error));
    } catch (...) {
        report(what, QStringLiteral("unknown error"));
    }
    // This is reached only after a caught exception, because a successful task returns above.
    if (onFailure)
        onFailure();
}

} // namespace

QString describeError(const std::exception &error)
{
    if (const auto *typed = dynamic_cast<const TypedError *>(&error))
        return typed->toString();
    return QString::fromUtf8(error.what());
}

void startDetached(QCoro::Task<> task, QString what, std::function<void()> onFailure)
{
    // The returned task may go: the coroutine frees itself when it ends.
    watch(std::move(task), std::move(what), std::move(onFailure));
}

} // namespace tavlik

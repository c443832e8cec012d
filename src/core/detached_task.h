#pragma once

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>

namespace tavlik {

// The text of a failure for the log: the error's own text form, which by our
// rule never holds a secret.
QString describeError(const std::exception &error);

// Starts `task` without waiting for it. A task nobody awaits would lose its
// failure silently: this one is logged ("tavlik: <what> failed: …") and, when
// given, `onFailure` runs, e.g. to tell the person waiting. Runs on the
// calling thread's event loop; the task may outlive the caller.
void startDetached(QCoro::Task<> task, QString what, std::function<void()> onFailure = {});

} // namespace tavlik

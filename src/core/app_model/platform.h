#pragma once

// The platform services the app model uses, as small interfaces: Linux
// implementations live with the host and the app library, fakes with the tests.

#include <QCoroTask>
#include <QString>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>

namespace tavlik {

// Per-user settings that survive restarts.
class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;
    // An invalid QVariant when the key is absent.
    virtual QVariant value(const QString &key) const = 0;
    virtual void setValue(const QString &key, const QVariant &value) = 0;
    virtual void remove(const QString &key) = 0;
};

// The system clipboard, plain text. Secrets are marked so that clipboard
// managers do not keep them in their history.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual QCoro::Task<> setText(QString text) = 0;
    // Empties the clipboard while it still holds what our last setText() put
    // there; what another program copied since is left alone. Where the
    // desktop refuses the write now, the wipe happens as soon as it can.
    virtual QCoro::Task<> wipe() = 0;
};

// A running timer; destroying the handle cancels it.
class TimerHandle {
public:
    virtual ~TimerHandle() = default;
};

// Timers on the event loop. Tests replace it with a fake that advances time
// without waiting.
class Scheduler {
public:
    virtual ~Scheduler() = default;
    virtual std::unique_ptr<TimerHandle> periodic(std::chrono::milliseconds interval, std::function<void()> tick) = 0;
    virtual std::unique_ptr<TimerHandle> singleShot(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
};

// The system's local-authentication prompt with a reason text: true when the
// user passed it; false when refused, unavailable or failing. Never throws.
using BiometricPrompt = std::function<QCoro::Task<bool>(QString reason)>;

} // namespace tavlik

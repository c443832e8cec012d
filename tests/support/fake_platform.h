#pragma once

// Fakes of the platform services for app-model tests: preferences in memory,
// a recording clipboard, a keychain in memory, and time that advances only
// when the test says so (firing due timers in order, without waiting).

#include "core/app_model/platform.h"
#include "core/clock.h"
#include "core/secure_store/keychain.h"

#include <QHash>
#include <QStringList>

#include <map>
#include <optional>
#include <stdexcept>

namespace tavlik::test {

class FakePreferences final : public PreferenceStore {
public:
    QVariant value(const QString &key) const override { return values.value(key); }
    void setValue(const QString &key, const QVariant &value) override { values.insert(key, value); }
    void remove(const QString &key) override { values.remove(key); }

    QHash<QString, QVariant> values;
};

class FakeClipboard final : public Clipboard {
public:
    QCoro::Task<> setText(QString text) override
    {
        if (broken)
            throw std::runtime_error("clipboard unavailable");
        writes.append(text);
        ours = true;
        co_return;
    }
    QCoro::Task<> wipe() override
    {
        if (broken)
            throw std::runtime_error("clipboard unavailable");
        if (ours)
            writes.append(QString());
        ours = false;
        co_return;
    }
    // Another program puts its own text on the clipboard.
    void copyElsewhere() { ours = false; }
    QStringList writes;
    bool ours = false;   // the clipboard holds our last write
    bool broken = false; // every write fails, as with no clipboard owner
};

// A keychain that keeps entries in a map the test owns (so they outlive a
// "restart") and answers at once.
class MemoryKeychain final : public Keychain {
public:
    explicit MemoryKeychain(QHash<QString, QString> &entries) : entries_(entries) {}
    KeychainJob *read(const QString &key) override
    {
        return done(true, entries_.contains(key) ? std::optional(entries_.value(key)) : std::nullopt);
    }
    KeychainJob *write(const QString &key, const QString &value) override
    {
        entries_.insert(key, value);
        return done(true);
    }
    KeychainJob *remove(const QString &key) override
    {
        entries_.remove(key);
        return done(true);
    }

private:
    static KeychainJob *done(bool ok, std::optional<QString> value = std::nullopt)
    {
        auto *job = new KeychainJob;
        job->finish(ok, std::move(value));
        return job;
    }
    QHash<QString, QString> &entries_;
};

class FakeTime final : public Clock, public Scheduler {
public:
    explicit FakeTime(Timestamp start) : now_(start) {}

    Timestamp now() const override { return now_; }
    std::unique_ptr<TimerHandle> periodic(std::chrono::milliseconds interval, std::function<void()> tick) override
    {
        return add(interval, true, std::move(tick));
    }
    std::unique_ptr<TimerHandle> singleShot(std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        return add(delay, false, std::move(fire));
    }

    // Moves time forward, firing every timer that falls due on the way, in
    // time order (equal times in creation order).
    void advance(std::chrono::microseconds duration);
    int activeTimers() const { return int(timers_.size()); }

private:
    struct Timer {
        Timestamp due;
        std::chrono::microseconds interval;
        bool repeat;
        std::function<void()> callback;
    };
    class Handle final : public TimerHandle {
    public:
        Handle(FakeTime &time, int id) : time_(time), id_(id) {}
        ~Handle() override { time_.timers_.erase(id_); }

    private:
        FakeTime &time_;
        int id_;
    };

    std::unique_ptr<TimerHandle> add(std::chrono::milliseconds interval, bool repeat, std::function<void()> callback);

    Timestamp now_;
    int nextId_ = 0;
    std::map<int, Timer> timers_;
};

} // namespace tavlik::test

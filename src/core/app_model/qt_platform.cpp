/*
 * Qt implementations of the preference and timer services. Preferences live in a per-user INI
 * file, or in a given file, through QSettings, and every write or removal is flushed to disk at
 * once. Each scheduler call returns a handle that owns its own heap QTimer: periodic repeats and
 * singleShot fires once.
 */
#include "core/app_model/qt_platform.h"

#include <QTimer>

namespace tavlik {

SettingsPreferenceStore::SettingsPreferenceStore()
    : settings_(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tavlik"), QStringLiteral("Tavlik"))
{}

SettingsPreferenceStore::SettingsPreferenceStore(const QString &file) : settings_(file, QSettings::IniFormat) {}

QVariant SettingsPreferenceStore::value(const QString &key) const { return settings_.value(key); }

void SettingsPreferenceStore::setValue(const QString &key, const QVariant &value)
{
    settings_.setValue(key, value);
    // Flushing now, rather than waiting for QSettings' own deferred write, keeps the value on disk
    // even if the process ends abruptly.
    settings_.sync();
}

void SettingsPreferenceStore::remove(const QString &key)
{
    settings_.remove(key);
    settings_.sync();
}

namespace {

class QtTimerHandle final : public TimerHandle {
public:
    QtTimerHandle(std::chrono::milliseconds interval, bool repeat, std::function<void()> callback) : timer_(new QTimer)
    {
        timer_->setInterval(interval);
        timer_->setSingleShot(!repeat);
        // The timer is the connection's context object, so the callback is dropped together with
        // the timer.
        QObject::connect(timer_, &QTimer::timeout, timer_, std::move(callback));
        timer_->start();
    }
    // A handle may be dropped from inside its own tick: stop now, delete later.
    ~QtTimerHandle() override
    {
        timer_->stop();
        timer_->disconnect();
        timer_->deleteLater();
    }

private:
    QTimer *timer_;
};

} // namespace

std::unique_ptr<TimerHandle> QtScheduler::periodic(std::chrono::milliseconds interval, std::function<void()> tick)
{
    return std::make_unique<QtTimerHandle>(interval, true, std::move(tick));
}

std::unique_ptr<TimerHandle> QtScheduler::singleShot(std::chrono::milliseconds delay, std::function<void()> fire)
{
    return std::make_unique<QtTimerHandle>(delay, false, std::move(fire));
}

} // namespace tavlik

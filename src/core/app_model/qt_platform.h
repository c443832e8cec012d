#pragma once

// Platform services that need nothing beyond Qt Core.

#include "core/app_model/platform.h"

#include <QSettings>

namespace tavlik {

// QSettings in the user's configuration directory ("Tavlik/Tavlik.conf").
class SettingsPreferenceStore final : public PreferenceStore {
public:
    SettingsPreferenceStore();
    // A settings file of the caller's choosing (the CLI's --config, tests).
    explicit SettingsPreferenceStore(const QString &file);

    QVariant value(const QString &key) const override;
    void setValue(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;

private:
    mutable QSettings settings_;
};

// QTimer on the current thread's event loop.
class QtScheduler final : public Scheduler {
public:
    std::unique_ptr<TimerHandle> periodic(std::chrono::milliseconds interval, std::function<void()> tick) override;
    std::unique_ptr<TimerHandle> singleShot(std::chrono::milliseconds delay, std::function<void()> fire) override;
};

} // namespace tavlik

#pragma once

#include "ui/theme/color_scheme.h"

#include <QDBusVariant>

#include <optional>

namespace tavlik {

// The desktop's colour scheme from the freedesktop settings portal
// ("org.freedesktop.appearance" "color-scheme": 1 dark, 2 light, 0 none),
// followed live through its SettingChanged signal. Without a portal it states
// no preference.
class PortalColorScheme final : public ColorSchemeSource {
    Q_OBJECT
public:
    explicit PortalColorScheme(QObject *parent = nullptr);
    std::optional<Brightness> preferred() const override { return preferred_; }

    // The portal's value as a brightness.
    static std::optional<Brightness> fromPortalValue(uint value);

private slots:
    void onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    std::optional<Brightness> preferred_;
};

} // namespace tavlik

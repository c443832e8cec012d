#pragma once

#include "ui/screens/screen.h"

#include <optional>

class QLineEdit;

namespace tavlik {

class SettingsRow;
class SwitchToggle;

// The settings tab: security (auto-lock, clipboard, secret display as choice
// rows, biometric unlock, the master password), account and sync (with the
// service address while no account is linked), theme, language (System and
// the five interface languages, each named in its own language), data (a
// new recovery kit), about. It holds no state: every row reads the model
// and calls one of its operations, and refresh() follows the model.
class SettingsScreen : public Screen {
    Q_OBJECT
public:
    explicit SettingsScreen(AppScope &scope, QWidget *parent = nullptr);

    // A row by its object name ("autoLock", "theme.dark", "language.system",
    // "server"…), for tests and the gallery.
    SettingsRow *row(const QString &name) const;
    SwitchToggle *biometricsSwitch() const { return biometrics_; }
    SwitchToggle *lockWithSessionSwitch() const { return lockWithSession_; }
    // Made only where the desktop has a system tray.
    SwitchToggle *keepInTraySwitch() const { return keepInTray_; }

protected:
    void refresh() override;

private:
    SettingsRow *addRow(QString name, QString icon, std::function<QString()> title, int trailing);
    // A row with an on/off switch at its end; pressing the row flips it.
    SwitchToggle *addSwitchRow(QString name, QString icon, std::function<QString()> title);
    QWidget *section(std::function<QString()> heading, const QList<QWidget *> &rows);
    void addChoiceRow(QString name, QString icon, std::function<QString()> title, QList<int> choices,
                      std::function<QString(int)> label, std::function<int()> current,
                      std::function<QCoro::Task<>(int)> apply);
    static QCoro::Task<> pick(QPointer<SettingsScreen> self, std::function<QString()> title, QList<int> choices,
                              std::function<QString(int)> label, int current, std::function<QCoro::Task<>(int)> apply);
    static QCoro::Task<> editServer(QPointer<SettingsScreen> self);
    static QCoro::Task<> setBiometrics(QPointer<SettingsScreen> self, bool enabled);

    QList<SettingsRow *> rows_;
    SwitchToggle *biometrics_ = nullptr;
    SwitchToggle *lockWithSession_ = nullptr;
    SwitchToggle *keepInTray_ = nullptr;
    QWidget *serverDivider_ = nullptr;
};

} // namespace tavlik

#pragma once

#include "ui/app_scope/app_scope.h"

#include <QWidget>

namespace tavlik {

class BreachBadge;
class PasswordField;
class StrengthGauge;

// A new master password as it is typed: the hidden field with, below it, the
// strength gauge and the full breach badge following the text.
class NewPasswordInput : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMinimumBits = 60;

    NewPasswordInput(AppScope &scope, QString hint, int size, QWidget *parent = nullptr);
    PasswordField *field() const { return field_; }
    StrengthGauge *gauge() const { return gauge_; }
    BreachBadge *badge() const { return badge_; }

    // The message that refuses a new password and its confirmation (the two
    // differ, or fewer than 60 bits), or "" when they may be used.
    static QString problem(const QString &password, const QString &confirmation, const AppLocalizations &l10n);

private:
    PasswordField *field_;
    StrengthGauge *gauge_;
    BreachBadge *badge_;
};

} // namespace tavlik

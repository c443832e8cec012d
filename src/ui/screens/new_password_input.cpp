/*
 * Builds one input for a new master password: a password field on top, and below it a strength
 * gauge and a breach badge sharing a row, both fed the text on every change. The static problem
 * check turns a password and its confirmation into a refusal message, or an empty string when they
 * may be used.
 */
#include "ui/screens/new_password_input.h"

#include "core/passwords/strength.h"
#include "ui/widgets/breach_badge.h"
#include "ui/widgets/password_field.h"
#include "ui/widgets/strength_gauge.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tavlik {

NewPasswordInput::NewPasswordInput(AppScope &scope, QString hint, int size, QWidget *parent)
    : QWidget(parent),
      field_(new PasswordField(scope, std::move(hint), size, this)),
      gauge_(new StrengthGauge(scope, this)),
      badge_(new BreachBadge(scope, false, this))
{
    auto *checks = new QHBoxLayout;
    checks->setSpacing(12);
    // The badge shares the row and lines up with the gauge's labels; a long
    // text wraps instead of being cut.
    checks->addWidget(gauge_, 3, Qt::AlignTop);
    auto *badgeColumn = new QVBoxLayout;
    // The top margin drops the badge to the gauge's label line, and the trailing stretch keeps it
    // at the top of its column.
    badgeColumn->setContentsMargins(0, StrengthGauge::kLabelTop, 0, 0);
    badgeColumn->addWidget(badge_);
    badgeColumn->addStretch();
    checks->addLayout(badgeColumn, 2);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(field_);
    column->addLayout(checks);
    // Focus given to this widget passes straight to the field.
    setFocusProxy(field_);
    connect(field_, &QLineEdit::textChanged, this, [this](const QString &text) {
        gauge_->setPassword(text);
        badge_->setPassword(text);
    });
}

QString NewPasswordInput::problem(const QString &password, const QString &confirmation, const AppLocalizations &l10n)
{
    // The mismatch is checked first, so a differing confirmation is reported even when the
    // password is also too weak.
    if (password != confirmation)
        return l10n.createMasterMismatch();
    if (estimateEntropy(password).bits < kMinimumBits)
        return l10n.createMasterTooWeak();
    return {};
}

} // namespace tavlik

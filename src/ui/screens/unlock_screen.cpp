/*
 * Builds the locked-vault screen and runs its unlock attempts. The constructor lays out a centred
 * column, binds label texts to the model and localizations, wires the shake animation and the
 * buttons, and starts the throttle ticker. submit() marks the screen busy and hands a copy of the
 * password to the unlockWith coroutine, which sorts the result into unlocked, wrong or failed and
 * reports back only if the screen still exists. shown() probes biometrics once, after the first
 * frame, and starts the biometric prompt when it is available. refresh() derives each control's
 * visibility and enabled state from busy_, the throttle and biometricsAvailable_.
 */
#include "ui/screens/unlock_screen.h"

#include "core/crypto/seal.h"
#include "ui/screens/recover_screen.h"
#include "ui/theme/brand_mark.h"
#include "ui/theme/icons.h"
#include "ui/widgets/button.h"
#include "ui/widgets/centered_column.h"
#include "ui/widgets/password_field.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>
#include <numbers>

namespace tavlik {

// Members are initialized in header declaration order, which creates shakeHost_ before password_,
// the field's parent.
UnlockScreen::UnlockScreen(AppScope &scope, QWidget *parent)
    : Screen(scope, parent),
      brand_(brandMark(80)),
      biometric_(new Button(scope, l10n().unlockWithBiometrics(), looks::filledButton, this)),
      shakeHost_(new QWidget(this)),
      password_(new PasswordField(scope, l10n().masterPasswordHint(), 16, shakeHost_)),
      unlock_(new Button(scope, l10n().unlockButton(), looks::filledButton, this)),
      forgot_(new Button(scope, {}, looks::textButton, this)),
      status_(nullptr),
      shake_(new QVariantAnimation(this))
{
    auto *body = new CenteredColumn(400, this);
    QVBoxLayout *column = body->column();
    column->addWidget(brand_, 0, Qt::AlignHCenter);
    column->addWidget(label([this] { return l10n().unlockTitle(); },
                            [this] { return theme().text.displayLarge.withSize(30); }, Qt::AlignCenter));
    column->addWidget(label(
        [this] {
            const VaultDocument *doc = model().doc();
            // An empty e-mail counts as none.
            const bool hasEmail = doc && doc->accountEmail && !doc->accountEmail->isEmpty();
            // Without an account e-mail the subtitle names the app instead; the count is of
            // entries not marked deleted.
            const QString owner = hasEmail ? *doc->accountEmail : l10n().appName();
            return l10n().unlockSubtitle(owner, storedItemCount());
        },
        [this] { return theme().text.bodyMedium.withColor(tokens().textMuted); }, Qt::AlignCenter));
    column->addSpacing(12);
    biometric_->setIconName(QStringLiteral("fingerprint"));
    column->addWidget(biometric_);
    auto *shakeLayout = new QHBoxLayout(shakeHost_);
    shakeLayout->setContentsMargins(0, 0, 0, 0);
    shakeLayout->addWidget(password_);
    column->addWidget(shakeHost_);
    column->addWidget(unlock_);
    bindText(forgot_, [this] { return l10n().forgotPassword(); });
    column->addWidget(forgot_, 0, Qt::AlignHCenter);
    // The status line turns to the danger colour while a throttle runs or an error is shown; its
    // text comes from statusText().
    status_ = label([this] { return statusText(); },
                    [this] {
                        const bool alarm = throttled() || !error_.isEmpty();
                        return theme().text.bodySmall.withColor(alarm ? tokens().danger : tokens().textMuted);
                    },
                    Qt::AlignCenter);
    column->addWidget(status_);

    setContent(body);

    // The animation runs t from 0 to 1 over kShakeMs; each value is turned into a sideways offset
    // by shakeOffset().
    shake_->setDuration(kShakeMs);
    shake_->setStartValue(0.0);
    shake_->setEndValue(1.0);
    // The shake moves the field itself (the layout puts it back at rest), so
    // at rest it lines up with the buttons.
    connect(shake_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &t) { password_->move(qRound(shakeOffset(t.toReal())), password_->y()); });
    // The last value change may leave the field slightly off; finishing puts it back at x = 0.
    connect(shake_, &QVariantAnimation::finished, this, [this] { password_->move(0, password_->y()); });
    connect(password_, &QLineEdit::returnPressed, this, &UnlockScreen::submit);
    connect(unlock_, &QPushButton::clicked, this, &UnlockScreen::submit);
    connect(biometric_, &QPushButton::clicked, this, &UnlockScreen::startBiometricUnlock);
    connect(forgot_, &QPushButton::clicked, this, [this] {
        const VaultDocument *doc = model().doc();
        this->scope().pages()->push(
            new RecoverScreen(this->scope(), doc ? doc->accountEmail : std::nullopt, std::nullopt));
    });
    startThrottleTicker(); // a throttle may run from an earlier screen
    refresh();
}

// The typed master password is wiped from the field before the screen goes.
UnlockScreen::~UnlockScreen() { password_->wipe(); }

// Three full swings whose 6-pixel amplitude falls linearly to zero: t = 0 gives 0, t = 1/12 gives
// (11/12) × 6 × sin(π/2) = 5.5, t = 1 gives 0 again.
qreal UnlockScreen::shakeOffset(qreal t) { return (1 - t) * 6 * std::sin(t * 3 * 2 * std::numbers::pi); }

bool UnlockScreen::shaking() const { return shake_->state() == QAbstractAnimation::Running; }

// Throttled exactly while the model reports a remaining unlock delay.
bool UnlockScreen::throttled() const { return model().unlockDelayRemaining().has_value(); }

int UnlockScreen::storedItemCount() const
{
    const VaultDocument *doc = model().doc();
    if (!doc)
        return 0;
    int count = 0;
    // Entries marked deleted are left out of the count shown in the subtitle.
    for (const auto &[id, entry] : doc->entries)
        if (!entry.deleted)
            ++count;
    return count;
}

QString UnlockScreen::statusText() const
{
    if (const auto remaining = model().unlockDelayRemaining()) {
        // Whole seconds left, rounded up: a fresh 30-second throttle reads 30.
        const auto seconds = std::chrono::ceil<std::chrono::seconds>(*remaining).count();
        // The floor of 1 keeps a zero remaining delay from reading 0; a remaining 29.2 s rounds up
        // to 30.
        return l10n().unlockRetryIn(int(qMax<qint64>(seconds, 1)));
    }
    // Priority: a running throttle outranks an error, and an error outranks the auto-lock note.
    if (!error_.isEmpty())
        return error_;
    return l10n().unlockAutoLockNote(model().autoLockMinutes());
}

void UnlockScreen::shown()
{
    // On the first show biometricsAvailable_ is still false, so the field takes the focus until a
    // probe says otherwise.
    if (!biometricsAvailable_)
        password_->setFocus();
    // probed_ keeps the probe, and so the automatic biometric prompt, to once per screen.
    if (!probed_) {
        probed_ = true;
        // After the first frame, so the system prompt opens over a drawn screen.
        QTimer::singleShot(0, this, [this] { probeBiometrics(this, &model()); });
    }
}

// Static so it can outlive the screen: the model pointer is used across the await, and the screen
// only through the QPointer after checking it.
QCoro::Task<> UnlockScreen::probeBiometrics(QPointer<UnlockScreen> self, AppModel *model)
{
    QCoro::Task<bool> asking = model->biometricsAvailable();
    const bool available = co_await asking;
    // The screen was destroyed while the model answered.
    if (!self)
        co_return;
    // Only a change of availability refreshes and moves the focus.
    if (available != self->biometricsAvailable_) {
        self->biometricsAvailable_ = available;
        self->refresh();
        // With biometrics the prompt comes first; the field waits unfocused.
        if (available)
            self->biometric_->setFocus();
    }
    if (available)
        self->startBiometricUnlock();
}

void UnlockScreen::startBiometricUnlock()
{
    // No biometric attempt while a password unlock is in flight.
    if (busy_)
        return;
    biometricUnlock(&model(), l10n().biometricReason());
}

// Works only on the model, so it needs no check that the screen still exists after the await.
QCoro::Task<> UnlockScreen::biometricUnlock(AppModel *model, QString reason)
{
    // Success changes the state (the root then leaves this screen); a refusal
    // or an error leaves everything as it is.
    try {
        QCoro::Task<bool> asking = model->unlockWithBiometrics(reason);
        co_await asking;
    } catch (...) {
    }
}

void UnlockScreen::submit()
{
    // Empty input, a running throttle or an attempt in flight makes Enter and the button do
    // nothing.
    if (busy_ || throttled() || password_->text().isEmpty())
        return;
    // busy_ and the refresh come first, so the button shows its busy state and the other buttons
    // are disabled before the await.
    busy_ = true;
    error_.clear();
    refresh();
    unlockWith(this, &model(), password_->text());
}

QCoro::Task<> UnlockScreen::unlockWith(QPointer<UnlockScreen> self, AppModel *model, QString password)
{
    // failed is the default, so any path that sets nothing reports a generic error.
    enum class Outcome { unlocked, wrong, failed } outcome = Outcome::failed;
    try {
        QCoro::Task<> unlocking = model->unlock(password);
        co_await unlocking;
        outcome = Outcome::unlocked;
    } catch (const SealException &) {
        outcome = Outcome::wrong;
    } catch (...) {
        outcome = Outcome::failed;
    }
    // The coroutine's own copy of the password is zeroed whatever the outcome, even when the
    // screen is gone.
    zeroString(&password);
    if (!self)
        co_return;
    switch (outcome) {
    case Outcome::unlocked: self->unlocked(); break;
    case Outcome::wrong: self->wrongPassword(); break;
    case Outcome::failed: self->failed(); break;
    }
}

// The field is wiped after a successful unlock.
void UnlockScreen::unlocked()
{
    busy_ = false;
    password_->wipe();
}

void UnlockScreen::wrongPassword()
{
    busy_ = false;
    // Stopping first restarts the shake from t = 0 when a second wrong password comes during a
    // shake.
    shake_->stop();
    shake_->start();
    error_ = l10n().unlockWrongPassword();
    // The wrong attempt may have started a throttle in the model; the ticker is started only if it
    // did.
    startThrottleTicker();
    refresh();
    password_->setFocus(); // the typed text stays
}

void UnlockScreen::failed()
{
    busy_ = false;
    error_ = l10n().errorGeneric();
    refresh();
}

void UnlockScreen::startThrottleTicker()
{
    // Resetting first drops any earlier ticker, so at most one runs.
    ticker_.reset();
    if (!throttled())
        return;
    // Each second the refresh redraws the countdown through statusText().
    ticker_ = scope().scheduler().periodic(std::chrono::seconds(1), [this] {
        // Read before refresh() so the end of the throttle is caught exactly once, on the tick
        // that sees it.
        const bool over = !throttled();
        refresh();
        if (over) {
            // The field is usable again: the keyboard goes back to it.
            password_->setFocus();
            ticker_.reset(); // last: this runs inside the ticker
        }
    });
}

void UnlockScreen::refresh()
{
    Screen::refresh();
    const bool throttle = throttled();
    biometric_->setVisible(biometricsAvailable_);
    biometric_->setLabel(l10n().unlockWithBiometrics());
    biometric_->setEnabled(!busy_);
    password_->setHint(l10n().masterPasswordHint());
    password_->setEnabled(!throttle);
    unlock_->setLabel(l10n().unlockButton());
    unlock_->setBusy(busy_);
    // While busy the button's enabled state is left to setBusy().
    if (!busy_)
        unlock_->setEnabled(!throttle);
    // The recovery link shows only when the model says recovery is possible.
    forgot_->setVisible(model().canRecover());
    forgot_->setEnabled(!busy_);
}

} // namespace tavlik

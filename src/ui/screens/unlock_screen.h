/*
 * Declares the unlock screen: the widgets it owns, the flags for a running attempt and biometric
 * availability, and static coroutines that carry the work across awaits. The coroutines take a
 * QPointer to the screen and check it before touching it, and the public accessors expose controls
 * and status for tests.
 */
#pragma once

#include "core/app_model/platform.h"
#include "ui/screens/screen.h"

#include <memory>

class QLabel;
class QVariantAnimation;

namespace tavlik {

class BrandMark;
class Button;
class PasswordField;

// The locked vault: master password with the throttle countdown, biometric
// unlock, and the way to recovery.
class UnlockScreen : public Screen {
    Q_OBJECT
public:
    // Duration of one shake after a wrong password, in milliseconds.
    static constexpr int kShakeMs = 280;

    explicit UnlockScreen(AppScope &scope, QWidget *parent = nullptr);
    ~UnlockScreen() override;

    PasswordField *passwordField() const { return password_; }
    Button *unlockButton() const { return unlock_; }
    Button *biometricButton() const { return biometric_; }
    Button *forgotButton() const { return forgot_; }
    QString statusText() const;
    bool throttled() const;
    bool busy() const { return busy_; }
    bool shaking() const;
    // Sideways offset of the field at t in [0, 1] of the shake.
    static qreal shakeOffset(qreal t);

    void submit();
    void startBiometricUnlock();
    void shown() override;

protected:
    void refresh() override;

private:
    static QCoro::Task<> unlockWith(QPointer<UnlockScreen> self, AppModel *model, QString password);
    static QCoro::Task<> probeBiometrics(QPointer<UnlockScreen> self, AppModel *model);
    static QCoro::Task<> biometricUnlock(AppModel *model, QString reason);
    void unlocked();
    void wrongPassword();
    void failed();
    void startThrottleTicker();
    int storedItemCount() const;

    BrandMark *brand_;
    Button *biometric_;
    QWidget *shakeHost_;
    PasswordField *password_;
    Button *unlock_;
    Button *forgot_;
    QLabel *status_;
    QVariantAnimation *shake_;
    // The one-second countdown during a throttle; null when no throttle runs.
    std::unique_ptr<TimerHandle> ticker_;
    // Text of the last failed attempt; cleared at each submit.
    QString error_;
    // True from submit() until unlockWith reports its result.
    bool busy_ = false;
    bool biometricsAvailable_ = false;
    // Set on the first shown(), so the biometric probe runs once.
    bool probed_ = false;
};

} // namespace tavlik

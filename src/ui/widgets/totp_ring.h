#pragma once

#include "core/app_model/platform.h"
#include "core/totp/totp.h"

#include <QWidget>

#include <memory>
#include <optional>

class QLabel;

namespace tavlik {

class AppScope;

// The countdown ring: the share of the 30-second step that remains, with the
// seconds in its centre.
class CountdownRing : public QWidget {
    Q_OBJECT
public:
    CountdownRing(AppScope &scope, QWidget *parent = nullptr);
    void setRemaining(int seconds);
    int remaining() const { return remaining_; }
    // `accent` while more than 6 seconds remain, `warning` for the last 6.
    QColor strokeColor() const;
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppScope &scope_;
    int remaining_ = 30;
};

// The live one-time code of an authenticator key, refreshed every second.
class TotpRing : public QWidget {
    Q_OBJECT
public:
    TotpRing(AppScope &scope, QString key, QWidget *parent = nullptr);
    ~TotpRing() override;

    void setKey(const QString &key);
    const std::optional<TotpCode> &code() const { return code_; }
    const std::optional<QString> &error() const { return error_; }
    // What the control shows: the grouped code, or "—".
    QString displayedText() const;
    CountdownRing *ring() const { return ring_; }

private:
    void tick();
    void restyle();

    AppScope &scope_;
    QString key_;
    std::optional<TotpCode> code_;
    std::optional<QString> error_;
    std::unique_ptr<TimerHandle> timer_;
    QLabel *codeLabel_;
    CountdownRing *ring_;
};

} // namespace tavlik

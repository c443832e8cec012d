#pragma once

#include "core/passwords/strength.h"

#include <QWidget>

class QLabel;

namespace tavlik {

class AppScope;

// Five segments filled by the password's estimated strength, with the level
// and the estimated bits below.
class StrengthGauge : public QWidget {
    Q_OBJECT
public:
    // Where the label row starts below the bar: side-by-side controls line up with it.
    static constexpr int kLabelTop = 4 + 8;
    StrengthGauge(AppScope &scope, QWidget *parent = nullptr);

    void setPassword(const QString &password);
    const EntropyEstimate &estimate() const { return estimate_; }
    int filledSegments() const;
    QColor levelColor() const;
    QString levelText() const;
    QString bitsText() const;
    QColor labelColor() const; // the level colour, or textMuted for an empty password

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    AppScope &scope_;
    bool empty_ = true;
    EntropyEstimate estimate_;
    QLabel *level_;
    QLabel *bits_;
};

} // namespace tavlik

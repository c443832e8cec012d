/*
 * Shows the current one-time code next to a countdown ring. TotpRing ticks at construction and
 * then every second through the scope scheduler, recomputing the code from key_ and the scope
 * clock. A TotpException stores its message in error_, and the label then shows a dash. restyle()
 * sets the label text and style and passes the remaining seconds to CountdownRing, which repaints
 * only when that number changes.
 */
#include "ui/widgets/totp_ring.h"

#include "ui/app_scope/app_scope.h"
#include "ui/theme/fonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace tavlik {

CountdownRing::CountdownRing(AppScope &scope, QWidget *parent) : QWidget(parent), scope_(scope)
{
    setFixedSize(28, 28);
}

void CountdownRing::setRemaining(int seconds)
{
    // The same value is skipped, so per-second ticks repaint only on change.
    if (seconds == remaining_)
        return;
    remaining_ = seconds;
    setAccessibleName(QString::number(seconds));
    update();
}

// More than 6 seconds left draws in the accent colour; 6 or fewer draws in the warning colour.
QColor CountdownRing::strokeColor() const { return remaining_ > 6 ? scope_.tokens().accent : scope_.tokens().warning; }

void CountdownRing::paintEvent(QPaintEvent *)
{
    const TavlikTokens &tokens = scope_.tokens();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = 2.5;
    const QRectF circle = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    painter.setPen(QPen(tokens.border, stroke));
    painter.drawEllipse(circle);
    QPen arc(strokeColor(), stroke);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    // From twelve o'clock, counter-clockwise in Qt's angles (1/16 degree).
    painter.drawArc(circle, 90 * 16, qRound(360.0 * 16 * qBound(0, remaining_, 30) / 30.0));
    painter.setPen(tokens.textMuted);
    painter.setFont(monoFont(10));
    painter.drawText(rect(), Qt::AlignCenter, QString::number(remaining_));
}

TotpRing::TotpRing(AppScope &scope, QString key, QWidget *parent)
    : QWidget(parent),
      scope_(scope),
      key_(std::move(key)),
      codeLabel_(new QLabel(this)),
      ring_(new CountdownRing(scope, this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    row->addWidget(codeLabel_);
    row->addWidget(ring_);
    row->addStretch();
    connect(&scope_, &AppScope::themeChanged, this, &TotpRing::restyle);
    // The first tick runs before the timer is armed, so a code shows at once rather than after a
    // second.
    tick();
    timer_ = scope_.scheduler().periodic(std::chrono::seconds(1), [this] { tick(); });
}

TotpRing::~TotpRing() = default; // the timer stops with the control

void TotpRing::setKey(const QString &key)
{
    key_ = key;
    tick();
}

QString TotpRing::displayedText() const { return code_ && !error_ ? code_->grouped() : QStringLiteral("\u2014"); }

void TotpRing::tick()
{
    try {
        code_ = totpNow(key_, scope_.clock());
        error_.reset(); // a valid key always shows its code
    } catch (const TotpException &exception) {
        // code_ keeps the last value, but displayedText() and restyle() show a dash while error_
        // is set.
        error_ = exception.message();
    }
    restyle();
}

void TotpRing::restyle()
{
    const TavlikTokens &tokens = scope_.tokens();
    const bool showing = code_ && !error_;
    codeLabel_->setText(displayedText());
    // A code uses the one-time-code style; the dash uses the muted body style.
    const TextStyle style = showing ? otpStyle(tokens) : scope_.theme().text.bodyLarge.withColor(tokens.textMuted);
    codeLabel_->setFont(style.font);
    codeLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(style.color->name()));
    // The accessible name is the bare code, and empty when no code shows.
    codeLabel_->setAccessibleName(showing ? code_->code : QString());
    // The ring is hidden when there is no code, and it keeps its last count until a code shows
    // again.
    ring_->setVisible(showing);
    if (showing)
        ring_->setRemaining(code_->remaining);
    ring_->update();
}

} // namespace tavlik

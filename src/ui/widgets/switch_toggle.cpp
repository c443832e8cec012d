/*
 * Paints a QCheckBox as a pill switch with its label to the right. Tokens are read at each paint,
 * so a theme change only needs a repaint. sizeHint() reserves room for the track, the gap and the
 * text.
 */
#include "ui/widgets/switch_toggle.h"

#include "ui/app_scope/app_scope.h"
#include "ui/theme/fonts.h"

#include <QPainter>

namespace tavlik {

SwitchToggle::SwitchToggle(AppScope &scope, QWidget *parent) : QCheckBox(parent), scope_(scope)
{
    setFont(textFont(14));
    setCursor(Qt::PointingHandCursor);
    connect(&scope_, &AppScope::themeChanged, this, qOverload<>(&QWidget::update));
}

QSize SwitchToggle::sizeHint() const
{
    // For example, text 80 units wide gives 36 + 10 + 80 + 4 = 130; the height is at least 32.
    return {kTrackWidth + kGap + fontMetrics().horizontalAdvance(text()) + 4, qMax(32, fontMetrics().height())};
}

void SwitchToggle::paintEvent(QPaintEvent *)
{
    const TavlikTokens &t = scope_.tokens();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The track is inset 2 units at each side, leaving room for the focus ring drawn 2 units
    // outside it, and is centred vertically.
    const QRectF track(2, (height() - kTrackHeight) / 2.0, kTrackWidth - 4, kTrackHeight);
    const bool on = isChecked();
    painter.setPen(on ? Qt::NoPen : QPen(t.border, 1));
    // A disabled switch always uses surfaceHigh, whether on or off.
    painter.setBrush(!isEnabled() ? t.surfaceHigh : on ? t.primary : t.surfaceHigh);
    painter.drawRoundedRect(track, kTrackHeight / 2.0, kTrackHeight / 2.0);
    const qreal knob = kTrackHeight - 6;
    // Knob is 14 units with a 3-unit margin: the track spans 2 to 34, so an on knob sits at x = 17
    // and an off knob at x = 5.
    const qreal x = on ? track.right() - 3 - knob : track.left() + 3;
    painter.setPen(Qt::NoPen);
    painter.setBrush(on ? t.onPrimary : t.textMuted);
    painter.drawEllipse(QRectF(x, track.top() + 3, knob, knob));
    if (hasFocus()) {
        painter.setPen(QPen(t.accent, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(-2, -2, 2, 2), kTrackHeight / 2.0 + 2, kTrackHeight / 2.0 + 2);
    }
    painter.setPen(isEnabled() ? t.text : t.textMuted);
    painter.setFont(font());
    // The label takes the rest of the width, starting at 46, after the track and the gap.
    painter.drawText(QRect(kTrackWidth + kGap, 0, width() - kTrackWidth - kGap, height()),
                     Qt::AlignVCenter | Qt::AlignLeft, text());
}

} // namespace tavlik

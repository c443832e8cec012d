/*
 * A push button that paints its own content. The style draws the frame, background and focus ring
 * with text and icon stripped; the button then draws a tinted icon, or leaves that place to a
 * Spinner child while busy, and then an elided label. The icon and label form one run,
 * left-aligned or centred in the style's contents rect. placeSpinner and paintEvent use the same x
 * formula, so the spinner sits where the icon would be. The size hints widen or narrow the style's
 * own hint by that leading part.
 */
#include "ui/widgets/button.h"

#include "ui/app_scope/app_scope.h"
#include "ui/theme/icons.h"
#include "ui/widgets/spinner.h"

#include <QEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace tavlik {

Button::Button(AppScope &scope, QString label, const char *look, QWidget *parent)
    : QPushButton(std::move(label), parent),
      scope_(scope),
      look_(look),
      spinner_(new Spinner(kIconSize, scope.tokens().textMuted, this))
{
    setLook(this, look);
    setCursor(Qt::PointingHandCursor);
    spinner_->hide();
    connect(&scope_, &AppScope::themeChanged, this, &Button::restyle);
    restyle();
}

void Button::setIconName(const QString &icon)
{
    icon_ = icon;
    // An icon changes the lead width, so the layout must ask for the size again.
    updateGeometry();
    update();
}

void Button::setContentAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    update();
}

void Button::setBusy(bool busy, const QString &busyLabel)
{
    // Unlike a bare busy toggle, a new busy label alone still passes and re-places the spinner.
    if (busy == busy_ && busyLabel == busyLabel_)
        return;
    busyLabel_ = busyLabel;
    if (busy != busy_) {
        busy_ = busy;
        if (busy) {
            // The enabled state is saved so that ending the busy mode restores it.
            enabledBeforeBusy_ = isEnabled();
            setEnabled(false);
        } else {
            setEnabled(enabledBeforeBusy_);
        }
    }
    spinner_->setVisible(busy_);
    // A screen reader hears what is shown: the busy label while busy.
    setAccessibleName(busy_ && !busyLabel_.isEmpty() ? busyLabel_ : QString());
    placeSpinner();
    updateGeometry();
    update();
}

void Button::restyle()
{
    setLook(this, look_);
    spinner_->setColor(scope_.tokens().textMuted);
    update();
}

void Button::setDanger(bool danger)
{
    danger_ = danger;
    update();
}

QColor Button::contentColor() const
{
    // The danger flag wins over the look, but only while enabled; a disabled button is muted
    // whatever its look.
    if (danger_ && isEnabled())
        return scope_.tokens().danger;
    const TavlikTokens &t = scope_.tokens();
    if (!isEnabled())
        return t.textMuted;
    if (qstrcmp(look_, looks::filledButton) == 0)
        return t.onPrimary;
    // The same onError role that the style sheet's danger rule uses.
    if (qstrcmp(look_, looks::dangerButton) == 0)
        return scope_.theme().roles.onError;
    if (qstrcmp(look_, looks::textButton) == 0)
        return t.primary;
    return t.text;
}

QRect Button::contentArea() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    // The style's contents rect lies inside the border and padding, so it moves with the focus
    // rules' smaller padding.
    return style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
}

int Button::leadWidth() const
{
    // The lead is the icon or spinner size, plus the gap only when a label follows it.
    if (busy_)
        return kIconSize + (busyLabel_.isEmpty() ? 0 : kIconGap);
    if (icon_.isEmpty())
        return 0;
    return kIconSize + (text().isEmpty() ? 0 : kIconGap);
}

QString Button::shownLabel() const
{
    // Elides fullLabel() to labelRoom(); a negative room is clamped to 0.
    return fontMetrics().elidedText(fullLabel(), Qt::ElideRight, qMax(0, labelRoom()));
}

QSize Button::sizeHint() const
{
    // The style's hint for the label alone (padding, border and minimum size
    // included), widened by what comes before the label.
    QSize hint = QPushButton::sizeHint();
    const int textWidth = fontMetrics().horizontalAdvance(text());
    const int shownWidth = fontMetrics().horizontalAdvance(fullLabel());
    // For example, with a text 60 wide, fullLabel 80 wide and an icon, the width grows by
    // kIconSize + kIconGap + 20. A fullLabel narrower than text() adds nothing.
    hint.rwidth() += leadWidth() + qMax(0, shownWidth - textWidth);
    return hint;
}

QSize Button::minimumSizeHint() const
{
    // Narrow enough to elide: the lead, an ellipsis and the frame.
    const QSize full = sizeHint();
    // The frame is what the hint holds besides the lead and the label.
    const int frame = full.width() - leadWidth() - fontMetrics().horizontalAdvance(fullLabel());
    const int least = frame + leadWidth() + fontMetrics().horizontalAdvance(QStringLiteral("W…"));
    // qMin keeps the minimum from ever exceeding the preferred width.
    return {qMin(full.width(), least), full.height()};
}

void Button::placeSpinner()
{
    if (!busy_)
        return;
    const QRect contents = contentArea();
    const QString label = shownLabel();
    const int width = leadWidth() + fontMetrics().horizontalAdvance(label);
    // Only AlignLeft is honoured; any other alignment centres the run.
    const int x = alignment_ & Qt::AlignLeft ? contents.left() : contents.left() + (contents.width() - width) / 2;
    spinner_->move(x, contents.top() + (contents.height() - kIconSize) / 2);
}

void Button::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Text and icon are cleared so the style paints neither; both are drawn below.
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButton, option); // frame, background and focus ring

    const QRect contents = contentArea();
    const QString label = shownLabel();
    const int labelWidth = fontMetrics().horizontalAdvance(label);
    const int width = leadWidth() + labelWidth;
    int x = alignment_ & Qt::AlignLeft ? contents.left() : contents.left() + (contents.width() - width) / 2;
    const QColor color = contentColor();
    // While busy the spinner child occupies the lead, so no icon is drawn.
    if (!busy_ && !icon_.isEmpty()) {
        const QPixmap pixmap = tintedIcon(icon_, color, kIconSize, devicePixelRatioF());
        painter.drawPixmap(x, contents.top() + (contents.height() - kIconSize) / 2, pixmap);
    }
    x += leadWidth();
    painter.setPen(color);
    painter.setFont(font());
    painter.drawText(QRect(x, contents.top(), labelWidth + 1, contents.height()), Qt::AlignVCenter | Qt::AlignLeft,
                     label);
}

void Button::changeEvent(QEvent *event)
{
    QPushButton::changeEvent(event);
    // Enabling changes the content colour and a font change changes the metrics, and both are only
    // taken up by painting.
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange)
        update();
}

void Button::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    // The spinner's position depends on the size, so it is placed again on every resize.
    placeSpinner();
}

} // namespace tavlik

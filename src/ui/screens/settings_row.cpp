/*
 * Paints a settings row by hand from cached texts: refresh() calls the title, subtitle and value
 * functions, stores the results, updates the accessible texts and picks the fixed height, and
 * paintEvent draws from those copies. Painting places the trailing part first, from the right
 * edge, then gives the title and subtitle whatever width is left. A theme change only repaints;
 * the texts change only through refresh().
 */
#include "ui/screens/settings_row.h"

#include "ui/app_scope/app_scope.h"
#include "ui/theme/fonts.h"
#include "ui/theme/icons.h"
#include "ui/widgets/row_highlight.h"

#include <QKeyEvent>
#include <QPainter>

namespace tavlik {

namespace {

constexpr int kPadding = 16;
constexpr int kIconSize = 22;
constexpr int kTrailingIconSize = 20;

} // namespace

SettingsRow::SettingsRow(AppScope &scope, QString iconName, std::function<QString()> title, Trailing trailing,
                         QWidget *parent)
    : PressableRow(parent),
      scope_(scope),
      iconName_(std::move(iconName)),
      title_(std::move(title)),
      trailing_(trailing)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Only check rows toggle their checked state on click; the check mark is drawn from
    // isChecked().
    setCheckable(trailing == Trailing::check);
    // qOverload picks the no-argument update() among QWidget's overloads.
    connect(&scope_, &AppScope::themeChanged, this, qOverload<>(&QWidget::update));
    // subtitle_ and value_ are still empty here, so the row starts at kHeight; texts set later
    // appear at the next refresh().
    refresh();
}

void SettingsRow::refresh()
{
    setText(title_());
    subtitleText_ = subtitle_ ? subtitle_() : QString();
    valueText_ = value_ ? value_() : QString();
    setAccessibleName(text());
    // The value, when present, is described in place of the subtitle.
    setAccessibleDescription(valueText_.isEmpty() ? subtitleText_ : valueText_);
    // E.g. the account row is 64 px tall while its sync subtitle is shown and 56 px once the
    // subtitle becomes empty.
    setFixedHeight(subtitleText_.isEmpty() ? kHeight : kHeightWithSubtitle);
    update();
}

QSize SettingsRow::sizeHint() const { return {320, subtitleText_.isEmpty() ? kHeight : kHeightWithSubtitle}; }

void SettingsRow::paintEvent(QPaintEvent *)
{
    const TavlikTokens &t = scope_.tokens();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintRowHighlight(painter, rect(), t, underMouse() || isDown(), hasFocus());
    const qreal ratio = devicePixelRatioF();
    if (!iconName_.isEmpty())
        painter.drawPixmap(QRect(kPadding, (height() - kIconSize) / 2, kIconSize, kIconSize),
                           tintedIcon(iconName_, t.textMuted, kIconSize, ratio));

    int right = width() - kPadding;
    // An unchecked check row draws nothing at its end and leaves that width to the text.
    if (trailing_ == Trailing::chevron || (trailing_ == Trailing::check && isChecked())) {
        const QString icon = trailing_ == Trailing::chevron ? QStringLiteral("chevron_right") : QStringLiteral("check");
        const QColor colour = trailing_ == Trailing::chevron ? t.textMuted : t.primary;
        painter.drawPixmap(
            QRect(right - kTrailingIconSize, (height() - kTrailingIconSize) / 2, kTrailingIconSize, kTrailingIconSize),
            tintedIcon(icon, colour, kTrailingIconSize, ratio));
        right -= kTrailingIconSize + 12;
    } else if (trailing_ == Trailing::value && !valueText_.isEmpty()) {
        painter.setFont(monoFont(14, 500));
        painter.setPen(t.textMuted);
        // The value takes at most a third of the row: on a 600 px row a wider value gets 200 px
        // and is elided.
        const int valueWidth = qMin(painter.fontMetrics().horizontalAdvance(valueText_) + 4, width() / 3);
        const QRect valueRect(right - valueWidth, 0, valueWidth, height());
        painter.drawText(valueRect, Qt::AlignRight | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(valueText_, Qt::ElideRight, valueWidth));
        right -= valueWidth + 12;
    }

    // With an icon the text starts at 16 + 22 + 16 = 54 px.
    const int left = iconName_.isEmpty() ? kPadding : kPadding + kIconSize + 16;
    // qMax keeps the width at zero when the trailing part leaves no room.
    const QRect textArea(left, 0, qMax(0, right - left), height());
    painter.setFont(textFont(15, 500));
    painter.setPen(t.text);
    const QFontMetrics titleMetrics = painter.fontMetrics();
    if (subtitleText_.isEmpty()) {
        painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter,
                         titleMetrics.elidedText(text(), Qt::ElideRight, textArea.width()));
        return;
    }
    const int titleHeight = titleMetrics.height();
    painter.setFont(textFont(13));
    const QFontMetrics subtitleMetrics = painter.fontMetrics();
    // Title, a 2 px gap and subtitle are centred as one block: with line heights 20 and 17 on a 64
    // px row, top = (64 - 20 - 2 - 17) / 2 = 12.
    const int top = (height() - titleHeight - 2 - subtitleMetrics.height()) / 2;
    painter.setFont(textFont(15, 500));
    painter.drawText(QRect(left, top, textArea.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(text(), Qt::ElideRight, textArea.width()));
    painter.setFont(textFont(13));
    painter.setPen(t.textMuted);
    painter.drawText(QRect(left, top + titleHeight + 2, textArea.width(), subtitleMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     subtitleMetrics.elidedText(subtitleText_, Qt::ElideRight, textArea.width()));
}

} // namespace tavlik

/*
 * Shows a list of key groups by breaking them greedily into lines that fit the content width and
 * centring each line. lines() is shared by heightForWidth and paintEvent, so the height the layout
 * asks for matches what is drawn. The contents margins leave room for the focus ring, which is
 * drawn around the whole widget.
 */
#include "ui/screens/key_groups.h"

#include "ui/theme/fonts.h"

#include <QPainter>

namespace tavlik {

namespace {
constexpr int kGap = 10;
constexpr int kLineGap = 8;
constexpr int kRing = 2; // room for the focus ring around the text
} // namespace

KeyGroups::KeyGroups(QStringList groups, QWidget *parent) : QWidget(parent), groups_(std::move(groups))
{
    // Set on the widget so that lines, heightForWidth and painting all measure with this same
    // font.
    QFont font = monoFont(18, 500);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.36);
    setFont(font);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setFocusPolicy(Qt::StrongFocus);
    // The margins are the ring width plus 4 pixels at the sides and 2 pixels at the top and
    // bottom.
    setContentsMargins(kRing + 4, kRing + 2, kRing + 4, kRing + 2);
}

void KeyGroups::setColors(const QColor &text, const QColor &focus)
{
    color_ = text;
    focus_ = focus;
    update();
}

// A group starts a new line when the gap plus its width would pass the given width. The first
// group always starts a line, so a group wider than the width sits alone. For example, with width
// 100 and groups 40 wide: 40, then 40+10+40=90 fits, then 90+10+40=140 starts a second line. No
// groups gives no lines.
QList<QStringList> KeyGroups::lines(int width) const
{
    const QFontMetrics metrics(font());
    QList<QStringList> result;
    int used = 0;
    for (const QString &group : groups_) {
        const int advance = metrics.horizontalAdvance(group);
        if (result.isEmpty() || used + kGap + advance > width) {
            result.append(QStringList{group});
            used = advance;
        } else {
            result.back().append(group);
            used += kGap + advance;
        }
    }
    return result;
}

int KeyGroups::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    // Lines times the font height, plus a gap between neighbouring lines, plus the margins; with
    // no groups only the margins remain.
    const int count = int(lines(width - margins.left() - margins.right()).size());
    return count * fontMetrics().height() + qMax(0, count - 1) * kLineGap + margins.top() + margins.bottom();
}

QSize KeyGroups::sizeHint() const { return {360, heightForWidth(360)}; }

void KeyGroups::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(color_);
    const QFontMetrics metrics(font());
    const QRect area = contentsRect();
    int y = area.top();
    for (const QStringList &line : lines(area.width())) {
        // Starting at minus one gap means n groups add n-1 gaps.
        int lineWidth = -kGap;
        for (const QString &group : line)
            lineWidth += kGap + metrics.horizontalAdvance(group);
        int x = area.left() + (area.width() - lineWidth) / 2;
        for (const QString &group : line) {
            // drawText takes the baseline, hence the ascent added to the line's top.
            painter.drawText(x, y + metrics.ascent(), group);
            x += metrics.horizontalAdvance(group) + kGap;
        }
        y += metrics.height() + kLineGap;
    }
    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(focus_, kRing));
        painter.setBrush(Qt::NoBrush);
        // The ring follows the widget's full rect, inside the room the margins left, not the
        // content rect.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
}

} // namespace tavlik

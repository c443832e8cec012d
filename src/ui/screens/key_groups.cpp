#include "ui/screens/key_groups.h"

#include "ui/theme/fonts.h"

#include <QPainter>

namespace tavlik {

namespace {
constexpr int kGap = 10;
constexpr int kLineGap = 8;
} // namespace

KeyGroups::KeyGroups(QStringList groups, QWidget *parent) : QWidget(parent), groups_(std::move(groups)) {
    QFont font = monoFont(18, 500);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.36);
    setFont(font);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void KeyGroups::setColor(const QColor &color) {
    color_ = color;
    update();
}

QList<QStringList> KeyGroups::lines(int width) const {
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

int KeyGroups::heightForWidth(int width) const {
    const int count = int(lines(width).size());
    return count * fontMetrics().height() + qMax(0, count - 1) * kLineGap;
}

QSize KeyGroups::sizeHint() const { return {360, heightForWidth(360)}; }

void KeyGroups::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(color_);
    const QFontMetrics metrics(font());
    int y = 0;
    for (const QStringList &line : lines(width())) {
        int lineWidth = -kGap;
        for (const QString &group : line) lineWidth += kGap + metrics.horizontalAdvance(group);
        int x = (width() - lineWidth) / 2;
        for (const QString &group : line) {
            painter.drawText(x, y + metrics.ascent(), group);
            x += metrics.horizontalAdvance(group) + kGap;
        }
        y += metrics.height() + kLineGap;
    }
}

} // namespace tavlik

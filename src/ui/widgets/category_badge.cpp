/*
 * Draws an item type's badge: a rounded square in the category colour at 14 % alpha, with the
 * category icon tinted in the full colour and centred at half the side. The static paint does all
 * the drawing, so list rows can reuse it; the widget only holds the type and its accessible name.
 * The widget repaints on a theme change and re-reads its name on a language change.
 */
#include "ui/widgets/category_badge.h"

#include "l10n/texts.h"
#include "ui/app_scope/app_scope.h"
#include "ui/theme/category.h"
#include "ui/theme/icons.h"

#include <QPainter>

namespace tavlik {

CategoryBadge::CategoryBadge(AppScope &scope, ItemType type, int side, QWidget *parent)
    : QWidget(parent),
      scope_(scope),
      type_(type),
      side_(side)
{
    setFixedSize(side, side);
    setType(type);
    connect(&scope_, &AppScope::themeChanged, this, qOverload<>(&QWidget::update));
    connect(&scope_, &AppScope::languageChanged, this, [this] { setType(type_); });
}

// Also serves as the language handler, so the accessible name is read again from the current l10n.
void CategoryBadge::setType(ItemType type)
{
    type_ = type;
    setAccessibleName(categoryLabel(type, scope_.l10n()));
    update();
}

void CategoryBadge::paint(QPainter &painter, const QRect &square, ItemType type, const TavlikTokens &tokens,
                          qreal devicePixelRatio)
{
    const QColor color = categoryColor(type, tokens);
    QColor soft = color;
    soft.setAlphaF(0.14);
    // Save and restore leave a list row's painter with its own pen, brush and render hints.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(soft);
    painter.drawRoundedRect(square, 10, 10);
    // The icon takes half the width. A 40-pixel square gets a 20-pixel icon at offset 10; a
    // 41-pixel square also gets 20 at offset 10, so the extra pixel falls to the right and bottom.
    const int iconSide = square.width() / 2;
    const QPixmap icon = tintedIcon(categoryIcon(type), color, iconSide, devicePixelRatio);
    painter.drawPixmap(square.topLeft() + QPoint((square.width() - iconSide) / 2, (square.height() - iconSide) / 2),
                       icon);
    painter.restore();
}

void CategoryBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, rect(), type_, scope_.tokens(), devicePixelRatioF());
}

} // namespace tavlik

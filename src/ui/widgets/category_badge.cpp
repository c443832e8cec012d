#include "ui/widgets/category_badge.h"

#include "l10n/texts.h"
#include "ui/app_scope/app_scope.h"
#include "ui/theme/category.h"
#include "ui/theme/icons.h"

#include <QPainter>

namespace tavlik {

CategoryBadge::CategoryBadge(AppScope &scope, ItemType type, int side, QWidget *parent)
    : QWidget(parent), scope_(scope), type_(type), side_(side) {
    setFixedSize(side, side);
    setType(type);
    connect(&scope_, &AppScope::themeChanged, this, qOverload<>(&QWidget::update));
    connect(&scope_, &AppScope::languageChanged, this, [this] { setType(type_); });
}

void CategoryBadge::setType(ItemType type) {
    type_ = type;
    setAccessibleName(categoryLabel(type, scope_.l10n()));
    update();
}

void CategoryBadge::paintEvent(QPaintEvent *) {
    const QColor color = categoryColor(type_, scope_.tokens());
    QColor soft = color;
    soft.setAlphaF(0.14);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(soft);
    painter.drawRoundedRect(rect(), 10, 10);
    const int iconSide = side_ / 2;
    const QPixmap icon = tintedIcon(categoryIcon(type_), color, iconSide, devicePixelRatioF());
    painter.drawPixmap(QPoint((side_ - iconSide) / 2, (side_ - iconSide) / 2), icon);
}

} // namespace tavlik

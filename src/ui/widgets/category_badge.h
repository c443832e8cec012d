#pragma once

#include "core/vault/item_type.h"

#include <QWidget>

namespace tavlik {

class AppScope;

// The icon square of an item type: its category colour at 14 % behind the
// icon in the full colour.
class CategoryBadge : public QWidget {
    Q_OBJECT
public:
    CategoryBadge(AppScope &scope, ItemType type, int side, QWidget *parent = nullptr);
    void setType(ItemType type);
    ItemType type() const { return type_; }
    // The badge drawn into a square (list rows paint it without a widget).
    static void paint(class QPainter &painter, const QRect &square, ItemType type, const struct TavlikTokens &tokens,
                      qreal devicePixelRatio);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppScope &scope_;
    ItemType type_;
    int side_;
};

} // namespace tavlik

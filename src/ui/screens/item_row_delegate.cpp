/*
 * Paints the rows of the vault list view from the roles of ItemListModel, choosing between a
 * heading and an item row by KindRole. A heading draws its localised label in upper case. An item
 * row draws, in order, an optional swipe underlay, the selection fill, the focus ring, the
 * category badge, the elided title and subtitle, and a star for favourites. sizeHint uses the same
 * KindRole test to pick one of the two fixed heights. The swipe is set from outside; only the row
 * it names is shifted left.
 */
#include "ui/screens/item_row_delegate.h"

#include "core/vault/item_list_model.h"
#include "l10n/texts.h"
#include "ui/app_scope/app_scope.h"
#include "ui/screens/row_swipe.h"
#include "ui/theme/fonts.h"
#include "ui/theme/icons.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/category_badge.h"

#include <QPainter>

namespace tavlik {

// The scope is held by reference, so it has to outlive the delegate.
ItemRowDelegate::ItemRowDelegate(AppScope &scope, QObject *parent) : QStyledItemDelegate(parent), scope_(scope) {}

// Used for painting and for screen readers, so both fall back to the category label when the name
// is empty.
QString ItemRowDelegate::titleOf(const AppScope &scope, const QModelIndex &index)
{
    const QString name = index.data(ItemListModel::NameRole).toString();
    return name.isEmpty() ? categoryLabel(ItemType(index.data(ItemListModel::TypeRole).toInt()), scope.l10n()) : name;
}

QSize ItemRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const bool heading = index.data(ItemListModel::KindRole).toInt() == int(ItemListModel::RowKind::heading);
    return {option.rect.width(), heading ? kHeadingHeight : kRowHeight};
}

void ItemRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const TavlikTokens &t = scope_.tokens();
    const AppLocalizations &l10n = scope_.l10n();
    // Every part of a row is drawn inside this rectangle, inset 8 pixels on each side.
    const QRect area = option.rect.adjusted(8, 0, -8, 0);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (index.data(ItemListModel::KindRole).toInt() == int(ItemListModel::RowKind::heading)) {
        const auto heading = ItemListModel::Heading(index.data(ItemListModel::HeadingRole).toInt());
        // Any heading other than favourites or trash is labelled as all items.
        const QString text = heading == ItemListModel::Heading::favorites ? l10n.favorites()
                             : heading == ItemListModel::Heading::trash   ? l10n.trash()
                                                                          : l10n.allItems();
        const TextStyle style = labelSmallCaps(t);
        painter->setFont(style.font);
        painter->setPen(t.textMuted);
        painter->drawText(area.adjusted(8, 8, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text.toUpper());
        painter->restore();
        return;
    }
    // The underlay is drawn only when the swipe names this index and has moved it by a positive
    // offset.
    if (swipe_ && swipe_->offset() > 0 && swipe_->row() == index) {
        // Under the row: the copy action, uncovered as the row moves away.
        const QRect under = area.adjusted(0, 2, 0, -2);
        painter->setPen(Qt::NoPen);
        painter->setBrush(t.primarySoft);
        painter->drawRoundedRect(under, 10, 10);
        // A 22-pixel icon, 20 pixels from the right end and centred vertically: a 64-high row
        // gives an underlay 60 high, so the icon sits 19 pixels below its top.
        painter->drawPixmap(
            under.right() - 20 - 22, under.top() + (under.height() - 22) / 2,
            tintedIcon(QStringLiteral("content_copy"), t.primary, 22, painter->device()->devicePixelRatioF()));
        // Everything drawn after this is shifted left by the offset. The background rectangle
        // covers the underlay where the row now sits, so only the uncovered strip shows the copy
        // action; restore() at the end removes the shift.
        painter->translate(-swipe_->offset(), 0);
        painter->setBrush(t.background);
        painter->drawRect(area);
    }
    const bool selected = option.state & QStyle::State_Selected;
    // The focus ring is drawn only while the view's window is active.
    const bool focused = (option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_Active);
    if (selected) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(t.primarySoft);
        painter->drawRoundedRect(area.adjusted(0, 2, 0, -2), 10, 10);
    }
    if (focused) {
        painter->setPen(QPen(t.accent, 2));
        painter->setBrush(Qt::NoBrush);
        // The 1-pixel inset keeps the 2-pixel pen inside the selection shape.
        painter->drawRoundedRect(QRectF(area).adjusted(1, 3, -1, -3), 10, 10);
    }
    // A 40-pixel square 8 pixels from the left, centred: in a 64-high row it starts 12 pixels
    // down.
    const QRect badge(area.left() + 8, area.top() + (area.height() - 40) / 2, 40, 40);
    CategoryBadge::paint(*painter, badge, ItemType(index.data(ItemListModel::TypeRole).toInt()), t,
                         painter->device()->devicePixelRatioF());

    const bool favorite = index.data(ItemListModel::FavoriteRole).toBool();
    const int textLeft = badge.right() + 13;
    // A favourite keeps 36 pixels at the right for the star; other rows keep 12.
    const int textRight = area.right() - (favorite ? 36 : 12);
    const QString subtitle = index.data(ItemListModel::SubtitleRole).toString();
    const QFont titleFont = textFont(15, 600);
    const QFont subtitleFont = monoFont(13);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics subtitleMetrics(subtitleFont);
    // Clamped to zero so a very narrow row does not produce a negative width.
    const int width = qMax(0, textRight - textLeft);
    // The title and subtitle are centred as one block: with a 20-pixel title and a 17-pixel
    // subtitle it is 39 high, so in a 64-high row the title starts 12 pixels down.
    const int block = titleMetrics.height() + (subtitle.isEmpty() ? 0 : 2 + subtitleMetrics.height());
    int y = area.top() + (area.height() - block) / 2;
    painter->setFont(titleFont);
    painter->setPen(t.text);
    painter->drawText(QRect(textLeft, y, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(titleOf(scope_, index), Qt::ElideRight, width));
    if (!subtitle.isEmpty()) {
        y += titleMetrics.height() + 2;
        painter->setFont(subtitleFont);
        painter->setPen(t.textMuted);
        painter->drawText(QRect(textLeft, y, width, subtitleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          subtitleMetrics.elidedText(subtitle, Qt::ElideRight, width));
    }
    if (favorite) {
        const QPixmap star =
            tintedIcon(QStringLiteral("star-fill"), t.accent, 16, painter->device()->devicePixelRatioF());
        // The 16-pixel star sits 28 pixels from the right edge, inside the 36 pixels kept for it.
        painter->drawPixmap(area.right() - 28, area.top() + (area.height() - 16) / 2, star);
    }
    painter->restore();
}

} // namespace tavlik

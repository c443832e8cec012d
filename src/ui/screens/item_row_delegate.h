#pragma once

#include <QStyledItemDelegate>

namespace tavlik {

class AppScope;
class RowSwipe;

// Paints the rows of the vault list (ItemListModel): section headings in
// the small-caps label style, and item rows with the category badge (40),
// the name (or the category's label when the name is empty), the subtitle in
// the monospaced face and a star for favourites; the selected row on
// `primarySoft`.
class ItemRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 64;
    static constexpr int kHeadingHeight = 36;

    ItemRowDelegate(AppScope &scope, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The text a row shows as its title (and says to a screen reader).
    static QString titleOf(const AppScope &scope, const QModelIndex &index);
    // The swipe whose row is drawn moved towards the start, over the
    // copy action (`primarySoft`, the copy icon in `primary` at the end).
    void setSwipe(const RowSwipe *swipe) { swipe_ = swipe; }

private:
    AppScope &scope_;
    const RowSwipe *swipe_ = nullptr;
};

} // namespace tavlik

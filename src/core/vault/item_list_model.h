#pragma once

// The rows of the vault list as a Qt model, for a view that paints them (a
// list of 10 000 items must not be 10 000 widgets). It follows the app model
// row by row: each change of the model is diffed against the rows shown, so
// one save moves, inserts, removes or updates single rows instead of
// resetting the list. Search texts are lower-cased once per item change, not
// per keystroke. What it keeps of decrypted items is wiped when the vault
// locks.

#include "core/vault/item_type.h"

#include <QAbstractListModel>
#include <QHash>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace tavlik {

class AppModel;

class ItemListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class RowKind { heading, item };
    // Section headings: favourites first, then the rest ("All items", or
    // "Trash" in the trash view) when there were favourites.
    enum class Heading { favorites, allItems, trash };
    // What the list shows when it has no item row.
    enum class EmptyState { none, trashEmpty, vaultEmpty, noMatch };
    enum Role {
        KindRole = Qt::UserRole + 1, // RowKind
        IdRole,                      // item id (items)
        HeadingRole,                 // Heading (headings)
        TypeRole,                    // ItemType as int (items)
        NameRole,                    // the item name, possibly empty (items)
        SubtitleRole,                // itemSubtitle (items)
        FavoriteRole,                // bool (items)
    };

    explicit ItemListModel(AppModel &model, QObject *parent = nullptr);
    ~ItemListModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    // Headings can be neither selected nor reached with the arrow keys.
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The filters. The category and the trash view exclude each other:
    // setting one clears the other.
    void setQuery(const QString &text);
    void setCategory(std::optional<ItemType> type);
    void setTrashView(bool on);
    const QString &query() const { return query_; }
    std::optional<ItemType> category() const { return category_; }
    bool trashView() const { return trashView_; }

    // Item rows shown (headings not counted), and their ids in order.
    int itemCount() const;
    QStringList itemIds() const;
    std::optional<QString> idAt(int row) const;
    // The row of an item, or -1.
    int rowOf(const QString &id) const;
    EmptyState emptyState() const;

    // Reads the app model again and applies the difference (the app model's
    // changed() does this).
    void sync();
    // True while a difference is being applied: a view's current row that
    // moves then was moved by the model, not by the person.
    bool applying() const { return applying_; }

signals:
    // Once after each difference, however many rows it touched.
    void rowsApplied();

private:
    struct Entry;
    struct Row {
        QString key; // item id, or "#<heading>"
        RowKind kind;
        Heading heading = Heading::allItems;
        const Entry *entry = nullptr;
    };

    void rebuildEntries();
    std::vector<Row> computeRows() const;
    void applyRows(std::vector<Row> rows);
    void wipe();

    AppModel &model_;
    QString query_;
    QString needle_; // trimmed and lower-cased
    std::optional<ItemType> category_;
    bool trashView_ = false;
    // Every decrypted item, in the model's order (name, case-insensitive).
    std::vector<std::unique_ptr<Entry>> entries_;
    QHash<QString, Entry *> byId_;
    // Entries replaced by the last read, kept until the rows are updated.
    std::vector<std::unique_ptr<Entry>> retired_;
    bool anyLive_ = false;
    std::vector<Row> rows_;
    bool applying_ = false;
};

} // namespace tavlik

#pragma once

#include "core/vault/item_type.h"
#include "ui/screens/screen.h"

#include <QAbstractButton>

#include <optional>

class QLabel;
class QMenu;
class QLineEdit;
class QListView;
class QStackedWidget;

namespace tavlik {

class Button;
class ItemDetailView;
class ItemListModel;
class RowSwipe;

// One filter of the vault list: all live items, one type, or the trash.
struct VaultFilter {
    std::optional<ItemType> type;
    bool trash = false;
    bool operator==(const VaultFilter &) const = default;
};

// A row of the category rail: icon, label and count; checked when its
// filter is the list's.
class FilterRow : public QAbstractButton {
    Q_OBJECT
public:
    FilterRow(AppScope &scope, VaultFilter filter, QWidget *parent = nullptr);
    const VaultFilter &filter() const { return filter_; }
    void setCount(int count);
    int count() const { return count_; }
    QSize sizeHint() const override { return {200, 40}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppScope &scope_;
    VaultFilter filter_;
    int count_ = 0;
};

// The first tab once unlocked: the items, narrowed by a search text and by
// category or trash. From 840 units wide: the category rail, the list and
// the detail pane; below: search, filter chips and the list.
class VaultScreen : public Screen {
    Q_OBJECT
public:
    static constexpr int kWideMinWidth = 840;

    explicit VaultScreen(AppScope &scope, QWidget *parent = nullptr);
    ~VaultScreen() override;
    void shown() override;

    ItemListModel *listModel() const { return list_; }
    QListView *listView() const { return view_; }
    QLineEdit *searchField() const { return search_; }
    bool wide() const { return width() >= kWideMinWidth; }
    std::optional<QString> selectedId() const { return selected_; }
    // The embedded detail view of the selection (wide layout), if any.
    ItemDetailView *detailView() const { return detailView_; }
    // Opens an item: selected in the wide layout, its own page when narrow.
    void openItem(const QString &id);
    void clearSelection();
    // A new item: the type chooser, then the editor; the saved item is selected.
    void newItem();
    // The editor for an item ("open"), or for a copy of it ("duplicate").
    void editItem(const QString &id);
    void duplicateItem(const QString &id);
    // Ctrl+E: the current live row's editor.
    void editCurrent();
    Button *railAddButton() const { return railAdd_; }
    Button *floatingAddButton() const { return floatingAdd_; }
    RowSwipe *swipe() const { return swipe_; }
    // The item menu of a row ("open", "duplicate", "copy_user", "copy_pass", "favorite", "delete";
    // "restore", "purge" in the trash): built for the id, shown at a point
    // when one is given. The action's objectName is its value.
    QMenu *itemMenu(const QString &id);
    void runMenuAction(const QString &id, const QString &value);
    // Ctrl+C, Ctrl+Shift+C, Delete on the current row.
    void copyCurrent(bool account);
    void removeCurrent();
    // The rail rows and the chips, in order: all, each type, trash.
    const QList<FilterRow *> &railRows() const { return railRows_; }
    const QList<Button *> &chips() const { return chips_; }
    QWidget *railPanel() const { return rail_; }
    QWidget *chipRow() const { return chipScroll_; }
    bool trashNoteShown() const;
    // The empty-state text shown now, or "" when the list has rows.
    QString emptyText() const;

    void choose(const VaultFilter &filter);
    VaultFilter filter() const;

protected:
    void refresh() override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildRail();
    QWidget *buildListColumn();
    void placeLayout();
    void select(const QModelIndex &index);
    void followRows();
    void updateEmptyState();
    std::optional<QString> currentId() const;
    static QCoro::Task<> remove(QPointer<VaultScreen> self, QString id, bool purge);
    static QCoro::Task<> chooseAndCreate(QPointer<VaultScreen> self);
    // The editor's saved item becomes the selection (wide layout).
    void followEditor(class ItemEditScreen *editor);
    void showDetail(const QString &id);
    void placeFloatingAdd();

    ItemListModel *list_;
    QLineEdit *search_ = nullptr;
    QListView *view_ = nullptr;
    QWidget *rail_ = nullptr;
    QWidget *chipScroll_ = nullptr;
    QWidget *detail_ = nullptr;
    QList<QWidget *> dividers_;
    QLabel *trashNote_ = nullptr;
    QStackedWidget *listOrEmpty_ = nullptr;
    QLabel *emptyIcon_ = nullptr;
    QLabel *emptyLabel_ = nullptr;
    QLabel *detailShield_ = nullptr;
    QStackedWidget *detailStack_ = nullptr;
    ItemDetailView *detailView_ = nullptr;
    QList<FilterRow *> railRows_;
    Button *railAdd_ = nullptr;
    Button *floatingAdd_ = nullptr;
    RowSwipe *swipe_ = nullptr;
    QList<Button *> chips_;
    std::optional<QString> selected_;
    bool followingModel_ = false;
};

} // namespace tavlik

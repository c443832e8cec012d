/*
 * Builds the vault tab: a filter rail, a column with search, filter chips and the item list, and a
 * detail pane, placed for a wide or a narrow window. ItemListModel (list_) filters and searches
 * the rows; the screen sets its category or trash view, mirrors the choice in rail rows and chips,
 * and recounts items from the app model in refresh(). In the wide layout a selected row shows its
 * ItemDetailView in the pane, tracked by selected_, and followRows() keeps the view's current row
 * on that selection after each change of the rows, with followingModel_ keeping select() from
 * reacting. In the narrow layout items open as pages, and a floating button and row swipes stand
 * in for the rail.
 */
#include "ui/screens/vault_screen.h"

#include "core/detached_task.h"
#include "core/vault/item_list_model.h"
#include "core/vault/item_listing.h"
#include "l10n/texts.h"
#include "ui/screens/item_actions.h"
#include "ui/screens/item_detail_view.h"
#include "ui/screens/item_edit_screen.h"
#include "ui/screens/item_row_delegate.h"
#include "ui/screens/new_item_chooser.h"
#include "ui/screens/row_swipe.h"
#include "ui/theme/category.h"
#include "ui/theme/fonts.h"
#include "ui/theme/icons.h"
#include "ui/widgets/button.h"
#include "ui/widgets/overlay.h"
#include "ui/widgets/row_highlight.h"
#include "ui/widgets/tab_order.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tavlik {

namespace {

// Order is All, one filter per item type in kAllItemTypes, then Trash; rail rows and chips are
// built from this same list, so refresh() can pair them by index.
QList<VaultFilter> allFilters()
{
    QList<VaultFilter> filters{VaultFilter{}};
    for (const ItemType type : kAllItemTypes)
        filters.append(VaultFilter{type, false});
    filters.append(VaultFilter{std::nullopt, true});
    return filters;
}

// Chips use the short "all" label, rail rows the long one.
QString filterLabel(const VaultFilter &filter, const AppLocalizations &l10n, bool chip)
{
    if (filter.trash)
        return l10n.trash();
    if (filter.type)
        return categoryLabel(*filter.type, l10n);
    return chip ? l10n.filterAll() : l10n.allItems();
}

// The style sheet lifts the height limits so the 1-pixel line spans the full height of the row it
// sits in.
QFrame *verticalDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    setLook(line, looks::divider);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setFixedWidth(1);
    line->setStyleSheet(QStringLiteral("min-height: 0; max-height: 16777215px;"));
    return line;
}

// The vault list: rows end with blank space, so the last one can scroll out
// from under the floating "+".
class ItemListView : public QListView {
public:
    static constexpr int kTrailingSpace = 88;
    using QListView::QListView;

protected:
    // The scroll range ends kTrailingSpace past the rows: content of 1000 px in a 600 px viewport
    // scrolls to 488 instead of 400.
    void updateGeometries() override
    {
        QListView::updateGeometries();
        verticalScrollBar()->setRange(0, qMax(0, contentsSize().height() + kTrailingSpace - viewport()->height()));
    }
};

} // namespace

// A checkable button painted by hand; it repaints whenever the theme changes.
FilterRow::FilterRow(AppScope &scope, VaultFilter filter, QWidget *parent)
    : QAbstractButton(parent),
      scope_(scope),
      filter_(filter)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&scope_, &AppScope::themeChanged, this, qOverload<>(&QWidget::update));
}

void FilterRow::setCount(int count)
{
    count_ = count;
    update();
}

// Layout: an 18 px icon at x = 12, the label from x = 42, the count right-aligned 12 px from the
// edge. With width 196 and a count 14 px wide the label gets 196 − 42 − 14 − 24 = 116 px and is
// elided beyond that.
void FilterRow::paintEvent(QPaintEvent *)
{
    const TavlikTokens &t = scope_.tokens();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintRowHighlight(painter, rect(), t, isChecked(), hasFocus());
    const QString icon = filter_.trash  ? QStringLiteral("delete")
                         : filter_.type ? categoryIcon(*filter_.type)
                                        : QStringLiteral("grid_view");
    // Type filters use their category colour; All and Trash use the muted text colour.
    const QColor iconColor = filter_.type ? categoryColor(*filter_.type, t) : t.textMuted;
    painter.drawPixmap(12, (height() - 18) / 2, tintedIcon(icon, iconColor, 18, devicePixelRatioF()));
    const QString number = QString::number(count_);
    painter.setFont(monoFont(12));
    painter.setPen(t.textMuted);
    const int numberWidth = painter.fontMetrics().horizontalAdvance(number);
    painter.drawText(QRect(width() - 12 - numberWidth, 0, numberWidth, height()), Qt::AlignVCenter | Qt::AlignRight,
                     number);
    // The checked row's label is bold (weight 700).
    painter.setFont(textFont(14, isChecked() ? 700 : 500));
    painter.setPen(t.text);
    const int left = 12 + 18 + 12;
    const int room = width() - left - numberWidth - 24;
    painter.drawText(QRect(left, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(text(), Qt::ElideRight, room));
}

// Left to right: rail, divider, list column, divider, detail pane; the pane takes twice the list
// column's stretch.
VaultScreen::VaultScreen(AppScope &scope, QWidget *parent)
    : Screen(scope, parent),
      list_(new ItemListModel(scope.model(), this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    rail_ = buildRail();
    row->addWidget(rail_);
    dividers_.append(verticalDivider(this));
    row->addWidget(dividers_.back());
    QWidget *column = buildListColumn();
    row->addWidget(column, 1);
    dividers_.append(verticalDivider(this));
    row->addWidget(dividers_.back());

    detail_ = new QWidget(this);
    auto *detailLayout = new QVBoxLayout(detail_);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailStack_ = new QStackedWidget(detail_);
    // Page 0 of the stack is the placeholder the pane shows with no selection.
    detailShield_ = new QLabel(detailStack_);
    detailShield_->setAlignment(Qt::AlignCenter);
    detailStack_->addWidget(detailShield_);
    detailLayout->addWidget(detailStack_);
    row->addWidget(detail_, 2);

    // Wherever the focus is in the window, while the vault tab shows and no
    // dialog is open over it.
    const auto screenShortcut = [this](QKeySequence keys, std::function<void()> run) {
        // Window-wide shortcuts fire from any focus, but only run while this screen is visible and
        // no overlay is open on its page.
        auto *made = new QShortcut(keys, this);
        made->setContext(Qt::WindowShortcut);
        connect(made, &QShortcut::activated, this, [this, run = std::move(run)] {
            if (isVisible() && !Overlay::openOn(pageOf(this)))
                run();
        });
    };
    screenShortcut(QKeySequence::Find, [this] {
        search_->setFocus(Qt::ShortcutFocusReason);
        search_->selectAll();
    });
    screenShortcut(QKeySequence::New, [this] { newItem(); });
    screenShortcut(QKeySequence(Qt::CTRL | Qt::Key_E), [this] { editCurrent(); });

    // Narrow: a floating "+" over the list's end.
    floatingAdd_ = new Button(scope, {}, looks::filledButton, this);
    floatingAdd_->setObjectName(QStringLiteral("floatingAdd"));
    floatingAdd_->setIconName(QStringLiteral("add"));
    floatingAdd_->setFixedSize(56, 56);
    floatingAdd_->setStyleSheet(QStringLiteral("QPushButton { border-radius: 16px; padding: 0; }"));
    connect(floatingAdd_, &QPushButton::clicked, this, &VaultScreen::newItem);

    // Narrow: a swipe on a live row with a password copies it (checked
    // again at the end: a sync may have changed the row meanwhile).
    const auto passwordOf = [this](const QModelIndex &index) -> QString {
        // No password in the trash view or for a row without an item, which also turns the swipe
        // off there.
        const std::optional<QString> id = list_->idAt(index.row());
        const ItemData *item = id && !list_->trashView() ? model().items().find(*id) : nullptr;
        return item ? item->field(QStringLiteral("password")) : QString();
    };
    // view_ exists by now: buildListColumn() made it above.
    swipe_ = new RowSwipe(
        view_, [passwordOf](const QModelIndex &index) { return !passwordOf(index).isEmpty(); },
        [this, passwordOf](const QModelIndex &index) {
            if (const QString password = passwordOf(index); !password.isEmpty())
                this->scope().copySecret(password);
        });
    // The delegate was set as an ItemRowDelegate in buildListColumn(), so the cast holds.
    static_cast<ItemRowDelegate *>(view_->itemDelegate())->setSwipe(swipe_);

    // Once per change of the rows, however many: the empty state and the
    // current row (the counts follow the app model in refresh()).
    connect(list_, &ItemListModel::rowsApplied, this, &VaultScreen::followRows);
    // Layout first, so the first refresh sees the right widgets shown.
    placeLayout();
    refresh();
}

QWidget *VaultScreen::buildRail()
{
    auto *rail = new QWidget(this);
    rail->setFixedWidth(220);
    auto *column = new QVBoxLayout(rail);
    column->setContentsMargins(12, 20, 12, 16);
    column->setSpacing(2);
    column->addWidget(label([this] { return l10n().tabVault(); }, [this] { return theme().text.headlineMedium; }));
    column->addSpacing(12);
    for (const VaultFilter &filter : allFilters()) {
        auto *row = new FilterRow(scope(), filter, rail);
        // Each row keeps its own filter by value.
        connect(row, &QAbstractButton::clicked, this, [this, filter] { choose(filter); });
        column->addWidget(row);
        railRows_.append(row);
    }
    column->addSpacing(16);
    railAdd_ = new Button(scope(), {}, looks::filledButton, rail);
    railAdd_->setIconName(QStringLiteral("add"));
    connect(railAdd_, &QPushButton::clicked, this, &VaultScreen::newItem);
    column->addWidget(railAdd_);
    column->addStretch();
    return rail;
}

QWidget *VaultScreen::buildListColumn()
{
    auto *columnWidget = new QWidget(this);
    columnWidget->setMinimumWidth(280);
    auto *column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(12, 16, 12, 0);
    column->setSpacing(10);

    search_ = new QLineEdit(columnWidget);
    search_->setClearButtonEnabled(true);
    search_->installEventFilter(this);
    // Each keystroke goes straight to the list model's query.
    connect(search_, &QLineEdit::textChanged, list_, &ItemListModel::setQuery);
    column->addWidget(search_);

    auto *chips = new QWidget;
    auto *chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(8);
    for (const VaultFilter &filter : allFilters()) {
        auto *chip = new Button(scope(), {}, looks::segmentButton, chips);
        chip->setCheckable(true);
        chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); // whole labels; the row scrolls
        connect(chip, &QPushButton::clicked, this, [this, filter] {
            // The trash chip toggles; the others choose.
            choose(filter.trash && list_->trashView() ? VaultFilter{} : filter);
        });
        chipRow->addWidget(chip);
        chips_.append(chip);
    }
    auto *scroll = new QScrollArea(columnWidget);
    scroll->setWidget(chips);
    scroll->setWidgetResizable(false); // the row keeps its whole width and scrolls
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // One fixed height for the chip row, leaving room for a horizontal scroll bar under the chips.
    scroll->setFixedHeight(58);
    chipScroll_ = scroll;
    column->addWidget(scroll);

    trashNote_ = label([this] { return l10n().trashNote(); },
                       [this] { return theme().text.bodySmall.withColor(tokens().textMuted); });
    column->addWidget(trashNote_);

    view_ = new ItemListView(columnWidget);
    view_->setModel(list_);
    view_->setItemDelegate(new ItemRowDelegate(scope(), view_));
    view_->setUniformItemSizes(false);
    view_->setFrameShape(QFrame::NoFrame);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    // A current-row change reaches select(), which acts only on a person's choice in the wide
    // layout.
    connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { select(current); });
    // A click or Enter opens the item (its own page in the narrow layout).
    connect(view_, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (const auto id = list_->idAt(index.row()))
            openItem(*id);
    });
    connect(view_, &QListView::activated, this, [this](const QModelIndex &index) {
        if (const auto id = list_->idAt(index.row()))
            openItem(*id);
    });
    // The item menu at the pointer (right button), or at the row (menu key).
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // The row under the pointer; from the menu key, the current row.
        QModelIndex index = view_->indexAt(at);
        QPoint where = at;
        // A menu key gives a point outside any row, so the current row and its centre are used
        // instead.
        if (!index.isValid() && view_->currentIndex().isValid()) {
            index = view_->currentIndex();
            where = view_->visualRect(index).center();
        }
        const std::optional<QString> id = list_->idAt(index.row());
        // No id, no menu.
        if (!id)
            return;
        QMenu *menu = itemMenu(*id);
        // The menu deletes itself when closed.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(view_->viewport()->mapToGlobal(where));
    });
    const auto shortcut = [this](QKeySequence keys, std::function<void()> run) {
        auto *made = new QShortcut(keys, view_);
        // These shortcuts act only while the list itself has focus.
        made->setContext(Qt::WidgetShortcut);
        connect(made, &QShortcut::activated, this, std::move(run));
    };
    // Copy takes the secret; Ctrl+Shift+C takes the account text.
    shortcut(QKeySequence::Copy, [this] { copyCurrent(false); });
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), [this] { copyCurrent(true); });
    // In the trash view Delete purges; elsewhere it moves to the trash (see removeCurrent()).
    shortcut(QKeySequence::Delete, [this] { removeCurrent(); });

    auto *empty = new QWidget(columnWidget);
    auto *emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch();
    emptyIcon_ = new QLabel(empty);
    emptyIcon_->setAlignment(Qt::AlignCenter);
    emptyLabel_ = new QLabel(empty);
    emptyLabel_->setAlignment(Qt::AlignCenter);
    emptyLabel_->setWordWrap(true);
    emptyColumn->addWidget(emptyIcon_);
    emptyColumn->addWidget(emptyLabel_);
    emptyColumn->addStretch();

    // Page 0 is the list, page 1 the empty state; updateEmptyState() picks between them.
    listOrEmpty_ = new QStackedWidget(columnWidget);
    listOrEmpty_->addWidget(view_);
    listOrEmpty_->addWidget(empty);
    column->addWidget(listOrEmpty_, 1);
    return columnWidget;
}

// Disconnecting first keeps the selection and row changes from deleting the view from calling into
// this screen; the view is deleted here, before the list model goes with the other children.
VaultScreen::~VaultScreen()
{
    // The view goes before its model, and says nothing more to a screen
    // that is half destroyed.
    view_->selectionModel()->disconnect(this);
    view_->disconnect(this);
    list_->disconnect(this);
    delete view_;
}

// The current filter is read back from the list model rather than kept here.
VaultFilter VaultScreen::filter() const { return {list_->category(), list_->trashView()}; }

void VaultScreen::choose(const VaultFilter &chosen)
{
    // Trash turns on the trash view; any other filter sets the category, with no type meaning All.
    if (chosen.trash)
        list_->setTrashView(true);
    else
        list_->setCategory(chosen.type);
    refresh();
}

void VaultScreen::select(const QModelIndex &index)
{
    // Only the person selects: a current row moved by the model (its row
    // removed, the list filtered) changes nothing; the pane exists only wide.
    if (list_->applying() || followingModel_ || !wide())
        return;
    const std::optional<QString> id = list_->idAt(index.row());
    // Selecting the row already shown leaves the pane as it is.
    if (!id || id == selected_)
        return;
    showDetail(*id);
}

// The old detail view is deleted and a new view in a new scroll holder becomes the stack's current
// page.
void VaultScreen::showDetail(const QString &id)
{
    selected_ = id;
    {
        // The pane shows the selection at once.
        delete detailView_;
        auto *holder = new QScrollArea(detailStack_);
        holder->setWidgetResizable(true);
        holder->setFrameShape(QFrame::NoFrame);
        holder->setFocusPolicy(Qt::NoFocus);
        auto *inner = new QWidget;
        auto *column = new QHBoxLayout(inner);
        column->setContentsMargins(24, 24, 24, 24);
        detailView_ = new ItemDetailView(
            scope(), id, true, [this] { clearSelection(); }, inner);
        detailView_->setMaximumWidth(720);
        column->addWidget(detailView_, 1, Qt::AlignTop | Qt::AlignHCenter);
        holder->setWidget(inner);
        detailStack_->addWidget(holder);
        detailStack_->setCurrentWidget(holder);
        // The holder goes with the view.
        connect(detailView_, &QObject::destroyed, holder, &QObject::deleteLater);
        // Tab goes from the list into the pane.
        chainAfter(view_, detailView_);
    }
}

// With no current row the row is −1, which idAt() is asked about like any other.
std::optional<QString> VaultScreen::currentId() const { return list_->idAt(view_->currentIndex().row()); }

// Action object names carry the value runMenuAction() dispatches on; an item that is gone gives an
// empty menu.
QMenu *VaultScreen::itemMenu(const QString &id)
{
    auto *menu = new QMenu(this);
    const ItemData *item = model().items().find(id);
    if (!item)
        return menu;
    const TavlikTokens &t = tokens();
    const auto add = [&](const char *value, const QString &icon, const QString &text, bool danger) {
        QAction *action = menu->addAction(tintedQIcon(icon, danger ? t.danger : t.textMuted, 18), text);
        action->setObjectName(QString::fromLatin1(value));
        if (danger)
            action->setProperty("danger", true);
        connect(action, &QAction::triggered, this,
                [this, id, value] { runMenuAction(id, QString::fromLatin1(value)); });
    };
    // Trashed items offer only restore and permanent removal.
    if (list_->trashView()) {
        add("restore", QStringLiteral("restore_from_trash"), l10n().deleteRestore(), false);
        add("purge", QStringLiteral("delete_forever"), l10n().deletePermanently(), true);
        return menu;
    }
    add("open", QStringLiteral("open_in_new"), l10n().edit(), false);
    add("duplicate", QStringLiteral("content_copy"), l10n().duplicate(), false);
    // Copy entries appear only when there is text to copy.
    if (!accountText(*item).isEmpty())
        add("copy_user", QStringLiteral("person"), l10n().copyUsername(), false);
    if (!secretText(*item).isEmpty())
        add("copy_pass", QStringLiteral("key"), l10n().copyPassword(), false);
    add("favorite", item->favorite ? QStringLiteral("star-fill") : QStringLiteral("star"),
        item->favorite ? l10n().removeFavorite() : l10n().addFavorite(), false);
    menu->addSeparator();
    add("delete", QStringLiteral("delete"), l10n().delete_(), true);
    return menu;
}

void VaultScreen::runMenuAction(const QString &id, const QString &value)
{
    // Looked up again because the item may have changed or vanished between opening the menu and
    // choosing.
    const ItemData *item = model().items().find(id);
    if (!item)
        return;
    if (value == u"open") {
        editItem(id);
    } else if (value == u"duplicate") {
        duplicateItem(id);
    } else if (value == u"copy_user") {
        scope().copySecret(accountText(*item));
    } else if (value == u"copy_pass") {
        scope().copySecret(secretText(*item));
    } else if (value == u"favorite") {
        toggleFavorite(scope(), id);
    } else if (value == u"delete" || value == u"purge") {
        remove(this, id, value == u"purge");
    } else if (value == u"restore") {
        // The coroutine takes the scope pointer and id by value, so the restore does not depend on
        // this screen.
        startDetached(
            [](AppScope *at, QString itemId) -> QCoro::Task<> {
                QCoro::Task<bool> restoring = restoreFromTrash(*at, std::move(itemId));
                co_await restoring;
            }(&scope(), id),
            QStringLiteral("restore"));
    }
}

void VaultScreen::shown()
{
    // Type to find.
    search_->setFocus(Qt::OtherFocusReason);
}

void VaultScreen::newItem() { chooseAndCreate(this); }

QCoro::Task<> VaultScreen::chooseAndCreate(QPointer<VaultScreen> self)
{
    // The chooser is awaited on this screen's page; the result is used only if the screen still
    // exists.
    QCoro::Task<std::optional<ItemType>> choosing = chooseNewItemType(self->scope(), pageOf(self.data()));
    const std::optional<ItemType> type = co_await choosing;
    if (type && self)
        self->followEditor(ItemEditScreen::open(self->scope(), *type, std::nullopt));
}

void VaultScreen::editItem(const QString &id)
{
    if (const ItemData *item = model().items().find(id))
        followEditor(ItemEditScreen::open(scope(), item->type, id));
}

// The copy opens as a new item with no id, prefilled with the original's data and the name plus
// the duplicate suffix.
void VaultScreen::duplicateItem(const QString &id)
{
    const ItemData *item = model().items().find(id);
    if (!item)
        return;
    ItemData copy = item->copy();
    copy.name += u' ' + l10n().duplicateSuffix();
    followEditor(ItemEditScreen::open(scope(), copy.type, std::nullopt, std::move(copy)));
}

void VaultScreen::editCurrent()
{
    // No editing in the trash view.
    if (list_->trashView())
        return;
    if (const std::optional<QString> id = currentId())
        editItem(*id);
}

void VaultScreen::followEditor(ItemEditScreen *editor)
{
    if (!editor)
        return;
    // A result after this screen went away is ignored with the connection.
    connect(editor, &ItemEditScreen::saved, this, [this](const QString &id) {
        if (!wide())
            return;
        const int row = list_->rowOf(id);
        if (row >= 0)
            view_->setCurrentIndex(list_->index(row));
        else
            showDetail(id); // filtered out of the list: the pane shows it all the same
    });
}

QCoro::Task<> VaultScreen::remove(QPointer<VaultScreen> self, QString id, bool purge)
{
    // Read before the await, since selected_ can change while the confirmation is open.
    const bool wasSelected = self->selected_ == id;
    QCoro::Task<bool> removing =
        confirmAndRemove(self->scope(), self.data(), id, purge ? ItemRemoval::purge : ItemRemoval::toTrash);
    const bool done = co_await removing;
    // The view moved its current row on to a neighbour: the selection is
    // cleared instead.
    if (done && self && wasSelected)
        self->clearSelection();
}

// Copies the current row's account text or secret; empty text copies nothing.
void VaultScreen::copyCurrent(bool account)
{
    const std::optional<QString> id = currentId();
    const ItemData *item = id ? model().items().find(*id) : nullptr;
    if (!item)
        return;
    const QString text = account ? accountText(*item) : secretText(*item);
    if (!text.isEmpty())
        scope().copySecret(text);
}

void VaultScreen::removeCurrent()
{
    if (const std::optional<QString> id = currentId())
        remove(this, *id, list_->trashView());
}

void VaultScreen::openItem(const QString &id)
{
    // Wide: making the row current shows it in the pane through select(); no page is pushed.
    if (wide()) {
        const int row = list_->rowOf(id);
        if (row >= 0)
            view_->setCurrentIndex(list_->index(row));
        return;
    }
    PageStack *pages = scope().pages();
    if (!pages)
        return;
    // One page per item, however many ways a click arrives.
    if (auto *open = qobject_cast<ItemDetailScreen *>(pages->top()); open && open->view()->itemId() == id)
        return;
    pages->push(new ItemDetailScreen(scope(), id));
}

// Runs after each change of the rows applied by the list model.
void VaultScreen::followRows()
{
    updateEmptyState();
    // The view's current row shows the selection, or nothing.
    followingModel_ = true;
    const int row = selected_ ? list_->rowOf(*selected_) : -1;
    if (row >= 0)
        view_->setCurrentIndex(list_->index(row));
    else {
        view_->selectionModel()->clearCurrentIndex();
        view_->clearSelection();
    }
    followingModel_ = false;
}

void VaultScreen::updateEmptyState()
{
    trashNote_->setVisible(list_->trashView());
    const QString empty = emptyText();
    listOrEmpty_->setCurrentIndex(empty.isEmpty() ? 0 : 1);
    emptyLabel_->setText(empty);
}

// detailView_ is nulled before deleteLater, so a following showDetail() cannot delete it a second
// time; its holder follows through the destroyed connection.
void VaultScreen::clearSelection()
{
    selected_.reset();
    view_->selectionModel()->clearCurrentIndex();
    view_->clearSelection();
    if (detailView_) {
        ItemDetailView *view = detailView_;
        detailView_ = nullptr;
        view->deleteLater();
    }
    detailStack_->setCurrentWidget(detailShield_);
}

bool VaultScreen::trashNoteShown() const { return trashNote_->isVisibleTo(this); }

// An empty string means the list has rows and the list page shows.
QString VaultScreen::emptyText() const
{
    switch (list_->emptyState()) {
    case ItemListModel::EmptyState::none: return {};
    case ItemListModel::EmptyState::trashEmpty: return l10n().trashEmpty();
    case ItemListModel::EmptyState::vaultEmpty: return l10n().emptyVaultBody();
    case ItemListModel::EmptyState::noMatch: return l10n().emptySearch();
    }
    return {};
}

void VaultScreen::placeLayout()
{
    const bool isWide = wide();
    rail_->setVisible(isWide);
    detail_->setVisible(isWide);
    for (QWidget *divider : dividers_)
        divider->setVisible(isWide);
    // Chips and the floating button stand in for the rail in the narrow layout; swiping works only
    // there.
    chipScroll_->setVisible(!isWide);
    floatingAdd_->setVisible(!isWide);
    swipe_->setEnabled(!isWide);
    placeFloatingAdd();
    // Rows are selected only beside the pane.
    view_->setSelectionMode(isWide ? QAbstractItemView::SingleSelection : QAbstractItemView::NoSelection);
    // The narrow layout has no pane, so a selection is dropped.
    if (!isWide && selected_)
        clearSelection();
    // The list column is 280–360 wide beside the rail and the pane.
    listOrEmpty_->parentWidget()->setMaximumWidth(isWide ? 360 : QWIDGETSIZE_MAX);
}

// 16 px in from the bottom-right corner; called again at each resize through placeLayout().
void VaultScreen::placeFloatingAdd()
{
    // Made after the columns, so it stays above them.
    floatingAdd_->move(width() - floatingAdd_->width() - 16, height() - floatingAdd_->height() - 16);
}

void VaultScreen::resizeEvent(QResizeEvent *event)
{
    Screen::resizeEvent(event);
    placeLayout();
}

bool VaultScreen::eventFilter(QObject *watched, QEvent *event)
{
    // Down from the search field goes into the list.
    if (watched == search_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Down && list_->itemCount() > 0) {
        view_->setFocus(Qt::TabFocusReason);
        int row = 0;
        // Leading rows without an id are skipped, so the first item becomes current.
        while (!list_->idAt(row))
            ++row;
        view_->setCurrentIndex(list_->index(row));
        return true;
    }
    return Screen::eventFilter(watched, event);
}

void VaultScreen::refresh()
{
    Screen::refresh();
    const TavlikTokens &t = tokens();
    const VaultFilter current = filter();

    // Counts of the rail: live items per type, trashed items; never the search.
    QHash<int, int> perType;
    int live = 0;
    int trashed = 0;
    if (const VaultDocument *doc = model().doc()) {
        for (const auto &[id, item] : model().items()) {
            const VaultEntry *stored = doc->entries.find(id);
            if (stored && stored->deleted) {
                ++trashed;
            } else {
                ++live;
                ++perType[int(item.type)];
            }
        }
    }
    const QList<VaultFilter> filters = allFilters();
    // Rail rows and chips were built from allFilters() in the same order, so index i matches in
    // all three lists.
    for (qsizetype i = 0; i < filters.size(); ++i) {
        const VaultFilter &filter = filters[i];
        FilterRow *row = railRows_[i];
        row->setText(filterLabel(filter, l10n(), false));
        row->setAccessibleName(row->text());
        row->setCount(filter.trash ? trashed : filter.type ? perType.value(int(*filter.type)) : live);
        row->setChecked(filter == current);
        Button *chip = chips_[i];
        chip->setText(filterLabel(filter, l10n(), true));
        chip->setChecked(filter == current);
    }
    // Labels may have changed length, so the chip row is resized for its scroll area.
    if (QScrollArea *scroll = qobject_cast<QScrollArea *>(chipScroll_))
        scroll->widget()->adjustSize();

    search_->setPlaceholderText(l10n().searchHint());
    search_->setAccessibleName(l10n().searchHint());
    view_->setAccessibleName(l10n().tabVault());
    railAdd_->setText(l10n().newItem());
    floatingAdd_->setToolTip(l10n().newItem());
    floatingAdd_->setAccessibleName(l10n().newItem());
    updateEmptyState();
    emptyLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(t.textMuted.name()));
    emptyIcon_->setPixmap(tintedIcon(QStringLiteral("shield"), t.border, 64, devicePixelRatioF()));
    detailShield_->setPixmap(tintedIcon(QStringLiteral("shield"), t.border, 120, devicePixelRatioF()));
    // A purged or vanished selection returns the pane to its placeholder.
    if (selected_ && !model().items().contains(*selected_))
        clearSelection();
    // Rows are repainted so the delegate picks up the current theme.
    view_->viewport()->update();
}

} // namespace tavlik

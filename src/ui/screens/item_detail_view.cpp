/*
 * Builds one item's detail view and the page that shows it on its own. ItemDetailView makes its
 * header, card and action widgets once. sync, run on model and language changes, then decides
 * whether rebuildCard must remake the field rows or only refreshHeader must redo the texts; theme
 * changes go straight to refreshHeader. The delete, purge and restore buttons run static
 * coroutines holding a QPointer to the view, and a finished action calls onClose_ and emits
 * actionDone. ItemDetailScreen wraps a non-embedded view and pops itself after an action, or once
 * the vault is locked or the item is gone.
 */
#include "ui/screens/item_detail_view.h"

#include "core/vault/item_listing.h"
#include "l10n/texts.h"
#include "ui/app_scope/page_stack.h"
#include "ui/screens/item_actions.h"
#include "ui/screens/item_detail_rows.h"
#include "ui/screens/item_edit_screen.h"
#include "ui/theme/fonts.h"
#include "ui/widgets/button.h"
#include "ui/widgets/category_badge.h"
#include "ui/widgets/centered_column.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/secret_row.h"
#include "ui/widgets/tab_order.h"
#include "ui/widgets/title_bar.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QTimer>
#include <QVBoxLayout>

namespace tavlik {

ItemDetailView::ItemDetailView(AppScope &scope, QString id, bool embedded, std::function<void()> onClose,
                               QWidget *parent)
    : QWidget(parent),
      scope_(scope),
      id_(std::move(id)),
      embedded_(embedded),
      onClose_(std::move(onClose))
{
    // content_ holds everything, so sync can hide the whole view when the item is missing.
    content_ = new QWidget(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(content_);

    // Header.
    badge_ = new CategoryBadge(scope, ItemType::website, 48, content_);
    title_ = new QLabel(content_);
    title_->setWordWrap(true);
    title_->setTextFormat(Qt::PlainText);
    subtitle_ = new QLabel(content_);
    favorite_ = new IconButton(scope, QStringLiteral("star"), {}, content_);
    connect(favorite_, &QToolButton::clicked, this, &ItemDetailView::toggleFavorite);
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(title_);
    names->addWidget(subtitle_);
    auto *header = new QHBoxLayout;
    header->setSpacing(14);
    header->addWidget(badge_, 0, Qt::AlignTop);
    header->addLayout(names, 1);
    header->addWidget(favorite_, 0, Qt::AlignTop);
    edit_ = new IconButton(scope, QStringLiteral("edit"), {}, content_);
    connect(edit_, &QToolButton::clicked, this, [this] {
        // shown_ is empty when the item is missing, and then the click does nothing.
        if (shown_)
            ItemEditScreen::open(scope_, shown_->type, id_);
    });
    header->addWidget(edit_, 0, Qt::AlignTop);
    // Without embedding, close_ stays null; refreshHeader and the tab chain both check for that.
    if (embedded_) {
        close_ = new IconButton(scope, QStringLiteral("close"), {}, content_);
        connect(close_, &QToolButton::clicked, this, [this] {
            if (onClose_)
                onClose_();
        });
        header->addWidget(close_, 0, Qt::AlignTop);
    }

    // The field card.
    card_ = new QFrame(content_);
    setLook(card_, looks::card);
    card_->setAttribute(Qt::WA_StyledBackground);
    cardRows_ = new QVBoxLayout(card_);
    cardRows_->setContentsMargins(0, 4, 0, 4);
    cardRows_->setSpacing(0);

    // Actions.
    delete_ = new Button(scope, {}, looks::textButton, content_);
    delete_->setIconName(QStringLiteral("delete"));
    delete_->setDanger(true);
    restore_ = new Button(scope, {}, looks::filledButton, content_);
    restore_->setIconName(QStringLiteral("restore_from_trash"));
    purge_ = new Button(scope, {}, looks::outlinedButton, content_);
    purge_->setIconName(QStringLiteral("delete_forever"));
    purge_->setDanger(true);
    connect(delete_, &QPushButton::clicked, this, [this] { deleteOrPurge(this, false); });
    connect(purge_, &QPushButton::clicked, this, [this] { deleteOrPurge(this, true); });
    connect(restore_, &QPushButton::clicked, this, [this] { restore(this); });
    auto *actions = new QHBoxLayout;
    actions->setSpacing(12);
    actions->addWidget(delete_);
    actions->addWidget(restore_);
    actions->addWidget(purge_);
    actions->addStretch();

    added_ = new QLabel(content_);

    auto *column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addLayout(header);
    column->addWidget(card_);
    column->addLayout(actions);
    column->addWidget(added_);
    column->addStretch();

    // Model and language changes both go through sync because both can change the rows. A theme
    // change only needs the header restyled, since the rows follow the theme themselves.
    connect(&scope_.model(), &AppModel::changed, this, &ItemDetailView::sync);
    connect(&scope_, &AppScope::languageChanged, this, &ItemDetailView::sync);
    connect(&scope_, &AppScope::themeChanged, this, &ItemDetailView::refreshHeader);
    sync();
}

bool ItemDetailView::hasItem() const { return scope_.model().items().contains(id_); }

QString ItemDetailView::titleText() const { return title_->text(); }
QString ItemDetailView::subtitleText() const { return subtitle_->text(); }
// Empty while the label is hidden, for example for an item without a creation time.
QString ItemDetailView::addedText() const { return added_->isVisibleTo(this) ? added_->text() : QString(); }

QList<SecretRow *> ItemDetailView::secretRows() const { return card_->findChildren<SecretRow *>(); }

QStringList ItemDetailView::rowCaptions() const
{
    QStringList captions;
    // Divider holders are plain widgets that match none of the casts, so only field rows give
    // captions.
    for (QWidget *row : card_->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (auto *secret = qobject_cast<SecretRow *>(row))
            captions.append(secret->content().caption);
        else if (qobject_cast<TotpRow *>(row))
            captions.append(scope_.l10n().fieldTotpCode());
        else if (qobject_cast<SeedRow *>(row))
            captions.append(scope_.l10n().fieldSeedPhrase());
    }
    return captions;
}

void ItemDetailView::sync()
{
    const AppModel &model = scope_.model();
    const auto found = model.items().find(id_);
    content_->setVisible(found != nullptr);
    if (found == nullptr) {
        // Resetting shown_ makes the rows be rebuilt when the item appears again.
        shown_.reset();
        return;
    }
    const VaultDocument *doc = model.doc();
    // Whether the item is trashed comes from the vault entry, not from ItemData. With no document
    // loaded, it counts as not trashed.
    const VaultEntry *entry = doc ? doc->entries.find(id_) : nullptr;
    const bool trashed = entry && entry->deleted;
    const QString language = scope_.l10n().localeName();
    // The rows are made again only when what they show changes (a star or a
    // new name only touch the header), so revealed rows stay revealed.
    const bool rowsChange = !shown_ || shown_->type != found->type || !(shown_->fields == found->fields) ||
                            shown_->createdAt != found->createdAt || trashed != shownTrashed_ ||
                            language != shownLanguage_;
    // shown_ is always updated, so the header shows a new name or star even when the rows stay.
    // For example, toggling the favourite leaves type, fields, creation time, trash state and
    // language equal, so only refreshHeader runs.
    shown_ = *found;
    if (rowsChange) {
        shownTrashed_ = trashed;
        shownLanguage_ = language;
        rebuildCard(*found, trashed);
    }
    refreshHeader();
}

void ItemDetailView::rebuildCard(const ItemData &item, bool trashed)
{
    // Rows are made again only when the item changed: a revealed secret
    // stays revealed while nothing about it changes.
    while (QLayoutItem *old = cardRows_->takeAt(0)) {
        if (QWidget *widget = old->widget()) {
            widget->hide(); // gone at once, deleted once the event loop runs
            // Unparenting at once keeps rowCaptions and secretRows from finding old rows on card_
            // before deleteLater runs.
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete old;
    }
    const AppLocalizations &l10n = scope_.l10n();
    const auto addRow = [this](QWidget *row) {
        // Every row but the first gets a divider above it, inset 16 px on each side.
        if (cardRows_->count() > 0) {
            auto *holder = new QWidget(card_);
            auto *line = new QHBoxLayout(holder);
            line->setContentsMargins(16, 0, 16, 0);
            auto *divider = new QFrame(holder);
            setLook(divider, looks::divider);
            divider->setAttribute(Qt::WA_StyledBackground);
            line->addWidget(divider);
            cardRows_->addWidget(holder);
        }
        // Only SecretRow gets margins here; TotpRow and SeedRow set their own in their
        // constructors.
        if (qobject_cast<SecretRow *>(row))
            row->setContentsMargins(16, 10, 8, 10);
        cardRows_->addWidget(row);
    };
    // Row order follows fieldSpecs for the type, and empty fields get no row.
    for (const FieldSpec &spec : fieldSpecs(item.type)) {
        const QString key(spec.key);
        const QString value = item.field(key);
        if (value.isEmpty())
            continue;
        if (key == u"totp")
            addRow(new TotpRow(scope_, value, card_));
        else if (key == u"seed_phrase")
            addRow(new SeedRow(scope_, value, card_));
        else
            addRow(
                new SecretRow(scope_, {fieldLabel(key, l10n), value, spec.secret, spec.mono, spec.multiline}, card_));
    }
    // The SSH command row comes after the fields. It is shown unmasked in the monospace font, and
    // only when sshCommand gives a non-empty text.
    if (item.type == ItemType::sshServer) {
        const QString command = sshCommand(item);
        if (!command.isEmpty())
            addRow(new SecretRow(scope_, {l10n.fieldCommand(), command, false, true, false}, card_));
    }
    card_->setVisible(cardRows_->count() > 0);
    // Tab reads the header, the rows, then the actions.
    QWidget *last = chainAfter(close_ ? close_ : edit_, card_);
    for (QWidget *action :
         {static_cast<QWidget *>(delete_), static_cast<QWidget *>(restore_), static_cast<QWidget *>(purge_)}) {
        QWidget::setTabOrder(last, action);
        last = action;
    }

    // A trashed item offers restore and purge in place of edit and delete.
    edit_->setVisible(!trashed);
    delete_->setVisible(!trashed);
    restore_->setVisible(trashed);
    purge_->setVisible(trashed);
    if (item.createdAt) {
        // The stored time is converted through milliseconds since the epoch as UTC, then to local
        // time. It is formatted with the locale of the app's language, not the system's.
        const QDateTime local =
            QDateTime::fromMSecsSinceEpoch(
                std::chrono::duration_cast<std::chrono::milliseconds>(item.createdAt->time_since_epoch()).count(),
                Qt::UTC)
                .toLocalTime();
        added_->setText(l10n.addedOn(QLocale(l10n.localeName()).toString(local.date(), QLocale::ShortFormat)));
    }
    added_->setVisible(item.createdAt.has_value());
}

void ItemDetailView::refreshHeader()
{
    // Nothing to show, for example on a theme change after the item disappeared.
    if (!shown_)
        return;
    const ItemData &item = *shown_;
    const TavlikTokens &t = scope_.tokens();
    const AppLocalizations &l10n = scope_.l10n();
    badge_->setType(item.type);
    // An unnamed item is titled with its category label.
    title_->setText(item.name.isEmpty() ? categoryLabel(item.type, l10n) : item.name);
    applyTextStyle(title_, scope_.theme().text.titleLarge);
    const VaultDocument *doc = scope_.model().doc();
    // The sync state is shown only for a document with an account email; otherwise the local-only
    // label is used.
    const QString sync =
        syncStatusLabel(doc && doc->accountEmail ? scope_.model().syncStatus() : SyncStatus::localOnly, l10n);
    subtitle_->setText(categoryLabel(item.type, l10n) + QStringLiteral(" · ") + sync);
    subtitle_->setFont(textFont(13));
    subtitle_->setStyleSheet(QStringLiteral("color: %1;").arg(t.textMuted.name()));
    favorite_->setIconName(item.favorite ? QStringLiteral("star-fill") : QStringLiteral("star"));
    favorite_->setTone(item.favorite ? IconButton::Tone::accent : IconButton::Tone::muted);
    favorite_->setTip(l10n.fieldFavorite());
    edit_->setTip(l10n.edit());
    if (close_)
        close_->setTip(l10n.close());
    delete_->setText(l10n.delete_());
    restore_->setText(l10n.deleteRestore());
    purge_->setText(l10n.deletePermanently());
    // The danger border is set again on each refresh so it follows theme changes.
    purge_->setStyleSheet(QStringLiteral("QPushButton { border-color: %1; }").arg(t.danger.name()));
    added_->setFont(textFont(12));
    added_->setStyleSheet(QStringLiteral("color: %1;").arg(t.textMuted.name()));
}

void ItemDetailView::toggleFavorite() { tavlik::toggleFavorite(scope_, id_); }

QCoro::Task<> ItemDetailView::deleteOrPurge(QPointer<ItemDetailView> self, bool purge)
{
    // self is dereferenced before any await, while the click that started this still holds a live
    // view. After the dialog it is checked again, because the view may have been destroyed in
    // between.
    AppScope &scope = self->scope_;
    QCoro::Task<bool> removing = confirmAndRemove(scope, pageOf(self.data()), self->id_,
                                                  purge ? ItemRemoval::purgeFromDetail : ItemRemoval::toTrash);
    const bool done = co_await removing;
    if (done && self)
        self->finishAction();
}

QCoro::Task<> ItemDetailView::restore(QPointer<ItemDetailView> self)
{
    QCoro::Task<bool> restoring = restoreFromTrash(self->scope_, self->id_);
    const bool done = co_await restoring;
    if (done && self)
        self->finishAction();
}

// onClose_ runs before the signal; in ItemDetailScreen, actionDone pops the page.
void ItemDetailView::finishAction()
{
    if (onClose_)
        onClose_();
    emit actionDone();
}

ItemDetailScreen::ItemDetailScreen(AppScope &scope, QString id, QWidget *parent)
    : Screen(scope, parent),
      view_(new ItemDetailView(scope, std::move(id), false))
{
    auto *body = new CenteredColumn(720, this);
    body->column()->addWidget(view_);
    setContent(body, new TitleBar(scope, {}, true, this));
    connect(view_, &ItemDetailView::actionDone, this, [this] {
        // Setting closing_ keeps refresh from scheduling a second pop.
        closing_ = true;
        PageStack *pages = this->scope().pages();
        // The page pops only if it is still on top, so it never pops another page.
        if (pages && pages->top() == this)
            pages->pop();
    });
    refresh();
}

void ItemDetailScreen::refresh()
{
    Screen::refresh();
    // Gone with its item (purged, removed by a sync) or with the lock: the
    // page closes itself once drawn.
    if (!closing_ && (model().state() != VaultState::unlocked || !view_->hasItem())) {
        // The flag makes this happen once. With this as the context of the timer, the queued pop
        // is dropped if the screen is destroyed first.
        closing_ = true;
        QTimer::singleShot(0, this, [this] {
            PageStack *pages = scope().pages();
            if (pages && pages->top() == this)
                pages->pop();
        });
    }
}

} // namespace tavlik

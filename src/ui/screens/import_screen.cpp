/*
 * Shows an import's candidates and saves the chosen ones into the vault. startImport reads the
 * chosen file and decodes it with readImportFile, asking for a passphrase when the export is
 * encrypted, then pushes an ImportScreen that holds an ImportListModel. ImportRowDelegate paints
 * heading and candidate rows, with a short fade whenever a row's state changes. Mouse releases and
 * key presses on the list pass through eventFilter to activate, which toggles a selection, opens
 * the type picker or imports a single row. runImport saves in batches, moving rows to importing
 * and then to done or back to importable, while refresh keeps the status text and button in step
 * through dataChanged.
 */
#include "ui/screens/import_screen.h"

#include "core/crypto/seal.h"
#include "core/detached_task.h"
#include "core/import/import_file.h"
#include "l10n/texts.h"
#include "ui/app_scope/platform_services.h"
#include "ui/screens/choice_picker.h"
#include "ui/screens/import_list_model.h"
#include "ui/theme/fonts.h"
#include "ui/theme/icons.h"
#include "ui/widgets/button.h"
#include "ui/widgets/category_badge.h"
#include "ui/widgets/password_prompt_dialog.h"
#include "ui/widgets/row_highlight.h"
#include "ui/widgets/title_bar.h"

#include "core/crypto/bytes.h"

#include <QBoxLayout>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>

namespace tavlik {

namespace {

using Role = ImportListModel::Role;
using State = ImportListModel::State;

// The list and its summary labels are capped at this width.
constexpr int kColumnWidth = 720;

// The 0.75 inset keeps the 1.5-pixel pen inside the box. A disabled box is drawn at 40 % opacity,
// and the check icon sits 2 pixels inside the border.
void paintCheckbox(QPainter *painter, const QRect &box, bool checked, bool enabled, const TavlikTokens &t, qreal ratio)
{
    painter->save();
    painter->setOpacity(enabled ? 1.0 : 0.4);
    painter->setPen(QPen(checked ? t.primary : t.border, 1.5));
    painter->setBrush(checked ? t.primary : Qt::transparent);
    painter->drawRoundedRect(QRectF(box).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
    if (checked)
        painter->drawPixmap(box.adjusted(2, 2, -2, -2), tintedIcon(QStringLiteral("check"), t.onPrimary, 14, ratio));
    painter->restore();
}

} // namespace

ImportRowDelegate::ImportRowDelegate(AppScope &scope, QListView *list)
    : QStyledItemDelegate(list),
      scope_(scope),
      list_(list),
      ticker_(new QTimer(this))
{
    // A 16 ms interval repaints at roughly 60 frames a second, and only while some fade is
    // running, because tick stops the timer once none remain.
    ticker_->setInterval(16);
    connect(ticker_, &QTimer::timeout, this, &ImportRowDelegate::tick);
    clock_.start();
}

void ImportRowDelegate::fadeIn(const QStringList &ids)
{
    // Calling this again for an id restarts that id's fade from now.
    const qint64 now = clock_.elapsed();
    for (const QString &id : ids)
        fadeStarts_.insert(id, now);
    ticker_->start();
}

qreal ImportRowDelegate::fadeProgress(const QString &id) const
{
    const auto start = fadeStarts_.constFind(id);
    if (start == fadeStarts_.constEnd())
        return 1.0;
    // Progress is the elapsed time over kFadeMs, clamped to 0..1; half of kFadeMs gives 0.5. An id
    // with no entry counts as fully shown.
    return qBound(0.0, qreal(clock_.elapsed() - *start) / kFadeMs, 1.0);
}

void ImportRowDelegate::tick()
{
    const qint64 now = clock_.elapsed();
    // Finished fades are dropped, and the viewport is still updated once more so their last frame
    // is drawn at full progress.
    fadeStarts_.removeIf([now](const auto &entry) { return now - entry.value() > kFadeMs; });
    if (fadeStarts_.isEmpty())
        ticker_->stop();
    list_->viewport()->update();
}

bool ImportRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                  const QModelIndex &index)
{
    // On an importable candidate row, the trailing kTrailingWidth strip acts as the row's import
    // button; only there is the tooltip replaced.
    const bool onImportButton = !index.data(Role::headingRole).toBool() &&
                                State(index.data(Role::stateRole).toInt()) == State::importable &&
                                event->pos().x() >= option.rect.right() - kTrailingWidth;
    if (event->type() != QEvent::ToolTip || !onImportButton)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QToolTip::showText(event->globalPos(), scope_.l10n().importOne(), view);
    return true;
}

QSize ImportRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Rows take the width offered, and their height depends only on whether the row is a heading.
    return {option.rect.width(), index.data(Role::headingRole).toBool() ? kHeadingHeight : kRowHeight};
}

void ImportRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const TavlikTokens &t = scope_.tokens();
    const AppLocalizations &l10n = scope_.l10n();
    const qreal ratio = painter->device()->devicePixelRatioF();
    const QRect rect = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool heading = index.data(Role::headingRole).toBool();
    const bool focused = option.state & QStyle::State_HasFocus;
    const bool hovered = option.state & QStyle::State_MouseOver;
    // The 18-pixel checkbox is centred vertically 14 pixels from the left, in the same place on
    // headings and candidates.
    const QRect box(rect.left() + 14, rect.center().y() - 9, 18, 18);
    if (heading) {
        // The background starts 6 pixels down, which leaves a gap above each section.
        painter->fillRect(rect.adjusted(0, 6, 0, 0), t.surfaceHigh);
        // A heading with no candidate left to import gets a disabled checkbox, a muted label and
        // no chevron.
        const bool open = index.data(Role::stateRole).toBool();
        paintCheckbox(painter, box, index.data(Role::selectedRole).toBool(), open, t, ratio);
        const auto type = ItemType(index.data(Role::typeRole).toInt());
        CategoryBadge::paint(*painter, QRect(rect.left() + kCheckboxWidth, rect.center().y() - 13, 26, 26), type, t,
                             ratio);
        painter->setFont(textFont(14, 700));
        const QString title =
            categoryLabel(type, l10n) + QStringLiteral(" · ") + QString::number(index.data(Role::countRole).toInt());
        const int titleWidth = painter->fontMetrics().horizontalAdvance(title);
        // "Import as: Notes" when the row has room for it beside the title;
        // on narrow rows the chosen type alone, with its chevron.
        const QString asType = categoryLabel(ItemType(index.data(Role::importAsRole).toInt()), l10n);
        painter->setFont(textFont(13, 600));
        const QFontMetrics asMetrics = painter->fontMetrics();
        // The full "Import as" text is kept only if it, plus 28 pixels for the chevron and
        // padding, fits beside the whole title within this room; otherwise the bare type name is
        // shown.
        const int room = rect.width() - kCheckboxWidth - 44 - 8;
        QString importAs = l10n.importAsType(asType);
        if (asMetrics.horizontalAdvance(importAs) + 28 + titleWidth > room)
            importAs = asType;
        const int importAsWidth = asMetrics.horizontalAdvance(importAs) + 28;
        const QRect asRect(rect.right() - importAsWidth - 8, rect.top() + 6, importAsWidth, rect.height() - 6);
        painter->setPen(open ? t.primary : t.textMuted);
        // The 22 pixels cut from the right of the text are where the chevron goes.
        painter->drawText(asRect.adjusted(0, 0, -22, 0), Qt::AlignRight | Qt::AlignVCenter, importAs);
        if (open)
            painter->drawPixmap(QRect(asRect.right() - 18, asRect.center().y() - 9, 18, 18),
                                tintedIcon(QStringLiteral("chevron_right"), t.primary, 18, ratio));
        painter->setFont(textFont(14, 700));
        painter->setPen(t.text);
        // The title fills the space between the badge and the import-as label, and is elided if it
        // still does not fit.
        const QRect titleRect(rect.left() + kCheckboxWidth + 36, rect.top() + 6,
                              asRect.left() - rect.left() - kCheckboxWidth - 44, rect.height() - 6);
        painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(title, Qt::ElideRight, titleRect.width()));
        if (focused)
            paintRowHighlight(*painter, rect.adjusted(0, 6, 0, 0), t, false, true);
        painter->restore();
        return;
    }

    const auto state = State(index.data(Role::stateRole).toInt());
    // Done rows get the success tint and no checkbox. All other rows get the usual hover and focus
    // highlight, and importing rows get a disabled checkbox.
    if (state == State::done)
        painter->fillRect(rect, t.successSoft);
    else
        paintRowHighlight(*painter, rect, t, hovered, focused);
    if (state != State::done)
        paintCheckbox(painter, box, index.data(Role::selectedRole).toBool(), state == State::importable, t, ratio);
    const QRect trailing(rect.right() - kTrailingWidth, rect.top(), kTrailingWidth, rect.height());
    // A changed end element fades and grows in from 60 %.
    const qreal fade = fadeProgress(index.data(Role::idRole).toString());
    painter->save();
    painter->setOpacity(fade);
    // Scaling is about the trailing strip's centre: fade 0 is invisible at 60 % size, and fade 0.5
    // is half opaque at 80 %.
    painter->translate(trailing.center());
    painter->scale(0.6 + 0.4 * fade, 0.6 + 0.4 * fade);
    painter->translate(-trailing.center());
    if (state == State::done) {
        painter->drawPixmap(QRect(trailing.center().x() - 10, trailing.center().y() - 10, 20, 20),
                            tintedIcon(QStringLiteral("check_circle"), t.success, 20, ratio));
    } else if (state == State::importing) {
        painter->setPen(t.textMuted);
        painter->setFont(textFont(15, 700));
        painter->drawText(trailing, Qt::AlignCenter, QStringLiteral("…"));
    } else {
        painter->drawPixmap(QRect(trailing.center().x() - 10, trailing.center().y() - 10, 20, 20),
                            tintedIcon(QStringLiteral("download"), t.primary, 20, ratio));
    }
    painter->restore();
    const int left = rect.left() + kCheckboxWidth;
    const int width = trailing.left() - left - 8;
    const bool duplicate = index.data(Role::duplicateRole).toBool();
    const QString subtitle = index.data(Role::subtitleRole).toString();
    painter->setFont(textFont(15, 600));
    const QFontMetrics nameMetrics = painter->fontMetrics();
    // A second line appears for a subtitle or a duplicate, and the duplicate notice replaces the
    // subtitle. A name with no second line is centred vertically instead.
    const bool twoLines = !subtitle.isEmpty() || duplicate;
    const int nameTop = twoLines ? rect.top() + 9 : rect.center().y() - nameMetrics.height() / 2;
    painter->setPen(t.text);
    painter->drawText(QRect(left, nameTop, width, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, width));
    if (twoLines) {
        const QString second = duplicate ? l10n.importDuplicate() : subtitle;
        painter->setFont(duplicate ? textFont(13, 600) : monoFont(13));
        painter->setPen(duplicate ? t.warning : t.textMuted);
        // The second line sits 2 pixels under the name and is 18 pixels tall.
        painter->drawText(QRect(left, nameTop + nameMetrics.height() + 2, width, 18), Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(second, Qt::ElideRight, width));
    }
    painter->restore();
}

ImportScreen::ImportScreen(AppScope &scope, const ImportResult &result, QString fileName, QWidget *parent)
    : Screen(scope, parent),
      fileName_(std::move(fileName)),
      format_(result.format),
      skipped_(result.skipped),
      list_(new QListView(this)),
      delegate_(new ImportRowDelegate(scope, list_)),
      status_(new QLabel(this)),
      action_(new Button(scope, {}, looks::filledButton, this))
{
    QList<ItemData> existing;
    // The vault's visible items serve as the reference for duplicate marking.
    for (const auto &[id, item] : scope.model().visibleItems())
        existing.append(item);
    model_ = new ImportListModel(result, existing, this);

    auto *body = new QWidget(this);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(24, 8, 24, 0);
    column->setSpacing(8);
    auto *centred = new QHBoxLayout;
    auto *inner = new QVBoxLayout;
    inner->setSpacing(8);
    inner->addWidget(
        label([this] { return l10n().importSummary(fileName_, model_->candidateCount(), importFormatLabel(format_)); },
              [this] { return textScale(tokens()).bodyLarge.withColor(tokens().text); }));
    QLabel *skipped = label([this] { return l10n().importSkipped(skipped_); },
                            [this] { return textScale(tokens()).bodyMedium.withColor(tokens().textMuted); });
    // The skipped-count label shows only when the importer skipped entries.
    skipped->setVisible(skipped_ > 0);
    inner->addWidget(skipped);
    list_->setObjectName(QStringLiteral("importList"));
    list_->setModel(model_);
    list_->setItemDelegate(delegate_);
    // Headings and candidates have different heights, so sizes cannot be uniform.
    list_->setUniformItemSizes(false);
    // Mouse tracking lets the delegate see State_MouseOver and redraw the hover highlight.
    list_->setMouseTracking(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The viewport filter receives clicks and the list filter receives key presses; both are
    // handled in eventFilter.
    list_->viewport()->installEventFilter(this);
    list_->installEventFilter(this);
    list_->setAccessibleName(l10n().importTitle());
    inner->addWidget(list_, 1);
    auto *innerBox = new QWidget(body);
    innerBox->setLayout(inner);
    innerBox->setMaximumWidth(kColumnWidth);
    centred->addWidget(innerBox);
    column->addLayout(centred, 1);

    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("importBar"));
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(24, 10, 24, 10);
    // The count on the button is never cut; the status wraps instead.
    status_->setWordWrap(true);
    action_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    barRow->addWidget(status_, 1);
    barRow->addWidget(action_);
    column->addWidget(bar);
    // Once every candidate is done, the button closes the page instead of importing.
    connect(action_, &QPushButton::clicked, this, [this] {
        if (model_->allDone())
            this->scope().pages()->pop();
        else
            importCandidates(model_->selectedInOrder());
    });
    // Any row change refreshes the status line and button, which keeps the counts current.
    connect(model_, &QAbstractItemModel::dataChanged, this, [this] { refresh(); });

    setContent(body, new TitleBar(
                         scope, [this] { return l10n().importTitle(); }, true, this));
    refresh();
}

ImportScreen::~ImportScreen() = default;

QString ImportScreen::status() const { return status_->text(); }

void ImportScreen::refresh()
{
    Screen::refresh();
    // Returns after the base refresh while model_ is still unset.
    if (!model_)
        return;
    const TavlikTokens &t = tokens();
    // The selected count is shown until the first candidate is done, after which done out of total
    // is shown.
    status_->setText(model_->doneCount() == 0 ? l10n().importSelectedCount(model_->selectedCount())
                                              : l10n().importDoneCount(model_->doneCount(), model_->candidateCount()));
    applyTextStyle(status_, textScale(t).bodyMedium.withColor(t.textMuted));
    if (model_->allDone()) {
        action_->setBusy(false);
        action_->setIconName(QString());
        action_->setText(l10n().close());
        action_->setEnabled(true);
    } else {
        action_->setIconName(QStringLiteral("download"));
        action_->setText(l10n().importSelectedAction(model_->selectedCount()));
        action_->setBusy(busy_);
        // While not busy, the button stays disabled until something is selected.
        action_->setEnabled(!busy_ && model_->selectedCount() > 0);
    }
    list_->viewport()->update();
}

void ImportScreen::activate(int row, int x)
{
    const QModelIndex index = model_->index(row);
    if (!index.isValid())
        return;
    if (index.data(Role::headingRole).toBool()) {
        // The left half of an open heading toggles its section, and the right half, where the
        // import-as label is, opens the type picker.
        if (!index.data(Role::stateRole).toBool())
            return; // every candidate of the section is done
        if (x < list_->viewport()->width() / 2)
            model_->toggle(row);
        else
            pickType(this, index.data(Role::sectionRole).toInt());
        return;
    }
    // A click in the trailing strip imports just that row, and only when nothing else is importing
    // and the row is importable; a click anywhere else on the row toggles it.
    if (x >= list_->viewport()->width() - ImportRowDelegate::kTrailingWidth) {
        if (!busy_ && State(index.data(Role::stateRole).toInt()) == State::importable)
            importCandidates({index.data(Role::idRole).toString()});
        return;
    }
    model_->toggle(row);
}

bool ImportScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const QModelIndex index = list_->indexAt(mouse->position().toPoint());
        if (index.isValid() && mouse->button() == Qt::LeftButton)
            activate(index.row(), mouse->position().toPoint().x());
        // Returns false so the view still processes the release for current index and focus.
        return false;
    }
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const QModelIndex current = list_->currentIndex();
        // Space toggles the current row, and the event is consumed so the view does not handle it
        // too.
        if (current.isValid() && key->key() == Qt::Key_Space) {
            model_->toggle(current.row());
            return true;
        }
        if (current.isValid() && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            // Passing the right edge makes activate import a candidate row and, on a heading, take
            // the right-half branch that opens the type picker.
            activate(current.row(), list_->viewport()->width() - 1); // the row's own import
            return true;
        }
    }
    return Screen::eventFilter(watched, event);
}

// The coroutine is started without being awaited. The QPointer lets it detect that the screen was
// deleted while it was suspended.
void ImportScreen::importCandidates(QStringList ids) { runImport(this, std::move(ids)); }

QCoro::Task<> ImportScreen::runImport(QPointer<ImportScreen> self, QStringList ids)
{
    // busy_ keeps a second import from starting while one runs.
    if (!self || self->busy_)
        co_return;
    QStringList waiting;
    // Candidates already done or importing are skipped, so the same ids can be passed again
    // safely.
    for (const QString &id : ids)
        if (self->model_->state(id) == State::importable)
            waiting << id;
    if (waiting.isEmpty())
        co_return;
    // The button is disabled while busy, which moves the focus away: a
    // keyboard user gets it back at the end.
    const bool buttonHadFocus = self->action_->hasFocus();
    self->busy_ = true;
    self->refresh();
    AppScope &scope = self->scope();
    int failed = 0;
    // Ids are saved in slices of kBatchSize: 25 ids in batches of 10 are saved as 10, 10 and 5.
    for (qsizetype start = 0; start < waiting.size(); start += kBatchSize) {
        // Checked before each batch, because the screen may close or the vault may lock while a
        // save is awaited.
        if (!self || scope.model().state() != VaultState::unlocked)
            co_return; // closed or locked: the rest stays out of the vault
        const QStringList batchIds = waiting.mid(start, kBatchSize);
        AppModel::ItemBatch batch;
        batch.reserve(batchIds.size());
        for (const QString &id : batchIds)
            batch.append({std::nullopt, self->model_->itemToSave(id)});
        // Rows turn to importing, with a fade, before the save begins.
        self->model_->setState(batchIds, State::importing);
        self->delegate_->fadeIn(batchIds);
        bool saved = false;
        try {
            QCoro::Task<QStringList> saving = scope.model().saveItems(std::move(batch));
            co_await saving;
            saved = true;
        } catch (const std::exception &error) {
            // A failed batch is logged, returned to importable so it can be retried, and counted
            // toward a single message at the end.
            std::fprintf(stderr, "tavlik: an import batch was not saved: %s\n", qPrintable(describeError(error)));
        }
        if (!self)
            co_return;
        // Success marks the rows done, which also removes them from the selection.
        self->model_->setState(batchIds, saved ? State::done : State::importable);
        self->delegate_->fadeIn(batchIds);
        if (!saved)
            failed += int(batchIds.size());
    }
    self->busy_ = false;
    self->refresh();
    if (buttonHadFocus)
        self->action_->setFocus(Qt::OtherFocusReason);
    // A single message covers all failed candidates.
    if (failed > 0)
        scope.showMessage(scope.l10n().importFailed(failed));
}

// "Import as": the seven types, the section's current one checked.
QCoro::Task<> ImportScreen::pickType(QPointer<ImportScreen> self, int section)
{
    // Offers every type in kAllItemTypes, with the section's current type preselected.
    AppScope &scope = self->scope();
    QList<int> types;
    for (const ItemType type : kAllItemTypes)
        types << int(type);
    QCoro::Task<std::optional<int>> picking = pickChoice(
        scope, self.data(), QStringLiteral("importAsPicker"), QStringLiteral("type"),
        [&scope] { return scope.l10n().importAs(); }, types,
        [&scope](int type) { return categoryLabel(ItemType(type), scope.l10n()); },
        int(self->model_->importAs(section)));
    const std::optional<int> picked = co_await picking;
    // A cancelled pick, or a screen closed meanwhile, leaves the section's type unchanged.
    if (!picked || !self)
        co_return;
    self->model_->setImportAs(section, ItemType(*picked));
}

namespace {

QCoro::Task<std::optional<QString>> askPassphrase(AppScope *scope, QPointer<QWidget> host, EncryptedExport kind)
{
    if (!host)
        co_return std::nullopt;
    QCoro::Task<std::optional<QString>> asking =
        PasswordPromptDialog::ask(*scope, host.data(),
                                  {[scope] { return scope->l10n().importPassphraseTitle(); },
                                   [scope, kind] {
                                       // The prompt text depends on which kind of encrypted export
                                       // is being opened.
                                       return kind == EncryptedExport::tavlik ? scope->l10n().importPassphraseTvk()
                                                                              : scope->l10n().importPassphraseZb();
                                   },
                                   [scope] { return scope->l10n().next(); }});
    co_return co_await asking;
}

} // namespace

QCoro::Task<> startImport(AppScope &scope, QPointer<QWidget> host)
{
    DocumentOutput *documents = scope.documents();
    // Without a document service or a live host there is nothing to open.
    if (!host || !documents)
        co_return;
    QCoro::Task<std::optional<QString>> choosing = documents->chooseFileToOpen();
    const std::optional<QString> path = co_await choosing;
    if (!path || !host)
        co_return;
    // One byte past the limit tells a file that is too large, whatever the
    // size it claims (a pipe claims none).
    QFile file(*path);
    QByteArray bytes;
    // A failed open, an oversized file and a read error all lead to the same message, after any
    // bytes read have been zeroed.
    if (!file.open(QIODevice::ReadOnly) || (bytes = file.read(kMaxImportFileBytes + 1)).size() > kMaxImportFileBytes ||
        file.error() != QFileDevice::NoError) {
        zeroBytes(&bytes);
        scope.showMessage(scope.l10n().importUnreadable());
        co_return;
    }
    file.close();
    const QString fileName = QFileInfo(*path).fileName();
    std::optional<ImportResult> result;
    std::optional<QString> failure;
    try {
        QCoro::Task<std::optional<ImportResult>> reading = readImportFile(
            fileName, bytes, [&scope, host](EncryptedExport kind) { return askPassphrase(&scope, host, kind); });
        result = co_await reading;
    } catch (const SealException &) {
        failure = scope.l10n().importWrongPassphrase();
    } catch (const std::exception &error) {
        failure = QStringLiteral("%1 (%2)").arg(scope.l10n().importUnreadable(), describeError(error));
    }
    zeroBytes(&bytes); // the file in clear
    // A vault locked meanwhile gets no import page over it.
    const bool stillOpen = host && scope.model().state() == VaultState::unlocked;
    // A result that is empty, for instance after a cancelled passphrase prompt, produces no
    // message.
    if (failure && stillOpen)
        scope.showMessage(*failure);
    else if (result && stillOpen && result->candidates.isEmpty())
        scope.showMessage(scope.l10n().importNothing());
    else if (result && stillOpen)
        scope.pages()->push(new ImportScreen(scope, *result, fileName));
    // The decoded result is wiped whether or not a screen was pushed; the screen's model keeps its
    // own copies.
    if (result)
        for (ImportCandidate &candidate : result->candidates)
            candidate.data.wipe();
}

} // namespace tavlik

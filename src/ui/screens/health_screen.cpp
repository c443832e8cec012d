/*
 * Shows the vault's health: four count tiles, an "all good" line, a breach check run on demand,
 * and one card per non-empty set listing HealthItemRow entries that open the item. refresh()
 * drives everything: when the screen is visible it calls analyzeIfChanged(), which hashes what the
 * analysis reads and reruns analyzeHealth() and rebuildLists() only when that hash moves, then
 * restyles the tiles from counts(). While hidden, refresh() only sets stale_, and showEvent()
 * catches up. The checkBreaches() coroutine fills breached_, which counts() and rebuildLists()
 * filter against liveIds_ from the last analysis.
 */
#include "ui/screens/health_screen.h"

#include "core/build_settings.h"
#include "core/passwords/breach_checker.h"
#include "core/vault/item_listing.h"
#include "ui/screens/item_detail_view.h"
#include "ui/theme/fonts.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/button.h"
#include "ui/widgets/category_badge.h"
#include "ui/widgets/centered_column.h"
#include "ui/widgets/row_highlight.h"
#include "ui/widgets/title_bar.h"

#include <QCryptographicHash>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

namespace tavlik {

namespace {

// Widest the centred column grows; beyond it the content stays centred.
constexpr int kColumnWidth = 720;
constexpr int kBadgeSize = 34;

// The values 0..3 index kSetNames, tiles_, the sets array in rebuildLists() and the list from
// counts(), and every loop runs compromised through old, so the four must stay in this order and
// contiguous.
enum TileKind { compromised, reused, weak, old };
const char *const kSetNames[] = {"compromised", "reused", "weak", "old"};

// The default branch answers for old and for any value outside the enum.
QString tileLabel(const AppLocalizations &l10n, int kind)
{
    switch (kind) {
    case compromised: return l10n.healthCompromised();
    case reused: return l10n.healthReused();
    case weak: return l10n.healthWeak();
    default: return l10n.healthOld();
    }
}

// Compromised gets the danger colour, old the muted one, and reused and weak share the warning
// colour; tileBackground() follows the same split.
QColor tileColour(const TavlikTokens &t, int kind)
{
    return kind == compromised ? t.danger : kind == old ? t.textMuted : t.warning;
}

QColor tileBackground(const TavlikTokens &t, int kind)
{
    return kind == compromised ? t.dangerSoft : kind == old ? t.surfaceHigh : t.warningSoft;
}

} // namespace

HealthItemRow::HealthItemRow(AppScope &scope, QString id, QString name, ItemType type, QString subtitle, bool warning,
                             QWidget *parent)
    : PressableRow(parent),
      scope_(scope),
      id_(std::move(id)),
      type_(type),
      subtitle_(std::move(subtitle)),
      warning_(warning)
{
    setText(name);
    setAccessibleName(name);
    // Goes through subtitle(), so a warning row announces the breach text rather than the stored
    // subtitle.
    setAccessibleDescription(this->subtitle());
    connect(&scope_, &AppScope::themeChanged, this, qOverload<>(&QWidget::update));
    // The warning text comes from the localisations, so a language change must recompute the
    // description as well as repaint.
    connect(&scope_, &AppScope::languageChanged, this, [this] {
        setAccessibleDescription(this->subtitle());
        update();
    });
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A warning row is taller so the wrapped breach text fits under the name.
    setFixedHeight(warning_ ? 76 : 60);
}

// Warning rows ignore the stored subtitle and always give the localised breach text.
QString HealthItemRow::subtitle() const { return warning_ ? scope_.l10n().healthBreachFound() : subtitle_; }

void HealthItemRow::paintEvent(QPaintEvent *)
{
    const TavlikTokens &t = scope_.tokens();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Hover or press share one highlight; focus is passed separately so the keyboard ring shows
    // too.
    paintRowHighlight(painter, rect(), t, underMouse() || isDown(), hasFocus());
    // Badge centred vertically: in a 60-high row its top is (60 - 34) / 2 = 13.
    CategoryBadge::paint(painter, QRect(12, (height() - kBadgeSize) / 2, kBadgeSize, kBadgeSize), type_, t,
                         devicePixelRatioF());
    // Text starts after the 12 margin, the 34 badge and a 14 gap, so left is 60; the width takes a
    // 12 right margin off and is clamped at 0 for very narrow rows.
    const int left = 12 + kBadgeSize + 14;
    const int width = qMax(0, this->width() - left - 12);
    painter.setFont(textFont(15, 600));
    const QFontMetrics nameMetrics = painter.fontMetrics();
    painter.setPen(t.text);
    // Warning rows pin the name near the top to leave room for wrapped text; others centre name
    // plus subtitle, e.g. a 20-high font in a 60 row gives (60 - 20 - 20) / 2 = 10.
    const int nameTop = warning_ ? 10 : (height() - nameMetrics.height() - 20) / 2;
    painter.drawText(QRect(left, nameTop, width, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(text(), Qt::ElideRight, width));
    // Starts 2 below the name and ends 4 above the row's bottom edge.
    const QRect below(left, nameTop + nameMetrics.height() + 2, width, height() - nameTop - nameMetrics.height() - 6);
    if (warning_) {
        painter.setFont(textFont(13));
        painter.setPen(t.danger);
        // The warning wraps instead of eliding, and the early return keeps the stored subtitle
        // from being drawn.
        painter.drawText(below, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, subtitle());
        return;
    }
    // The ordinary subtitle is one line in a monospace font, elided at the right.
    painter.setFont(monoFont(13));
    painter.setPen(t.textMuted);
    painter.drawText(below, Qt::AlignLeft | Qt::AlignTop,
                     painter.fontMetrics().elidedText(subtitle_, Qt::ElideRight, width));
}

// The public range URL comes from the build settings; setPublicRangeUrl() can replace it
// afterwards.
HealthScreen::HealthScreen(AppScope &scope, QWidget *parent)
    : Screen(scope, parent),
      grid_(new QGridLayout),
      allGood_(new QWidget(this)),
      allGoodIcon_(new QLabel(allGood_)),
      allGoodText_(new QLabel(allGood_)),
      check_(new Button(scope, {}, looks::filledButton, this)),
      message_(new QLabel(this)),
      lists_(new QVBoxLayout),
      listsBox_(new QWidget(this)),
      publicRange_(QUrl(QString::fromUtf8(buildSettings::publicBreachRangeUrl)))
{
    auto *body = new CenteredColumn(kColumnWidth, this);
    QVBoxLayout *column = body->column();
    column->setSpacing(12);

    grid_->setSpacing(12);
    // Each tile's object name, e.g. "tile-weak", is the selector of the style sheet refresh()
    // gives it; tiles_ is indexed by kind.
    for (int kind = compromised; kind <= old; ++kind) {
        auto *frame = new QFrame(this);
        frame->setObjectName(QStringLiteral("tile-%1").arg(QString::fromLatin1(kSetNames[kind])));
        auto *tileColumn = new QVBoxLayout(frame);
        tileColumn->setContentsMargins(16, 14, 16, 14);
        tileColumn->setSpacing(4);
        auto *count = new QLabel(frame);
        auto *text = new QLabel(frame);
        text->setWordWrap(true);
        tileColumn->addWidget(count);
        tileColumn->addWidget(text);
        tileColumn->addStretch();
        tiles_.append({frame, count, text});
    }
    // The tiles get no grid cell here; placeTiles() places them, and columns_ starting at 0 makes
    // its first call always do so.
    column->addLayout(grid_);

    auto *allGoodRow = new QHBoxLayout(allGood_);
    allGoodRow->setContentsMargins(0, 4, 0, 4);
    allGoodRow->setSpacing(8);
    allGoodRow->addWidget(allGoodIcon_);
    allGoodRow->addWidget(allGoodText_, 1);
    column->addWidget(allGood_);

    check_->setObjectName(QStringLiteral("checkBreaches"));
    // The coroutine takes a guarded pointer so it can notice the screen being deleted while it
    // waits.
    connect(check_, &QPushButton::clicked, this, [this] { checkBreaches(this); });
    column->addWidget(check_, 0, Qt::AlignLeft);
    column->addWidget(label([this] { return l10n().healthBreachNote(); },
                            [this] { return textScale(tokens()).bodySmall.withColor(tokens().textMuted); }));
    message_->setWordWrap(true);
    column->addWidget(message_);

    lists_->setContentsMargins(0, 8, 0, 0);
    lists_->setSpacing(8);
    listsBox_->setLayout(lists_);
    column->addWidget(listsBox_);

    setContent(body, new TitleBar(
                         scope, [this] { return l10n().healthTitle(); }, false, this));
    // Builds the first state; if the screen is not visible yet this only marks it stale.
    refresh();
}

// Runs the analysis skipped by refresh() calls that came while hidden.
void HealthScreen::showEvent(QShowEvent *event)
{
    Screen::showEvent(event);
    if (stale_)
        refresh();
}

// Copies the visible items into a map the analysis, the lists and the checker can look up by id.
OrderedMap<QString, ItemData> HealthScreen::liveItems() const
{
    OrderedMap<QString, ItemData> live;
    for (const auto &[id, item] : model().visibleItems())
        live.insert(id, item);
    return live;
}

void HealthScreen::analyzeIfChanged()
{
    // What the analysis reads of the live items: ids, change times, and the
    // password values (hashed here, never kept).
    QCryptographicHash signature(QCryptographicHash::Sha256);
    const auto live = model().visibleItems();
    for (const auto &[id, item] : live) {
        // Each item contributes id, change time ("-" when it has none) and password bytes, closed
        // by a newline, so a change in any of them changes the result.
        signature.addData(id.toUtf8());
        signature.addData(item.updatedAt ? formatTimestamp(*item.updatedAt).toUtf8() : QByteArray("-"));
        const std::optional<QString> password = passwordOf(item);
        // The raw UTF-16 bytes are hashed; a missing password adds one zero byte so it hashes
        // differently from an empty one, which adds nothing.
        if (password)
            signature.addData(QByteArrayView(reinterpret_cast<const char *>(password->utf16()),
                                             password->size() * qsizetype(sizeof(char16_t))));
        else
            signature.addData(QByteArrayView("\0", 1));
        signature.addData(QByteArray("\n"));
    }
    // The old set moves with the day as well.
    signature.addData(formatTimestamp(scope().clock().now()).left(10).toUtf8());
    const QByteArray now = signature.result();
    // An unchanged signature skips the analysis and leaves analyses_ as it is; the first call
    // always differs, as itemsSignature_ starts empty.
    if (now == itemsSignature_)
        return;
    itemsSignature_ = now;
    OrderedMap<QString, ItemData> items;
    // liveIds_ is rebuilt with the report so counts() filters breach results against the same
    // items the report saw.
    liveIds_.clear();
    for (const auto &[id, item] : live) {
        items.insert(id, item);
        liveIds_.insert(id);
    }
    report_ = analyzeHealth(items, scope().clock());
    // Counts real runs only, which is what analyses() exposes.
    ++analyses_;
    // The sets changed, so the cards are built again.
    rebuildLists();
}

QList<int> HealthScreen::counts() const
{
    // A check's result counts only the items still live (trashed or removed
    // since, they are left out of the list as well).
    int compromised = 0;
    // With no check yet, breached_ is empty and the tile shows 0; e.g. breached {a, b, c} with b
    // trashed counts 2.
    if (breached_)
        for (const QString &id : *breached_)
            compromised += liveIds_.contains(id) ? 1 : 0;
    return {compromised, int(report_.reused.size()), int(report_.weak.size()), int(report_.old.size())};
}

// Asks about the flag set by refresh(), which holds even while the screen itself is hidden.
bool HealthScreen::allGoodShown() const { return allGood_->isVisibleTo(this); }

QString HealthScreen::message() const { return messageText_.value_or(QString()); }

// Cards are found by object name, e.g. "list-reused"; a set with no card gives an empty list.
QList<HealthItemRow *> HealthScreen::rows(const QString &set) const
{
    QWidget *card = listsBox_->findChild<QWidget *>(QStringLiteral("list-") + set);
    return card ? card->findChildren<HealthItemRow *>() : QList<HealthItemRow *>();
}

void HealthScreen::rebuildLists()
{
    // Deletes every old heading and card before building anew; headings_ holds guarded pointers,
    // and is cleared as well.
    while (QLayoutItem *item = lists_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    headings_.clear();
    const OrderedMap<QString, ItemData> items = liveItems();
    const OrderedSet<QString> none;
    // Indexed by kind; before any check the compromised entry is an empty set, so no card is made
    // for it.
    const OrderedSet<QString> *sets[] = {breached_ ? &*breached_ : &none, &report_.reused, &report_.weak, &report_.old};
    for (int kind = compromised; kind <= old; ++kind) {
        const OrderedSet<QString> &ids = *sets[kind];
        // An empty set gets neither heading nor card.
        if (ids.isEmpty())
            continue;
        auto *heading = new QLabel(listsBox_);
        headings_.append({heading, kind});
        lists_->addWidget(heading);
        auto *card = new QFrame(listsBox_);
        card->setObjectName(QStringLiteral("list-") + QString::fromLatin1(kSetNames[kind]));
        setLook(card, looks::card);
        auto *cardRows = new QVBoxLayout(card);
        cardRows->setContentsMargins(4, 4, 4, 4);
        cardRows->setSpacing(0);
        bool first = true;
        for (const QString &id : ids) {
            const ItemData *item = items.find(id);
            if (!item)
                continue; // trashed or gone since the check
            // A divider goes between rows, never above the first shown one.
            if (!first) {
                auto *line = new QFrame(card);
                setLook(line, looks::divider);
                line->setFixedHeight(1);
                cardRows->addWidget(line);
            }
            // Only the row of the set's first id carries the breach warning and the taller layout.
            const bool warning = kind == compromised && id == *ids.begin();
            auto *row = new HealthItemRow(scope(), id, item->name, item->type, itemSubtitle(*item), warning, card);
            connect(row, &QAbstractButton::clicked, this,
                    [this, id] { scope().pages()->push(new ItemDetailScreen(scope(), id)); });
            cardRows->addWidget(row);
            first = false;
        }
        lists_->addWidget(card);
    }
    // New headings need their text and colour before the next refresh.
    styleHeadings();
}

// Also run by refresh(), so headings follow theme and language changes; a deleted heading is
// skipped.
void HealthScreen::styleHeadings()
{
    const TavlikTokens &t = tokens();
    for (const auto &[heading, kind] : std::as_const(headings_)) {
        if (!heading)
            continue;
        heading->setText(tileLabel(l10n(), kind).toUpper());
        applyTextStyle(heading, labelSmallCaps(t).withColor(tileColour(t, kind)));
    }
}

void HealthScreen::placeTiles()
{
    // E.g. 480 wide gives 2 columns, kind 2 landing at row 1, column 0; 500 or more puts all four
    // in row 0.
    const int columns = width() >= kFourColumnsWidth ? 4 : 2;
    // Re-placing only on a change of column count keeps resizes cheap.
    if (columns == columns_)
        return;
    columns_ = columns;
    for (int kind = compromised; kind <= old; ++kind) {
        grid_->removeWidget(tiles_[kind].frame);
        grid_->addWidget(tiles_[kind].frame, kind / columns, kind % columns);
    }
    // Unused columns get no stretch so two tiles share the full width.
    for (int c = 0; c < 4; ++c)
        grid_->setColumnStretch(c, c < columns ? 1 : 0);
}

void HealthScreen::resizeEvent(QResizeEvent *event)
{
    Screen::resizeEvent(event);
    placeTiles();
}

void HealthScreen::refresh()
{
    Screen::refresh();
    if (!grid_)
        return;
    // A hidden tab waits: analysing 10,000 items and making a row for each
    // listed one costs time and memory nobody would see.
    stale_ = !isVisible();
    // A hidden screen keeps showing the last report; showEvent() analyses once it appears.
    if (!stale_)
        analyzeIfChanged();
    placeTiles();
    const TavlikTokens &t = tokens();
    const QList<int> values = counts();
    for (int kind = compromised; kind <= old; ++kind) {
        const Tile &tile = tiles_[kind];
        const bool some = values[kind] > 0;
        // The selector names this tile only, so the sheet does not reach the labels inside; a
        // non-zero count tints background and border alike, zero uses neutral surface and border.
        tile.frame->setStyleSheet(
            QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 16px; }")
                .arg(tile.frame->objectName(), (some ? tileBackground(t, kind) : t.surface).name(),
                     (some ? tileBackground(t, kind) : t.border).name()));
        tile.count->setText(QString::number(values[kind]));
        applyTextStyle(tile.count, archivo(34, 700, 100).withColor(some ? tileColour(t, kind) : t.textMuted));
        tile.label->setText(tileLabel(l10n(), kind));
        applyTextStyle(tile.label, textScale(t).bodyMedium.withColor(t.text));
    }
    styleHeadings();
    // All good needs a clean report and no live item from the last breach result.
    const bool allGood = report_.allGood() && values[compromised] == 0;
    allGood_->setVisible(allGood);
    allGoodIcon_->setPixmap(tintedIcon(QStringLiteral("check_circle"), t.success, 22, devicePixelRatioF()));
    allGoodText_->setText(l10n().healthAllGood());
    applyTextStyle(allGoodText_, textScale(t).bodyLarge.withColor(t.success));

    check_->setIconName(QStringLiteral("shield"));
    check_->setText(l10n().healthCheckBreaches());
    check_->setBusy(checking_, l10n().healthChecking());
    // No check while one is running or when there are no visible items to send.
    check_->setEnabled(!checking_ && !model().visibleItems().isEmpty());
    message_->setVisible(messageText_.has_value());
    message_->setText(message());
    applyTextStyle(message_, textScale(t).bodyMedium.withColor(t.danger));
}

QCoro::Task<> HealthScreen::checkBreaches(QPointer<HealthScreen> self)
{
    // A second press while checking does nothing.
    if (!self || self->checking_)
        co_return;
    self->checking_ = true;
    self->messageText_.reset();
    // Shows the busy button and hides any previous error before the wait.
    self->refresh();
    // A checker of its own, closed at the end whatever happens; the proxy of
    // the chosen sync service first.
    auto checker = std::make_shared<BreachChecker>(QUrl(), self->publicRange_);
    // The checker is pointed at the chosen sync service's address, with the public range URL given
    // at construction.
    checker->setServiceAddress(self->model().serverUrl());
    std::optional<OrderedSet<QString>> found;
    try {
        OrderedMap<QString, ItemData> live = self->liveItems();
        QCoro::Task<OrderedSet<QString>> checking = checker->checkAll(live);
        // A thrown exception leaves found empty, which below becomes the offline message while the
        // previous breached_ stays.
        found = co_await checking;
    } catch (const std::exception &) {
    }
    // Closed before the screen check so the checker is closed even if the screen is gone.
    checker->close();
    // The screen can be deleted during the wait; nothing of it may be touched then.
    if (!self)
        co_return;
    self->checking_ = false;
    if (found) {
        self->breached_ = std::move(found);
    } else {
        self->messageText_ = self->l10n().errorOffline();
    }
    // Lists first, then refresh() for counts, the all-good line, the message and the button.
    self->rebuildLists();
    self->refresh();
}

} // namespace tavlik

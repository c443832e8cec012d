/*
 * Keeps a row-by-row Qt list of the unlocked vault's items, in sync with the app model. sync()
 * runs on each change of the app model: rebuildEntries() turns its items into Entry records,
 * computeRows() filters and groups them into heading and item rows, and applyRows() diffs those
 * rows against rows_ with fine-grained insert, remove and move signals. Rows point at entries that
 * entries_ or retired_ own, so a replaced entry is kept until applyRows() has dropped every row
 * pointing at it. On lock the rows go first and every entry is wiped.
 */
#include "core/vault/item_list_model.h"

#include "core/app_model/app_model.h"
#include "core/crypto/bytes.h"
#include "core/vault/item_listing.h"

#include <QSet>

#include <algorithm>
#include <unordered_map>

namespace tavlik {

// What a row needs of an item, kept from one change of the item to the next.
struct ItemListModel::Entry {
    QString id;
    ItemType type = ItemType::website;
    QString name;
    QString subtitle;
    bool favorite = false;
    bool trashed = false;
    // The item as last read (texts shared with the app model, not copied):
    // an item equal to it needs no new row.
    ItemData source;
    // The lower-cased name and searched fields ("host", "username", "url",
    // "email", "service", "network"): never a secret.
    QStringList search;

    // Wipes what only this entry holds; texts the app model still shares
    // are released (the model wipes its own on lock).
    void wipe()
    {
        // The source wipes first: name, subtitle and search are separate strings, so zeroing each
        // one is still needed.
        source.wipe();
        zeroString(&name);
        zeroString(&subtitle);
        for (QString &text : search)
            zeroString(&text);
    }
};

namespace {

// Must stay the same keys that itemMatchesQuery() searches, so the list and the other users of
// that rule find the same items.
constexpr const char *kSearched[] = {"host", "username", "url", "email", "service", "network"};

// Row keys: headings and items in separate spaces, whatever an id holds.
QString headingKey(ItemListModel::Heading heading)
{
    // The "h:" and "i:" prefixes keep an item whose id is, say, "h:all" from colliding with a
    // heading key: its key is "i:h:all".
    switch (heading) {
    case ItemListModel::Heading::favorites: return QStringLiteral("h:favorites");
    case ItemListModel::Heading::allItems: return QStringLiteral("h:all");
    case ItemListModel::Heading::trash: return QStringLiteral("h:trash");
    }
    return {};
}

QString itemKey(const QString &id) { return QStringLiteral("i:") + id; }

} // namespace

// The connection is made before the first sync(), so a change that follows construction is never
// missed. The first sync() fills the rows at once.
ItemListModel::ItemListModel(AppModel &model, QObject *parent) : QAbstractListModel(parent), model_(model)
{
    connect(&model_, &AppModel::changed, this, &ItemListModel::sync);
    sync();
}

// Entries hold decrypted texts, so they are zeroed before the model is destroyed.
ItemListModel::~ItemListModel() { wipe(); }

int ItemListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant ItemListModel::data(const QModelIndex &index, int role) const
{
    // Headings have no entry, so every item role yields an empty QVariant for them.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = rows_[size_t(index.row())];
    switch (role) {
    case KindRole: return int(row.kind);
    case HeadingRole: return row.kind == RowKind::heading ? QVariant(int(row.heading)) : QVariant();
    case IdRole: return row.entry ? QVariant(row.entry->id) : QVariant();
    case TypeRole: return row.entry ? QVariant(int(row.entry->type)) : QVariant();
    case Qt::DisplayRole:
    case NameRole: return row.entry ? QVariant(row.entry->name) : QVariant();
    case SubtitleRole: return row.entry ? QVariant(row.entry->subtitle) : QVariant();
    case FavoriteRole: return row.entry ? QVariant(row.entry->favorite) : QVariant();
    default: return {};
    }
}

Qt::ItemFlags ItemListModel::flags(const QModelIndex &index) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return Qt::NoItemFlags;
    // With no flags, a heading can be neither selected nor focused, which the header's comment
    // relies on.
    if (rows_[size_t(index.row())].kind == RowKind::heading)
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QHash<int, QByteArray> ItemListModel::roleNames() const
{
    return {{KindRole, "kind"}, {IdRole, "itemId"},         {HeadingRole, "heading"},   {TypeRole, "type"},
            {NameRole, "name"}, {SubtitleRole, "subtitle"}, {FavoriteRole, "favorite"}, {Qt::DisplayRole, "display"}};
}

void ItemListModel::setQuery(const QString &text)
{
    // The raw text is stored every time, but the rows are computed only when the needle changes.
    // For example, typing "Foo " after "foo" recomputes nothing.
    query_ = text;
    const QString needle = text.trimmed().toLower();
    if (needle == needle_)
        return;
    needle_ = needle;
    applyRows(computeRows());
}

void ItemListModel::setCategory(std::optional<ItemType> type)
{
    // This does not short-circuit when the value is the same: the rows are recomputed and diffed,
    // and the diff emits nothing when nothing moved.
    category_ = type;
    trashView_ = false;
    applyRows(computeRows());
}

void ItemListModel::setTrashView(bool on)
{
    trashView_ = on;
    category_.reset();
    applyRows(computeRows());
}

int ItemListModel::itemCount() const
{
    // Headings are excluded, so a list showing only a "Favorites" heading and two items counts 2.
    return int(std::count_if(rows_.begin(), rows_.end(), [](const Row &row) { return row.kind == RowKind::item; }));
}

QStringList ItemListModel::itemIds() const
{
    QStringList ids;
    for (const Row &row : rows_)
        if (row.entry)
            ids.append(row.entry->id);
    return ids;
}

std::optional<QString> ItemListModel::idAt(int row) const
{
    // A heading row has no entry, so its index yields nullopt just like an index out of range.
    if (row < 0 || row >= int(rows_.size()) || !rows_[size_t(row)].entry)
        return std::nullopt;
    return rows_[size_t(row)].entry->id;
}

int ItemListModel::rowOf(const QString &id) const
{
    // This is a linear scan, because rows_ has no index by id.
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].entry && rows_[i].entry->id == id)
            return int(i);
    return -1;
}

ItemListModel::EmptyState ItemListModel::emptyState() const
{
    // The checks are ordered: the trash view reports trashEmpty even when the whole vault is
    // empty. vaultEmpty means no item outside the trash, and noMatch means items exist but the
    // filters hid them all.
    if (itemCount() > 0)
        return EmptyState::none;
    if (trashView_)
        return EmptyState::trashEmpty;
    if (!anyLive_)
        return EmptyState::vaultEmpty;
    return EmptyState::noMatch;
}

void ItemListModel::sync()
{
    if (model_.state() != VaultState::unlocked) {
        // Nothing decrypted outlives the lock.
        applyRows({});
        wipe();
        return;
    }
    rebuildEntries();
    applyRows(computeRows());
}

void ItemListModel::wipe()
{
    // Each entry is zeroed before its unique_ptr frees it. Texts still shared with the app model
    // are only released here.
    for (const auto &entry : entries_)
        entry->wipe();
    for (const auto &entry : retired_)
        entry->wipe();
    entries_.clear();
    retired_.clear();
    byId_.clear();
    anyLive_ = false;
}

void ItemListModel::rebuildEntries()
{
    // Entries of unchanged items are kept (with their lower-cased texts);
    // only new or changed items are read again.
    const VaultDocument *doc = model_.doc();
    // The shortcut applies only when the count is unchanged and every item of the app model has an
    // entry with an equal source. An added, removed or edited item falls through to the full
    // rebuild.
    if (qsizetype(entries_.size()) == model_.items().size()) {
        // Most changes of the app model touch no item (settings, timers):
        // then only the trash flags are read again, and the order stays.
        bool same = true;
        for (const auto &[id, item] : model_.items()) {
            const Entry *entry = byId_.value(id);
            if (!entry || !(entry->source == item)) {
                same = false;
                break;
            }
        }
        if (same) {
            anyLive_ = false;
            for (const auto &entry : entries_) {
                // Without a document, no item is counted as trashed.
                const VaultEntry *stored = doc ? doc->entries.find(entry->id) : nullptr;
                entry->trashed = stored && stored->deleted;
                anyLive_ = anyLive_ || !entry->trashed;
            }
            return;
        }
    }
    // Old entries are indexed by id, so an unchanged item takes over its entry, including its
    // lower-cased search texts, and only new or edited items pay for toLower().
    std::vector<std::unique_ptr<Entry>> rebuilt;
    rebuilt.reserve(size_t(model_.items().size()));
    std::unordered_map<QString, std::unique_ptr<Entry>> old;
    old.reserve(entries_.size());
    for (auto &entry : entries_)
        old.emplace(entry->id, std::move(entry));
    entries_.clear();
    byId_.clear();
    anyLive_ = false;
    for (const auto &[id, item] : model_.items()) {
        const VaultEntry *stored = doc ? doc->entries.find(id) : nullptr;
        const bool trashed = stored && stored->deleted;
        std::unique_ptr<Entry> entry;
        // The source is compared with ==, which includes the timestamps. An item whose only change
        // is updatedAt therefore also gets a new Entry, and with it a dataChanged for its row.
        if (auto found = old.find(id); found != old.end() && found->second->source == item) {
            entry = std::move(found->second);
            old.erase(found);
        } else {
            entry = std::make_unique<Entry>();
            entry->id = id;
            entry->type = item.type;
            entry->name = item.name;
            entry->subtitle = itemSubtitle(item);
            entry->favorite = item.favorite;
            entry->source = item;
            // One slot for the name plus one per searched key: 1 + 6 = 7.
            entry->search.reserve(1 + int(std::size(kSearched)));
            entry->search.append(item.name.toLower());
            for (const char *key : kSearched)
                entry->search.append(item.field(QLatin1StringView(key)).toLower());
        }
        // The trash flag is stored outside the source, so moving an item to or from the trash
        // reuses its entry and only the flag changes.
        entry->trashed = trashed;
        anyLive_ = anyLive_ || !trashed;
        byId_.insert(id, entry.get());
        rebuilt.push_back(std::move(entry));
    }
    // Replaced entries stay valid until the rows stop pointing at them.
    for (auto &[id, entry] : old)
        retired_.push_back(std::move(entry));
    // The model's order: by name without regard to case (as visibleItems).
    std::stable_sort(rebuilt.begin(), rebuilt.end(), [](const auto &a, const auto &b) {
        // stable_sort keeps the app model's order for names that are equal without regard to case,
        // such as "Mail" and "mail". Ties therefore never swap between syncs.
        return QString::compare(a->name, b->name, Qt::CaseInsensitive) < 0;
    });
    entries_ = std::move(rebuilt);
}

std::vector<ItemListModel::Row> ItemListModel::computeRows() const
{
    // Favourites get their own group only outside the trash view. In the trash view every match
    // goes to rest, under no heading.
    std::vector<const Entry *> favorites;
    std::vector<const Entry *> rest;
    for (const auto &entry : entries_) {
        if (entry->trashed != trashView_)
            continue;
        if (category_ && entry->type != *category_)
            continue;
        // An empty needle matches everything. Otherwise one of the lower-cased texts must contain
        // it, with no further lower-casing per keystroke.
        if (!needle_.isEmpty() && std::none_of(entry->search.begin(), entry->search.end(),
                                               [this](const QString &text) { return text.contains(needle_); }))
            continue;
        (entry->favorite && !trashView_ ? favorites : rest).push_back(entry.get());
    }
    std::vector<Row> rows;
    // At most two headings are added. For example, 2 favourites and 3 others give a favourites
    // heading, 2 items, an "All items" heading and 3 items: 7 rows.
    rows.reserve(favorites.size() + rest.size() + 2);
    if (!favorites.empty()) {
        rows.push_back({headingKey(Heading::favorites), RowKind::heading, Heading::favorites, nullptr});
        for (const Entry *entry : favorites)
            rows.push_back({itemKey(entry->id), RowKind::item, Heading::allItems, entry});
        // The second heading appears only under favourites. Without favourites the list has no
        // heading at all.
        if (!rest.empty()) {
            const Heading heading = trashView_ ? Heading::trash : Heading::allItems;
            rows.push_back({headingKey(heading), RowKind::heading, heading, nullptr});
        }
    }
    for (const Entry *entry : rest)
        rows.push_back({itemKey(entry->id), RowKind::item, Heading::allItems, entry});
    return rows;
}

void ItemListModel::applyRows(std::vector<Row> rows)
{
    // applying_ stays true through every signal below, so a view can tell moves caused by the
    // model from moves made by the person.
    applying_ = true;
    // 1. Rows that go, from the bottom up, in runs.
    QHash<QString, int> wanted;
    wanted.reserve(qsizetype(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i)
        wanted.insert(rows[i].key, int(i));
    // Rows are removed bottom up so the indices still to be visited stay valid. Consecutive
    // unwanted rows go in one call: for [a,b,c,d] with only a and d wanted, rows 1–2 are removed
    // at once.
    for (int i = int(rows_.size()) - 1; i >= 0;) {
        if (wanted.contains(rows_[size_t(i)].key)) {
            --i;
            continue;
        }
        int first = i;
        while (first > 0 && !wanted.contains(rows_[size_t(first - 1)].key))
            --first;
        beginRemoveRows({}, first, i);
        rows_.erase(rows_.begin() + first, rows_.begin() + i + 1);
        endRemoveRows();
        i = first - 1;
    }
    // 2. Walk the wanted order: insert what is new (in runs), move what is
    // out of place.
    QSet<QString> present;
    // After step 1, rows_ holds only wanted keys. Any target key not in present is therefore new,
    // and any key that is present but not at i lies further down.
    present.reserve(qsizetype(rows_.size()));
    for (const Row &row : rows_)
        present.insert(row.key);
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row &target = rows[i];
        // Rows before i already match the targets, so this only checks position i. A heading row
        // compares nullptr with nullptr and emits nothing.
        if (i < rows_.size() && rows_[i].key == target.key) {
            // An item read again has a new entry: its row changed.
            const bool differs = target.entry != rows_[i].entry;
            rows_[i] = target;
            if (differs)
                emit dataChanged(index(int(i)), index(int(i)));
            continue;
        }
        if (!present.contains(target.key)) {
            // New keys that follow one another in the target order are inserted in one
            // beginInsertRows call.
            size_t end = i + 1;
            while (end < rows.size() && !present.contains(rows[end].key))
                ++end;
            beginInsertRows({}, int(i), int(end - 1));
            rows_.insert(rows_.begin() + qsizetype(i), rows.begin() + qsizetype(i), rows.begin() + qsizetype(end));
            endInsertRows();
            i = end - 1;
        } else {
            int from = -1;
            // The search starts at i + 1, because every row before i is already in its final
            // place.
            for (size_t j = i + 1; j < rows_.size(); ++j)
                if (rows_[j].key == target.key) {
                    from = int(j);
                    break;
                }
            if (from < 0) {
                // Keys are unique, so this cannot happen; if it ever does,
                // a reset is still correct.
                beginResetModel();
                rows_ = std::move(rows);
                endResetModel();
                break;
            }
            // The row moves up from "from" to i, which Qt accepts for the same parent since i <
            // from. After the move it takes the target's data, so it is always reported as
            // changed.
            beginMoveRows({}, from, from, {}, int(i));
            Row moved = rows_[size_t(from)];
            rows_.erase(rows_.begin() + from);
            rows_.insert(rows_.begin() + qsizetype(i), moved);
            endMoveRows();
            rows_[i] = target;
            emit dataChanged(index(int(i)), index(int(i)));
        }
    }
    // Now that no row points at them, the entries replaced by the last rebuild can be wiped and
    // freed.
    for (const auto &entry : retired_)
        entry->wipe();
    retired_.clear();
    applying_ = false;
    // This is emitted once per call, even when no row changed.
    emit rowsApplied();
}

} // namespace tavlik

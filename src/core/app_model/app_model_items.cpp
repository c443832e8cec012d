// Item operations and the trash.

#include "core/app_model/app_model.h"

#include "core/errors.h"
#include "core/vault/item_codec.h"

#include <QUuid>

#include <algorithm>

namespace tavlik {

namespace {

// Builds the sorted list from name keys paired with their old positions, then moves each item out
// of the by-value list in key order. QString's less-than compares UTF-16 code units, not the
// locale, so "Bob", "alice", "Alice" lower to "bob", "alice", "alice" and come out as alice,
// Alice, Bob.
AppModel::ItemList sortedByName(AppModel::ItemList list)
{
    // Each name is lowered once, not at every comparison; equal names keep
    // their order.
    std::vector<std::pair<QString, qsizetype>> keys;
    keys.reserve(size_t(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i)
        keys.emplace_back(list[i].second.name.toLower(), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    AppModel::ItemList sorted;
    sorted.reserve(list.size());
    for (const auto &[name, index] : keys)
        sorted.append(std::move(list[index]));
    return sorted;
}

// An entry in the trash with no deletion time counts from its last update.
Timestamp trashedSince(const VaultEntry &entry) { return entry.deletedAt.value_or(entry.updatedAt); }

} // namespace

// A one-item batch through saveItems, so both paths seal and write the same way; the single
// returned id is the generated one when no id was given.
QCoro::Task<QString> AppModel::saveItem(std::optional<QString> id, ItemData item)
{
    ItemBatch batch;
    batch.append({std::move(id), std::move(item)});
    const QStringList ids = co_await saveItems(std::move(batch));
    co_return ids.front();
}

// Items in one batch share one update time; a given creation time is kept, otherwise the opened
// item's is reused, and only a new item takes the current time.
QCoro::Task<QStringList> AppModel::saveItems(ItemBatch batch)
{
    requireWritable();
    if (!vaultKey_ || !doc_)
        throw StateError(StateCode::locked);
    const Timestamp current = now();
    // Every item is sealed before anything changes, so a sealing error
    // leaves the vault as it was; then one write of the file for all of them.
    QStringList ids;
    QStringList blobs;
    ids.reserve(batch.size());
    blobs.reserve(batch.size());
    for (auto &[id, item] : batch) {
        const QString itemId = id.value_or(QUuid::createUuid().toString(QUuid::WithoutBraces));
        if (!item.createdAt) {
            const ItemData *existing = items_.find(itemId);
            item.createdAt = existing && existing->createdAt ? existing->createdAt : current;
        }
        item.updatedAt = current;
        if (!vaultKey_) // locked while an earlier item was being sealed
            throw StateError(StateCode::locked);
        blobs.append(co_await encryptItem(*vaultKey_, itemId, item));
        ids.append(itemId);
    }
    QList<ItemData> items;
    items.reserve(batch.size());
    // Moved out only after every item is sealed, because encryptItem reads each item in place.
    for (auto &entry : batch)
        items.append(std::move(entry.second));
    co_await commitItems(ids, blobs, std::move(items), current);
    co_return ids;
}

// Nothing when the item never opened here or has no entry. saveEdit compares this pair of update
// time and trash flag against the caller's base to spot a change made meanwhile.
std::optional<AppModel::ItemVersion> AppModel::itemVersion(const QString &id) const
{
    const ItemData *item = items_.find(id);
    const VaultEntry *entry = doc_ ? doc_->entries.find(id) : nullptr;
    if (!item || !entry)
        return std::nullopt;
    return ItemVersion{item->updatedAt, entry->deleted};
}

// When the item changed after the base was taken, including being trashed or removed, the edit is
// stored under copyId with the conflict suffix on its name, and the result says so; otherwise it
// overwrites id.
QCoro::Task<AppModel::SavedEdit> AppModel::saveEdit(QString id, ItemData item, std::optional<ItemVersion> base,
                                                    QString copyId)
{
    requireWritable();
    if (!vaultKey_ || !doc_)
        throw StateError(StateCode::locked);
    const Timestamp current = now();
    if (!item.createdAt) {
        const ItemData *existing = items_.find(id);
        item.createdAt = existing && existing->createdAt ? existing->createdAt : current;
    }
    item.updatedAt = current;
    SavedEdit saved{id, false};
    QString blob = co_await encryptItem(*vaultKey_, id, item);
    // Checked after sealing: whatever changed the item meanwhile counts.
    if (itemVersion(id) != base) {
        // The sealing above waited, so the vault may have locked meanwhile.
        if (!vaultKey_)
            throw StateError(StateCode::locked);
        saved = {copyId, true};
        item.name += kConflictSuffix;
        blob = co_await encryptItem(*vaultKey_, copyId, item);
    }
    // Lists filled one by one: g++ 12 cannot keep an initializer list across
    // a co_await.
    QStringList ids;
    ids.append(saved.id);
    QStringList blobs;
    blobs.append(blob);
    QList<ItemData> items;
    items.append(std::move(item));
    co_await commitItems(std::move(ids), std::move(blobs), std::move(items), current);
    co_return saved;
}

// The three lists are parallel: index i of ids, blobs and items describe one item. Saving over a
// trashed entry brings it back out of the trash.
QCoro::Task<> AppModel::commitItems(QStringList ids, QStringList blobs, QList<ItemData> items, Timestamp current)
{
    VaultDocument &doc = requireDoc();
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const QString &itemId = ids[i];
        if (VaultEntry *entry = doc.entries.find(itemId)) {
            entry->blob = blobs[i];
            entry->deleted = false;
            entry->deletedAt.reset();
            entry->updatedAt = current;
        } else {
            doc.entries.insert(itemId, VaultEntry{itemId, blobs[i], 0, false, std::nullopt, current});
        }
        items_.insert(itemId, std::move(items[i]));
        // Marked so the next push sends it.
        doc.dirty.insert(itemId);
    }
    // A failed write fails the call; the change stays in memory and goes
    // with the next successful save.
    co_await saveDocument();
    _schedulePush();
    notify();
}

// Moves the entry to the trash, keeping its opened item so trashedItems can list it; an unknown id
// changes nothing and writes nothing.
QCoro::Task<> AppModel::deleteItem(QString id)
{
    requireWritable();
    VaultEntry *entry = requireDoc().entries.find(id);
    if (!entry)
        co_return;
    entry->deleted = true;
    entry->deletedAt = now();
    entry->updatedAt = *entry->deletedAt;
    doc_->dirty.insert(id);
    co_await saveDocument();
    _schedulePush();
    notify();
}

// Clears the trash marks and bumps the update time; an unknown id is a no-op.
QCoro::Task<> AppModel::restoreItem(QString id)
{
    requireWritable();
    VaultEntry *entry = requireDoc().entries.find(id);
    if (!entry)
        co_return;
    entry->deleted = false;
    entry->deletedAt.reset();
    entry->updatedAt = now();
    doc_->dirty.insert(id);
    co_await saveDocument();
    _schedulePush();
    notify();
}

// Removes the entry and wipes the opened item; the id stays dirty so the removal itself is pushed.
// An unknown id is still marked and the file still saved.
QCoro::Task<> AppModel::purgeItem(QString id)
{
    requireWritable();
    VaultDocument &doc = requireDoc();
    doc.entries.remove(id);
    if (ItemData *item = items_.find(id))
        item->wipe();
    items_.remove(id);
    doc.dirty.insert(id);
    co_await saveDocument();
    _schedulePush();
    notify();
}

// Collected first, then removed, so the entry map is never changed while it is being walked. With
// a retention of R, an item trashed at time T goes on the first run after T + R.
QCoro::Task<> AppModel::_purgeExpiredTrash()
{
    VaultDocument &doc = requireDoc();
    if (readOnly_)
        co_return;
    const Timestamp cutOff = now() - kTrashRetention;
    QList<QString> expired;
    for (const auto &[id, entry] : doc.entries)
        if (entry.deleted && trashedSince(entry) < cutOff)
            expired.append(id);
    for (const QString &id : std::as_const(expired)) {
        doc.entries.remove(id);
        if (ItemData *item = items_.find(id))
            item->wipe();
        items_.remove(id);
        doc.dirty.insert(id);
    }
    if (!expired.isEmpty())
        co_await saveDocument();
}

// Only opened items appear; entries that never decrypted are left out. An opened item with no
// entry counts as live.
AppModel::ItemList AppModel::visibleItems() const
{
    ItemList list;
    if (!doc_)
        return list;
    for (const auto &[id, item] : items_) {
        const VaultEntry *entry = doc_->entries.find(id);
        if (!entry || !entry->deleted)
            list.append({id, item});
    }
    return sortedByName(std::move(list));
}

// Copies of every opened item, trashed ones included, in map order and unsorted.
QList<ItemData> AppModel::everyItem() const
{
    QList<ItemData> items;
    items.reserve(items_.size());
    for (const auto &[id, item] : items_)
        items.append(item);
    return items;
}

// Unlike visibleItems, an item needs an entry flagged deleted to appear here.
AppModel::ItemList AppModel::trashedItems() const
{
    ItemList list;
    if (!doc_)
        return list;
    for (const auto &[id, item] : items_) {
        const VaultEntry *entry = doc_->entries.find(id);
        if (entry && entry->deleted)
            list.append({id, item});
    }
    return sortedByName(std::move(list));
}

} // namespace tavlik

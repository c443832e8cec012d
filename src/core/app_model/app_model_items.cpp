// Item operations and the trash.

#include "core/app_model/app_model.h"

#include "core/errors.h"
#include "core/vault/item_codec.h"

#include <QUuid>

#include <algorithm>

namespace tavlik {

namespace {

AppModel::ItemList sortedByName(AppModel::ItemList list)
{
    std::stable_sort(list.begin(), list.end(),
                     [](const auto &a, const auto &b) { return a.second.name.toLower() < b.second.name.toLower(); });
    return list;
}

Timestamp trashedSince(const VaultEntry &entry) { return entry.deletedAt.value_or(entry.updatedAt); }

} // namespace

QCoro::Task<QString> AppModel::saveItem(std::optional<QString> id, ItemData item)
{
    ItemBatch batch;
    batch.append({std::move(id), std::move(item)});
    const QStringList ids = co_await saveItems(std::move(batch));
    co_return ids.front();
}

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
        blobs.append(co_await encryptItem(*vaultKey_, itemId, item));
        ids.append(itemId);
    }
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
        items_.insert(itemId, std::move(batch[i].second));
        doc.dirty.insert(itemId);
    }
    // A failed write fails the call; the change stays in memory and goes
    // with the next successful save.
    co_await saveDocument();
    _schedulePush();
    notify();
    co_return ids;
}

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

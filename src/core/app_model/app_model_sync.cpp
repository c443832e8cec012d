// Sync: the merge of remote items, what the sync engine may change, and the
// service session's tokens in the keychain.

#include "core/app_model/app_model.h"

#include "core/api/api_client.h"
#include "core/crypto/seal.h"
#include "core/detached_task.h"
#include "core/json.h"
#include "core/one_shot_event.h"
#include "core/sync/sync_engine.h"
#include "core/vault/item_codec.h"

#include <QUuid>

#include <cstdio>

namespace tavlik {

bool AppModel::syncing() const { return sync_->running(); }

QCoro::Task<> AppModel::syncNow()
{
    if (!doc_ || !doc_->accountEmail)
        co_return;
    co_await sync_->syncNow();
}

void AppModel::_schedulePush()
{
    if (!doc_ || !doc_->accountEmail)
        return;
    pushTimer_ =
        services_.scheduler.singleShot(kPushDelay, [this] { startDetached(syncNow(), QStringLiteral("sync")); });
}

bool AppModel::_maySync() const
{
    // Without the key a dirty item cannot be compared with its remote
    // version, and replacing it would lose the local edit: only an unlocked
    // vault syncs.
    // Without a session (signed out by the service) there is nobody to ask.
    return doc_ && doc_->accountEmail && state_ == VaultState::unlocked && vaultKey_ && !readOnly_ && api_->signedIn();
}

void AppModel::_syncSucceeded()
{
    syncStatus_ = doc_->dirty.isEmpty() ? SyncStatus::synced : SyncStatus::pending;
    syncError_.reset();
}

void AppModel::_syncFailed(SyncStatus status, QString code)
{
    syncStatus_ = status;
    syncError_ = std::move(code);
}

QCoro::Task<> AppModel::_saveAfterSync() { co_await saveDocument(); }

void AppModel::_setSyncRevision(qint64 revision) { doc_->revision = revision; }

PushChange AppModel::changeOf(const QString &id) const
{
    const VaultEntry *entry = doc_->entries.find(id);
    if (entry && !entry->deleted)
        return {id, entry->blob};
    return {id, std::nullopt};
}

QList<PushChange> AppModel::_pendingChanges() const
{
    QList<PushChange> changes;
    changes.reserve(doc_->dirty.size());
    for (const QString &id : doc_->dirty)
        changes.append(changeOf(id));
    return changes;
}

void AppModel::_markPushed(const QList<PushChange> &pushed, qint64 revision)
{
    doc_->revision = revision;
    for (const PushChange &change : pushed) {
        if (VaultEntry *entry = doc_->entries.find(change.id))
            entry->revision = revision;
        // Changed again while the push was under way: that change goes next.
        if (changeOf(change.id) == change)
            doc_->dirty.remove(change.id);
    }
}

void AppModel::_acceptOwnChange(const RemoteItem &remote, const std::optional<QString> &pushed)
{
    if (VaultEntry *entry = doc_->entries.find(remote.id))
        entry->revision = remote.revision;
    if (changeOf(remote.id).blob == pushed)
        doc_->dirty.remove(remote.id);
}

bool AppModel::_keepLocalAfterRestore(const RemoteItem &remote)
{
    if (doc_->dirty.contains(remote.id))
        return true;
    VaultEntry *entry = doc_->entries.find(remote.id);
    if (!entry)
        return false;
    const bool same = remote.isLive() ? !entry->deleted && entry->blob == *remote.blob : entry->deleted;
    if (same)
        entry->revision = remote.revision;
    else
        doc_->dirty.insert(remote.id);
    return true;
}

void AppModel::_markUnknownToServiceDirty(const QSet<QString> &seen)
{
    for (const auto &[id, entry] : doc_->entries)
        if (!seen.contains(id))
            doc_->dirty.insert(id);
}

QCoro::Task<> AppModel::_applyRemote(QList<RemoteItem> remoteItems)
{
    const quint64 epoch = syncEpoch_;
    VaultDocument &doc = requireDoc();
    for (RemoteItem &remote : remoteItems) {
        const QString id = remote.id;
        const bool dirty = doc.dirty.contains(id);
        std::optional<ItemData> remoteData;

        // A local change that the remote version would replace.
        if (dirty && doc.entries.find(id) && vaultKey_ && remote.isLive()) {
            try {
                remoteData = co_await decryptItem(*vaultKey_, id, *remote.blob);
            } catch (const SealException &error) {
                // Left as it is, still dirty: it goes with the next push.
                std::fprintf(stderr, "tavlik: remote item %s unreadable: %s\n", qPrintable(id), error.what());
                continue;
            }
            if (syncEpoch_ != epoch)
                co_return;
            const VaultEntry *local = doc.entries.find(id);
            const ItemData *localData = items_.find(id);
            const bool differs = localData && localData->structurallyDiffers(*remoteData);
            if (local->deleted) {
                // In the trash here: no copy. A remote edit brings it back; the
                // same content stays deleted and the deletion is pushed.
                if (localData && !differs)
                    continue;
            } else if (differs) {
                const QString copyId = QUuid::createUuid().toString(QUuid::WithoutBraces);
                ItemData kept = *localData;
                kept.name += kConflictSuffix;
                QString blob;
                try {
                    blob = co_await encryptItem(*vaultKey_, copyId, kept);
                } catch (const SealException &) {
                    continue;
                }
                if (syncEpoch_ != epoch)
                    co_return;
                doc.entries.insert(copyId, VaultEntry{copyId, blob, 0, false, std::nullopt, now()});
                items_.insert(copyId, std::move(kept));
                doc.dirty.insert(copyId);
            }
        }

        VaultEntry *local = doc.entries.find(id);
        if (!remote.isLive()) {
            // A remote deletion: the item goes to the trash here too, with
            // whatever content this side has.
            if (local) {
                local->deleted = true;
                if (!local->deletedAt)
                    local->deletedAt = now();
                local->revision = remote.revision;
                if (!dirty) {
                    if (ItemData *item = items_.find(id))
                        item->wipe();
                    items_.remove(id);
                }
            }
            doc.dirty.remove(id);
            continue;
        }

        if (vaultKey_ && !remoteData) {
            try {
                remoteData = co_await decryptItem(*vaultKey_, id, *remote.blob);
            } catch (const SealException &error) {
                std::fprintf(stderr, "tavlik: remote item %s unreadable: %s\n", qPrintable(id), error.what());
                // A readable version here is worth more than one nobody can open.
                if (local && !dirty && items_.find(id))
                    continue;
            }
            if (syncEpoch_ != epoch)
                co_return;
            local = doc.entries.find(id);
        }
        VaultEntry replacement{id, *remote.blob, remote.revision, false, std::nullopt, now()};
        if (local)
            *local = std::move(replacement);
        else
            doc.entries.insert(id, std::move(replacement));
        doc.dirty.remove(id);
        if (remoteData)
            items_.insert(id, std::move(*remoteData));
        else if (ItemData *stale = items_.find(id)) {
            stale->wipe();
            items_.remove(id);
        }
    }
}

QCoro::Task<> AppModel::storeTokens(std::optional<TokenPair> tokens)
{
    // Writes go one at a time and only the newest pair waiting is written,
    // so the keychain ends with the pair the client holds.
    const quint64 mine = ++tokenWrites_;
    while (const std::shared_ptr<OneShotEvent> busy = tokenWrite_)
        co_await busy->wait();
    if (mine != tokenWrites_)
        co_return;
    const auto done = std::make_shared<OneShotEvent>();
    tokenWrite_ = done;
    const QString key = QString::fromLatin1(keychainKeys::apiTokens);
    try {
        if (tokens) {
            Json entry = Json::object();
            entry["a"] = tokens->accessText().toStdString();
            entry["r"] = tokens->refreshText().toStdString();
            QString text = QString::fromStdString(dumpJson(entry));
            co_await services_.secure.write(key, text);
            zeroString(&text);
        } else {
            co_await services_.secure.remove(key);
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "tavlik: the sync session was not stored: %s\n", qPrintable(describeError(error)));
    }
    tokenWrite_.reset();
    done->fire();
}

QCoro::Task<> AppModel::restoreSession()
{
    try {
        std::optional<QString> stored = co_await services_.secure.read(QString::fromLatin1(keychainKeys::apiTokens));
        if (!stored)
            co_return;
        const std::optional<Json> entry = parseJson(stored->toUtf8());
        zeroString(&*stored);
        if (!entry || !entry->is_object())
            co_return;
        const auto access = entry->find("a");
        const auto refresh = entry->find("r");
        if (access == entry->end() || refresh == entry->end() || !access->is_string() || !refresh->is_string())
            co_return;
        api_->setTokens(TokenPair(fromStd(access->get<std::string>()), fromStd(refresh->get<std::string>())));
    } catch (const std::exception &) {
        // No session, then: the person signs in again.
    }
}

} // namespace tavlik

// Sync: the merge of remote items, what the sync engine may change, and the
// service session's tokens in the keychain.

#include "core/app_model/app_model.h"

#include "core/api/api_client.h"
#include "core/crypto/seal.h"
#include "core/detached_task.h"
#include "core/errors.h"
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
    return doc_ && doc_->accountEmail && state_ == VaultState::unlocked && vaultKey_ && !readOnly_;
}

void AppModel::_syncSucceeded()
{
    syncStatus_ = doc_->dirty.isEmpty() ? SyncStatus::synced : SyncStatus::pending;
    syncError_.reset();
    lastSyncAt_ = now();
    _saveSetting(preferenceKeys::lastSyncAt, formatTimestamp(*lastSyncAt_));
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

namespace {

// The remote item's data, or nothing (logged) when it does not open or is
// not an item: one bad blob never stops the merge.
QCoro::Task<std::optional<ItemData>> openRemote(QByteArrayView vaultKey, QString id, QString blob)
{
    try {
        co_return co_await decryptItem(vaultKey, id, blob);
    } catch (const SealException &error) {
        std::fprintf(stderr, "tavlik: remote item %s unreadable: %s\n", qPrintable(id), error.what());
    } catch (const TypeError &error) {
        std::fprintf(stderr, "tavlik: remote item %s unreadable: %s\n", qPrintable(id), error.what());
    } catch (const FormatError &error) {
        std::fprintf(stderr, "tavlik: remote item %s unreadable: %s\n", qPrintable(id), error.what());
    }
    co_return std::nullopt;
}

void wipe(std::optional<ItemData> &data)
{
    if (data)
        data->wipe();
    data.reset();
}

} // namespace

QCoro::Task<QString> AppModel::keepAsCopy(ItemData data, bool trashed)
{
    const QString copyId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    data.name += kConflictSuffix;
    const QString blob = co_await encryptItem(*vaultKey_, copyId, data);
    VaultEntry entry{copyId, blob, 0, trashed, std::nullopt, now()};
    if (trashed)
        entry.deletedAt = entry.updatedAt;
    doc_->entries.insert(copyId, std::move(entry));
    items_.insert(copyId, std::move(data));
    co_return copyId;
}

QCoro::Task<> AppModel::_applyRemote(QList<RemoteItem> remoteItems)
{
    const quint64 epoch = syncEpoch_;
    requireDoc();
    for (RemoteItem &remote : remoteItems) {
        // Whatever waited before may have locked the vault or replaced the
        // document: then nothing more is merged.
        if (syncEpoch_ != epoch)
            co_return;
        const QString id = remote.id;
        std::optional<ItemData> remoteData;
        if (vaultKey_ && remote.isLive()) {
            const QByteArrayView key = *vaultKey_;
            remoteData = co_await openRemote(key, id, *remote.blob);
            if (syncEpoch_ != epoch) {
                wipe(remoteData);
                co_return;
            }
        }
        VaultDocument &doc = *doc_;
        const bool dirty = doc.dirty.contains(id);
        const VaultEntry *local = doc.entries.find(id);
        const ItemData *localData = items_.find(id);

        if (dirty && local && vaultKey_ && remote.isLive()) {
            // A local change that the remote version would replace.
            if (!remoteData)
                continue; // left as it is, still dirty: it goes with the next push
            const bool differs = localData && localData->structurallyDiffers(*remoteData);
            if (local->deleted) {
                // In the trash here: no copy. A remote edit brings it back;
                // the same content stays deleted and the deletion is pushed.
                if (localData && !differs) {
                    wipe(remoteData);
                    continue;
                }
            } else if (differs) {
                try {
                    const QString copyId = co_await keepAsCopy(*localData, false);
                    doc_->dirty.insert(copyId);
                } catch (const SealException &) {
                    wipe(remoteData);
                    continue;
                }
                if (syncEpoch_ != epoch) {
                    wipe(remoteData);
                    co_return;
                }
            }
        } else if (!dirty && local && local->deleted && local->revision == 0 && remoteData && localData &&
                   localData->structurallyDiffers(*remoteData)) {
            // A version in the trash that the service never had (a local
            // edit that met a remote deletion): kept in the trash beside the
            // remote one rather than lost.
            try {
                co_await keepAsCopy(*localData, true);
            } catch (const SealException &) {
            }
            if (syncEpoch_ != epoch) {
                wipe(remoteData);
                co_return;
            }
        }

        VaultEntry *entry = doc_->entries.find(id);
        if (!remote.isLive()) {
            // A remote deletion: the item goes to the trash here too, with
            // whatever content this side has.
            if (entry) {
                // A local edit meeting the deletion goes to the trash with a
                // content the service never accepted: revision 0 says so.
                entry->revision = dirty && !entry->deleted ? 0 : remote.revision;
                entry->deleted = true;
                if (!entry->deletedAt)
                    entry->deletedAt = now();
                if (!dirty) {
                    if (ItemData *item = items_.find(id))
                        item->wipe();
                    items_.remove(id);
                }
            }
            doc_->dirty.remove(id);
            continue;
        }
        // A readable version here is worth more than one nobody can open.
        if (vaultKey_ && !remoteData && entry && !dirty && items_.find(id))
            continue;
        VaultEntry replacement{id, *remote.blob, remote.revision, false, std::nullopt, now()};
        if (entry)
            *entry = std::move(replacement);
        else
            doc_->entries.insert(id, std::move(replacement));
        doc_->dirty.remove(id);
        if (ItemData *old = items_.find(id))
            old->wipe();
        if (remoteData)
            items_.insert(id, std::move(*remoteData));
        else
            items_.remove(id);
    }
}

QCoro::Task<> AppModel::storeTokens(std::optional<TokenPair> tokens)
{
    // Writes go one at a time and only the newest pair waiting is written,
    // so the keychain ends with the pair the client holds.
    // The address the pair came from, before any wait.
    const QString server = api_->baseUrl();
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
            entry["s"] = server.toStdString(); // the only service this pair is ever sent to
            QString text = QString::fromStdString(dumpJson(entry));
            sessionKept_ = co_await services_.secure.write(key, text);
            zeroString(&text);
        } else {
            co_await services_.secure.remove(key);
            sessionKept_ = true;
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "tavlik: the sync session was not stored: %s\n", qPrintable(describeError(error)));
    }
    tokenWrite_.reset();
    done->fire();
}

QCoro::Task<QString> AppModel::sealWithVaultKey(SecretBytes plaintext, QString label)
{
    if (!vaultKey_)
        throw StateError(StateCode::locked);
    const SecretBytes key = vaultKey_->copy();
    co_return co_await seal(key, plaintext, std::move(label));
}

QCoro::Task<SecretBytes> AppModel::openWithVaultKey(QString envelope, QString label)
{
    if (!vaultKey_)
        throw StateError(StateCode::locked);
    const SecretBytes key = vaultKey_->copy();
    co_return co_await open(key, std::move(envelope), std::move(label));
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
        // A pair stored before pairs named their service belongs to the build's.
        const auto server = entry->find("s");
        const QString boundTo = server == entry->end() || !server->is_string() ? api::defaultServiceAddress()
                                                                               : fromStd(server->get<std::string>());
        if (boundTo != api_->baseUrl())
            co_return; // made for another service: sign in again here
        if (api_->signedIn())
            co_return; // a sign-in while this read waited: its pair wins
        api_->setTokens(TokenPair(fromStd(access->get<std::string>()), fromStd(refresh->get<std::string>())));
    } catch (const std::exception &) {
        // No session, then: the person signs in again.
    }
}

} // namespace tavlik

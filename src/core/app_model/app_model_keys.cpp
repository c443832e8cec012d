// The vault key hierarchy: create, unlock (password, keychain), verify and
// change the master password, replace the recovery kit, recover with a kit.
// Keys live in SecretBytes/MasterKeys, so every way out of an operation,
// success or failure, wipes them.

#include "core/app_model/app_model.h"

#include "core/api/api_client.h"
#include "core/crypto/recovery_key.h"
#include "core/crypto/seal.h"
#include "core/detached_task.h"
#include "core/vault/item_codec.h"

#include <QScopeGuard>

#include <cstdio>

namespace tavlik {

namespace {

constexpr qsizetype kSaltLength = 16;
constexpr qsizetype kVaultKeyLength = 32;

QString label(const char *text) { return QString::fromLatin1(text); }

std::chrono::seconds throttleDelay(int failures)
{
    if (failures >= 5)
        return std::chrono::seconds(300);
    if (failures == 4)
        return std::chrono::seconds(60);
    return std::chrono::seconds(30);
}

// The two keys expanded from a recovery key.
struct RecoveryKeys {
    SecretBytes wrap;
    SecretBytes auth;
};

QCoro::Task<RecoveryKeys> deriveRecoveryKeys(const SecretBytes &recoveryKey)
{
    RecoveryKeys keys;
    keys.wrap = co_await hkdfSha256(recoveryKey, label(hkdfLabels::recoveryWrap));
    keys.auth = co_await hkdfSha256(recoveryKey, label(hkdfLabels::recoveryAuth));
    co_return keys;
}

using EntryBlobs = QList<std::pair<QString, QString>>;

// The entries to open, taken first: the document may change while we wait.
EntryBlobs blobsOf(const VaultDocument &doc)
{
    EntryBlobs blobs;
    blobs.reserve(doc.entries.size());
    for (const auto &[id, entry] : doc.entries)
        if (!entry.blob.isEmpty())
            blobs.append({id, entry.blob});
    return blobs;
}

void wipeAll(OrderedMap<QString, ItemData> &items)
{
    for (auto &entry : items)
        entry.second.wipe();
    items.clear();
}

void logUnreadableItem(const QString &id, const QString &why)
{
    std::fprintf(stderr, "tavlik: item %s unreadable: %s\n", qPrintable(id), qPrintable(why));
}

} // namespace

PreparedKit &PreparedKit::operator=(PreparedKit &&other) noexcept
{
    if (this != &other) {
        zeroString(&recoveryKey_);
        recoveryKey_ = std::move(other.recoveryKey_);
        vaultKeyRecovery_ = std::move(other.vaultKeyRecovery_);
        recoveryAuth_ = std::move(other.recoveryAuth_);
    }
    return *this;
}

PreparedKit::~PreparedKit() { zeroString(&recoveryKey_); }

QCoro::Task<OrderedMap<QString, ItemData>> AppModel::openItems(SecretBytes key,
                                                               QList<std::pair<QString, QString>> blobs)
{
    std::vector<DecryptedItem> decrypted = co_await decryptItems(std::move(key), blobs);
    OrderedMap<QString, ItemData> opened;
    opened.reserve(qsizetype(decrypted.size()));
    // One damaged or malformed entry must not lock the person out of the rest.
    // Moving items into the map cannot fail short of memory: then every
    // opened item goes down wiped.
    auto wipeRest = qScopeGuard([&decrypted, &opened] {
        wipeDecrypted(decrypted);
        wipeAll(opened);
    });
    for (size_t i = 0; i < decrypted.size(); ++i) {
        if (decrypted[i].item)
            opened.insert(blobs[qsizetype(i)].first, std::move(*decrypted[i].item));
        else
            logUnreadableItem(blobs[qsizetype(i)].first, decrypted[i].failure);
    }
    wipeRest.dismiss();
    co_return opened;
}

QCoro::Task<bool> AppModel::_keyFitsVault(SecretBytes key, std::optional<QString> recoveryAuth,
                                          QList<std::pair<QString, QString>> blobs)
{
    if (recoveryAuth) {
        try {
            const SecretBytes opened = co_await open(key, *recoveryAuth, label(sealLabels::recoveryAuth));
            co_return true;
        } catch (const SealException &) {
            co_return false;
        }
    }
    // No recovery envelope: one entry that opens proves the key; entries that
    // refuse it while none opens disprove it; damaged ones say nothing.
    bool refused = false;
    for (const auto &[id, blob] : std::as_const(blobs)) {
        try {
            ItemData item = co_await decryptItem(key, id, blob);
            item.wipe();
            co_return true;
        } catch (const SealException &error) {
            refused = refused || error.code() == u"wrong_key";
        } catch (const TypeError &) {
        } catch (const FormatError &) {
        }
    }
    co_return !refused;
}

QCoro::Task<MasterKeys> AppModel::deriveWithDocument(QString password)
{
    const VaultDocument &doc = requireDoc();
    co_return co_await deriveMasterKeys(doc.salt, password, doc.kdf);
}

QCoro::Task<SecretBytes> AppModel::openVaultKey(const MasterKeys &keys)
{
    co_return co_await open(keys.wrapKey, requireDoc().vaultKeySealed, label(sealLabels::vaultKey));
}

QCoro::Task<> AppModel::writeBiometricKey()
{
    co_await services_.secure.write(QString::fromLatin1(keychainKeys::bioVaultKey), encodeBase64(*vaultKey_));
}

QCoro::Task<QString> AppModel::createVault(QString masterPassword)
{
    requireWritable();
    const QByteArray salt = randomBytes(kSaltLength);
    const MasterKeys keys = co_await deriveMasterKeys(salt, masterPassword, defaultKdf_);
    const SecretBytes vaultKey(randomBytes(kVaultKeyLength));
    const SecretBytes recoveryKey = newRecoveryKey();
    const RecoveryKeys recovery = co_await deriveRecoveryKeys(recoveryKey);

    VaultDocument doc{.kdf = defaultKdf_, .salt = salt};
    doc.vaultKeySealed = co_await seal(keys.wrapKey, vaultKey, label(sealLabels::vaultKey));
    doc.vaultKeyRecovery = co_await seal(recovery.wrap, vaultKey, label(sealLabels::vaultKeyRecovery));
    doc.recoveryAuth = co_await seal(vaultKey, recovery.auth, label(sealLabels::recoveryAuth));

    // Written before it replaces the document in memory, so a failed save
    // leaves the model as it was. An unreadable old file is moved aside.
    co_await writeFile(doc);
    doc_ = std::move(doc);
    newSyncEpoch();
    vaultKey_ = vaultKey.copy();
    vaultKey_->lockInMemory(); // held for the whole unlocked session
    if (biometricsEnabled_)
        co_await writeBiometricKey();
    items_.clear();
    failedAttempts_ = 0;
    state_ = VaultState::unlocked;
    _startUnlockedTimers();
    notify();
    co_return formatRecoveryKey(recoveryKey);
}

QCoro::Task<> AppModel::unlock(QString masterPassword)
{
    requireDoc();
    if (unlockDelayRemaining())
        throw StateError(StateCode::throttled);
    const quint64 locks = lockCount_;
    const MasterKeys keys = co_await deriveWithDocument(masterPassword);
    if (lockCount_ != locks)
        co_return; // locked while the key was being derived: the lock wins
    std::optional<SecretBytes> vaultKey;
    try {
        vaultKey = co_await openVaultKey(keys);
    } catch (const SealException &) {
        ++failedAttempts_;
        if (failedAttempts_ >= 3)
            throttleUntil_ = now() + throttleDelay(failedAttempts_);
        notify();
        throw;
    }
    co_await _finishUnlock(std::move(*vaultKey));
}

QCoro::Task<> AppModel::_finishUnlock(SecretBytes vaultKey)
{
    requireDoc(); // before the key is taken: no key without a vault
    const quint64 locks = lockCount_;
    OrderedMap<QString, ItemData> items = co_await openItems(vaultKey.copy(), blobsOf(*doc_));
    if (lockCount_ != locks) {
        wipeAll(items); // locked while the items were opening: the lock wins
        co_return;
    }
    co_await enterUnlocked(std::move(vaultKey), std::move(items));
}

QCoro::Task<> AppModel::enterUnlocked(SecretBytes vaultKey, OrderedMap<QString, ItemData> items)
{
    newSyncEpoch();
    wipeItems();
    vaultKey_ = std::move(vaultKey);
    vaultKey_->lockInMemory(); // held for the whole unlocked session
    items_ = std::move(items);
    failedAttempts_ = 0;
    throttleUntil_.reset();
    const quint64 locks = lockCount_;
    try {
        if (biometricsEnabled_)
            co_await writeBiometricKey();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "tavlik: the keychain copy of the vault key was not written: %s\n", error.what());
    }
    try {
        co_await _purgeExpiredTrash();
    } catch (const std::exception &error) {
        // The purged entries stay out of the document and go with the next save.
        std::fprintf(stderr, "tavlik: expired trash not yet removed from the file: %s\n", error.what());
    }
    if (lockCount_ != locks)
        co_return; // locked meanwhile: the key and the items are gone already
    state_ = VaultState::unlocked;
    _startUnlockedTimers();
    notify();
    if (accountLinked())
        startDetached(syncNow(), QStringLiteral("sync"));
}

QCoro::Task<bool> AppModel::unlockWithBiometrics(QString reason)
{
    std::optional<QString> stored = co_await services_.secure.read(QString::fromLatin1(keychainKeys::bioVaultKey));
    if (!stored)
        co_return false;
    const bool passed = co_await biometricPrompt_(reason);
    if (!passed) {
        zeroString(&*stored);
        co_return false;
    }
    std::optional<QByteArray> key = decodeBase64(*stored);
    zeroString(&*stored);
    if (!key || key->size() != kVaultKeyLength) {
        std::fputs("tavlik: the keychain's vault key is damaged\n", stderr);
        co_return false;
    }
    SecretBytes vaultKey(std::move(*key));
    const VaultDocument &doc = requireDoc();
    const bool fits = co_await _keyFitsVault(vaultKey.copy(), doc.recoveryAuth, blobsOf(doc));
    if (!fits) {
        // Left from another vault (a restored backup, a new vault in its
        // place): it would unlock into an empty vault and seal new items
        // under a key the password cannot reach.
        std::fputs("tavlik: the keychain's vault key belongs to another vault; it was removed\n", stderr);
        co_await services_.secure.remove(QString::fromLatin1(keychainKeys::bioVaultKey));
        co_return false;
    }
    co_await _finishUnlock(std::move(vaultKey));
    co_return true;
}

QCoro::Task<bool> AppModel::biometricsAvailable()
{
    if (!biometricsEnabled_)
        co_return false;
    std::optional<QString> stored = co_await services_.secure.read(QString::fromLatin1(keychainKeys::bioVaultKey));
    if (stored)
        zeroString(&*stored);
    co_return stored.has_value();
}

QCoro::Task<> AppModel::setBiometricsEnabled(bool enabled)
{
    biometricsEnabled_ = enabled;
    if (enabled && vaultKey_)
        co_await writeBiometricKey();
    else if (!enabled)
        co_await services_.secure.remove(QString::fromLatin1(keychainKeys::bioVaultKey));
    _saveSetting(preferenceKeys::biometricsEnabled, enabled);
}

QCoro::Task<bool> AppModel::verifyMasterPassword(QString password)
{
    if (!doc_)
        co_return false;
    const MasterKeys keys = co_await deriveWithDocument(password);
    try {
        const SecretBytes opened = co_await openVaultKey(keys);
    } catch (const SealException &) {
        co_return false;
    }
    co_return true;
}

QCoro::Task<> AppModel::changeMasterPassword(QString currentPassword, QString newPassword)
{
    requireWritable();
    requireDoc();
    const MasterKeys current = co_await deriveWithDocument(currentPassword);
    const SecretBytes vaultKey = co_await openVaultKey(current);
    const QByteArray salt = randomBytes(kSaltLength);
    const MasterKeys next = co_await deriveMasterKeys(salt, newPassword, defaultKdf_);
    const QString sealed = co_await seal(next.wrapKey, vaultKey, label(sealLabels::vaultKey));
    if (accountLinked()) {
        std::optional<QString> recoveryAuth;
        if (const std::optional<QString> sealedAuth = requireDoc().recoveryAuth) {
            const SecretBytes auth = co_await open(vaultKey, *sealedAuth, label(sealLabels::recoveryAuth));
            recoveryAuth = encodeBase64(auth);
        }
        co_await changeAccountPassword(encodeBase64(current.authKey), encodeBase64(next.authKey), encodeBase64(salt),
                                       defaultKdf_, sealed, recoveryAuth);
        if (recoveryAuth)
            zeroString(&*recoveryAuth);
    }

    VaultDocument changed = requireDoc();
    changed.kdf = defaultKdf_;
    changed.salt = salt;
    changed.vaultKeySealed = sealed;
    co_await writeFile(changed);
    doc_ = std::move(changed);
    newSyncEpoch();
    notify();
}

QCoro::Task<PreparedKit> AppModel::prepareRecoveryKit(QString masterPassword)
{
    requireWritable(); // never show a kit that could not become the vault's
    requireDoc();
    const MasterKeys keys = co_await deriveWithDocument(masterPassword);
    const SecretBytes recoveryKey = newRecoveryKey();
    const SecretBytes vaultKey = co_await openVaultKey(keys);
    const RecoveryKeys recovery = co_await deriveRecoveryKeys(recoveryKey);
    PreparedKit kit;
    kit.vaultKeyRecovery_ = co_await seal(recovery.wrap, vaultKey, label(sealLabels::vaultKeyRecovery));
    kit.recoveryAuth_ = co_await seal(vaultKey, recovery.auth, label(sealLabels::recoveryAuth));
    kit.recoveryKey_ = formatRecoveryKey(recoveryKey);
    co_return kit;
}

QCoro::Task<> AppModel::commitRecoveryKit(PreparedKit kit)
{
    requireWritable();
    requireDoc();
    if (vaultKey_) {
        // A kit prepared for a vault that has since been replaced opens nothing here.
        const bool fits = co_await _keyFitsVault(vaultKey_->copy(), kit.recoveryAuth_, {});
        if (!fits)
            throw StateError(StateCode::kitStale);
    }
    if (accountLinked()) {
        if (!vaultKey_)
            throw StateError(StateCode::locked);
        // Opened before any wait: the vault may lock meanwhile.
        QString recoveryAuth;
        {
            const SecretBytes auth = co_await open(*vaultKey_, kit.recoveryAuth_, label(sealLabels::recoveryAuth));
            recoveryAuth = encodeBase64(auth);
        }
        std::exception_ptr failure;
        try {
            co_await requireAccountMatchesVault();
            co_await api_->putVaultKey(requireDoc().vaultKeySealed, kit.vaultKeyRecovery_, recoveryAuth);
        } catch (...) {
            failure = std::current_exception();
        }
        zeroString(&recoveryAuth);
        if (failure)
            std::rethrow_exception(failure);
    }

    // Copied after every wait, so that nothing a sync or a save did
    // meanwhile is undone; the write below does not suspend.
    VaultDocument changed = requireDoc();
    changed.vaultKeyRecovery = kit.vaultKeyRecovery_;
    changed.recoveryAuth = kit.recoveryAuth_;
    co_await writeFile(changed);
    doc_ = std::move(changed);
    newSyncEpoch();
    notify();
}

QCoro::Task<QString> AppModel::regenerateRecoveryKit(QString masterPassword)
{
    PreparedKit kit = co_await prepareRecoveryKit(std::move(masterPassword));
    QString key = kit.recoveryKey();
    co_await commitRecoveryKit(std::move(kit));
    co_return key;
}

QCoro::Task<> AppModel::recoverWithKit(std::optional<QString> email, QString newPassword, QString kitText,
                                       std::optional<QString> totpCode)
{
    requireWritable();
    RecoveryKeys recovery;
    {
        const SecretBytes recoveryKey = parseRecoveryKey(kitText);
        recovery = co_await deriveRecoveryKeys(recoveryKey);
    }
    const QString chosenEmail =
        normalizeEmail(email ? *email : (doc_ && doc_->accountEmail ? *doc_->accountEmail : QString()));
    const QByteArray salt = randomBytes(kSaltLength);
    MasterKeys next = co_await deriveMasterKeys(salt, newPassword, defaultKdf_);

    if (!chosenEmail.isEmpty()) {
        co_await recoverThroughAccount(chosenEmail, std::move(recovery.wrap), std::move(recovery.auth), std::move(next),
                                       salt, std::move(totpCode));
        co_return;
    }

    if (!doc_ || !doc_->vaultKeyRecovery)
        throw StateError(StateCode::noRecovery);
    std::optional<SecretBytes> vaultKey;
    try {
        vaultKey = co_await open(recovery.wrap, *doc_->vaultKeyRecovery, label(sealLabels::vaultKeyRecovery));
    } catch (const SealException &) {
        throw StateError(StateCode::recoveryKeyWrong);
    }
    // Everything the unlock needs is done before the new password is written:
    // a failure afterwards would leave the person with neither password.
    OrderedMap<QString, ItemData> items = co_await openItems(vaultKey->copy(), blobsOf(*doc_));
    try {
        VaultDocument changed = *doc_;
        changed.kdf = defaultKdf_;
        changed.salt = salt;
        changed.vaultKeySealed = co_await seal(next.wrapKey, *vaultKey, label(sealLabels::vaultKey));
        if (!changed.recoveryAuth)
            changed.recoveryAuth = co_await seal(*vaultKey, recovery.auth, label(sealLabels::recoveryAuth));
        co_await writeFile(changed);
        doc_ = std::move(changed);
        newSyncEpoch();
    } catch (...) {
        wipeAll(items);
        throw;
    }
    co_await enterUnlocked(std::move(*vaultKey), std::move(items));
}

QCoro::Task<> AppModel::becomeWriter()
{
    std::optional<VaultDocument> fresh = co_await store_.load();
    readOnly_ = false;
    if (!fresh) {
        lock();
        doc_.reset();
        newSyncEpoch();
        state_ = VaultState::noVault;
        notify();
        co_return;
    }
    doc_ = std::move(fresh);
    newSyncEpoch();
    if (state_ == VaultState::unlocked && vaultKey_) {
        const quint64 locks = lockCount_;
        const bool fits = co_await _keyFitsVault(vaultKey_->copy(), doc_->recoveryAuth, blobsOf(*doc_));
        if (fits) {
            OrderedMap<QString, ItemData> items = co_await openItems(vaultKey_->copy(), blobsOf(*doc_));
            if (lockCount_ != locks) {
                wipeAll(items); // locked meanwhile: nothing opened may stay
                notify();
                co_return;
            }
            wipeItems();
            items_ = std::move(items);
        } else {
            lock(); // the file now holds another vault
        }
    } else if (state_ != VaultState::loading) {
        state_ = VaultState::locked;
    }
    notify();
}

bool AppModel::canRecover() const { return doc_ && (doc_->vaultKeyRecovery || doc_->accountEmail); }

std::optional<std::chrono::microseconds> AppModel::unlockDelayRemaining() const
{
    if (!throttleUntil_)
        return std::nullopt;
    const auto remaining = *throttleUntil_ - now();
    return remaining >= std::chrono::microseconds::zero() ? std::optional(remaining) : std::nullopt;
}

} // namespace tavlik

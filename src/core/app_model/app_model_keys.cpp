// The vault key hierarchy: create, unlock (password, keychain), verify and
// change the master password, replace the recovery kit, recover with a kit.
// Keys live in SecretBytes/MasterKeys, so every way out of an operation,
// success or failure, wipes them.

#include "core/app_model/app_model.h"

#include "core/crypto/recovery_key.h"
#include "core/crypto/seal.h"
#include "core/vault/item_codec.h"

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

} // namespace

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
    vaultKey_ = vaultKey.copy();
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
        throw StateError(QStringLiteral("throttled"));
    const MasterKeys keys = co_await deriveWithDocument(masterPassword);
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
    vaultKey_ = std::move(vaultKey);
    failedAttempts_ = 0;
    throttleUntil_.reset();
    items_.clear();

    // The entries to open, taken first: the document may change while we wait.
    QList<std::pair<QString, QString>> blobs;
    for (const auto &[id, entry] : requireDoc().entries)
        if (!entry.blob.isEmpty())
            blobs.append({id, entry.blob});
    try {
        for (const auto &[id, blob] : std::as_const(blobs)) {
            try {
                items_.insert(id, co_await decryptItem(*vaultKey_, id, blob));
            } catch (const SealException &error) {
                std::fprintf(stderr, "tavlik: item %s unreadable: %s\n", qPrintable(id),
                             qPrintable(error.toString()));
            }
        }
    } catch (...) {
        // A malformed item: the vault stays as it was, and so does the key's
        // absence (the key is never held outside the unlocked state).
        vaultKey_.reset();
        items_.clear();
        throw;
    }
    if (biometricsEnabled_)
        co_await writeBiometricKey();
    co_await _purgeExpiredTrash();
    state_ = VaultState::unlocked;
    _startUnlockedTimers();
    notify();
    if (accountLinked())
        syncNow();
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
    co_await _finishUnlock(SecretBytes(std::move(*key)));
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
    requireDoc();
    const MasterKeys current = co_await deriveWithDocument(currentPassword);
    const SecretBytes vaultKey = co_await openVaultKey(current);
    const QByteArray salt = randomBytes(kSaltLength);
    const MasterKeys next = co_await deriveMasterKeys(salt, newPassword, defaultKdf_);
    const QString sealed = co_await seal(next.wrapKey, vaultKey, label(sealLabels::vaultKey));
    if (accountLinked())
        throw StateError(QStringLiteral("account_unavailable")); // the sync client is not built yet

    VaultDocument changed = requireDoc();
    changed.kdf = defaultKdf_;
    changed.salt = salt;
    changed.vaultKeySealed = sealed;
    co_await writeFile(changed);
    doc_ = std::move(changed);
    notify();
}

QCoro::Task<QString> AppModel::regenerateRecoveryKit(QString masterPassword)
{
    requireDoc();
    const MasterKeys keys = co_await deriveWithDocument(masterPassword);
    const SecretBytes recoveryKey = newRecoveryKey();
    const SecretBytes vaultKey = co_await openVaultKey(keys);
    const RecoveryKeys recovery = co_await deriveRecoveryKeys(recoveryKey);
    const QString vaultKeyRecovery = co_await seal(recovery.wrap, vaultKey, label(sealLabels::vaultKeyRecovery));
    const QString recoveryAuth = co_await seal(vaultKey, recovery.auth, label(sealLabels::recoveryAuth));
    if (accountLinked())
        throw StateError(QStringLiteral("account_unavailable")); // the sync client is not built yet

    VaultDocument changed = requireDoc();
    changed.vaultKeyRecovery = vaultKeyRecovery;
    changed.recoveryAuth = recoveryAuth;
    co_await writeFile(changed);
    doc_ = std::move(changed);
    notify();
    co_return formatRecoveryKey(recoveryKey);
}

QCoro::Task<> AppModel::recoverWithKit(std::optional<QString> email, QString newPassword, QString kitText,
                                       std::optional<QString> totpCode)
{
    Q_UNUSED(totpCode)
    RecoveryKeys recovery;
    {
        const SecretBytes recoveryKey = parseRecoveryKey(kitText);
        recovery = co_await deriveRecoveryKeys(recoveryKey);
    }
    const QString chosenEmail = email ? email->trimmed().toLower()
                                      : (doc_ && doc_->accountEmail ? *doc_->accountEmail : QString());
    const QByteArray salt = randomBytes(kSaltLength);
    const MasterKeys next = co_await deriveMasterKeys(salt, newPassword, defaultKdf_);

    if (!chosenEmail.isEmpty()) {
        // The account route needs the sync client, which is not built yet.
        throw StateError(QStringLiteral("account_unavailable"));
    }

    if (!doc_ || !doc_->vaultKeyRecovery)
        throw StateError(QStringLiteral("no_recovery"));
    std::optional<SecretBytes> vaultKey;
    try {
        vaultKey = co_await open(recovery.wrap, *doc_->vaultKeyRecovery, label(sealLabels::vaultKeyRecovery));
    } catch (const SealException &) {
        throw StateError(QStringLiteral("recovery_key_wrong"));
    }
    VaultDocument changed = *doc_;
    changed.kdf = defaultKdf_;
    changed.salt = salt;
    changed.vaultKeySealed = co_await seal(next.wrapKey, *vaultKey, label(sealLabels::vaultKey));
    if (!changed.recoveryAuth)
        changed.recoveryAuth = co_await seal(*vaultKey, recovery.auth, label(sealLabels::recoveryAuth));
    co_await writeFile(changed);
    doc_ = std::move(changed);
    co_await _finishUnlock(vaultKey->copy());
}

bool AppModel::canRecover() const
{
    return doc_ && (doc_->vaultKeyRecovery || doc_->accountEmail);
}

std::optional<std::chrono::microseconds> AppModel::unlockDelayRemaining() const
{
    if (!throttleUntil_)
        return std::nullopt;
    const auto remaining = *throttleUntil_ - now();
    return remaining >= std::chrono::microseconds::zero() ? std::optional(remaining) : std::nullopt;
}

} // namespace tavlik

// Account operations: register, verify, link by signing in (merging with
// the account's vault), set up a new installation from an account, sign
// out; the device object.

#include "core/app_model/app_model.h"

#include "core/api/api_client.h"
#include "core/crypto/seal.h"
#include "core/errors.h"
#include "core/vault/item_codec.h"

#include <QSysInfo>
#include <QUuid>

#include <cstdio>

namespace tavlik {

namespace {

QString vaultKeyLabel() { return QString::fromLatin1(sealLabels::vaultKey); }

QString newDeviceId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QByteArray accountSalt(const PreloginResult &prelogin)
{
    const std::optional<QByteArray> salt = decodeBase64(prelogin.kdfSalt);
    if (!salt || salt->size() < SaltedKdf::kMinSaltLength)
        throw MalformedResponse(QStringLiteral("\"kdf_salt\" is not a usable salt"));
    return *salt;
}

Json deviceObject(const QString &clientId)
{
    Json device = Json::object();
    device["name"] = toStd(QSysInfo::machineHostName());
    device["platform"] = "linux";
    device["client_id"] = toStd(clientId);
    return device;
}

} // namespace

QString normalizeEmail(const QString &email) { return email.trimmed().toLower(); }

Json AppModel::_deviceInfo() const { return deviceObject(doc_ && doc_->deviceId ? *doc_->deviceId : QString()); }

QCoro::Task<> AppModel::_persistTokens()
{
    // Bound to a name first: g++ 12 destroys a temporary made by a
    // conditional inside a co_await twice.
    std::optional<TokenPair> tokens;
    if (api_->tokens())
        tokens = api_->tokens()->copy();
    co_await storeTokens(std::move(tokens));
}

QCoro::Task<> AppModel::registerAccount(QString email, QString masterPassword)
{
    requireWritable();
    requireDoc();
    MasterKeys keys = co_await deriveWithDocument(masterPassword);
    {
        // Only this vault's master password may make its account.
        const SecretBytes opened = co_await openVaultKey(keys);
    }
    VaultDocument &doc = requireDoc();
    if (!doc.deviceId)
        doc.deviceId = newDeviceId();
    const KdfParams kdf = doc.kdf;
    const QString salt = encodeBase64(doc.salt);
    co_await api_->registerAccount(normalizeEmail(email), encodeBase64(keys.authKey), kdf, salt, _deviceInfo());
    co_await saveDocument();
    notify();
}

QCoro::Task<> AppModel::verifyEmail(QString email, QString code)
{
    co_await api_->verifyEmail(normalizeEmail(email), code.trimmed());
}

QCoro::Task<> AppModel::loginAccount(QString email, QString masterPassword, std::optional<QString> code,
                                     std::optional<QString> totp)
{
    requireWritable();
    requireDoc();
    email = normalizeEmail(email);
    const PreloginResult prelogin = co_await api_->prelogin(email);
    const QByteArray salt = accountSalt(prelogin);
    MasterKeys keys = co_await deriveMasterKeys(salt, masterPassword, prelogin.kdf);
    if (!requireDoc().deviceId)
        doc_->deviceId = newDeviceId();
    const LoginResult login =
        co_await api_->login(email, encodeBase64(keys.authKey), _deviceInfo(), std::move(totp), std::move(code));
    co_await _persistTokens();

    std::optional<SecretBytes> accountKey;
    if (login.vaultKeySealed && !login.vaultKeySealed->isEmpty()) {
        accountKey = co_await open(keys.wrapKey, *login.vaultKeySealed, vaultKeyLabel());
        // The merge needs the open items: a vault locked meanwhile (the
        // auto-lock while a code was typed) stops here.
        if (state_ != VaultState::unlocked || !vaultKey_)
            throw StateError(StateCode::locked);
        api::requireVaultStrength(prelogin.kdf);
    } else {
        // The account has no vault yet: it must have been made from this one.
        const VaultDocument &doc = requireDoc();
        if (salt != doc.salt)
            throw ApiException(QStringLiteral("vault_mismatch"));
        const QString sealed = doc.vaultKeySealed;
        const std::optional<QString> recovery = doc.vaultKeyRecovery;
        std::optional<QString> recoveryAuth;
        {
            const SecretBytes vaultKey = co_await open(keys.wrapKey, sealed, vaultKeyLabel());
            if (doc.recoveryAuth) {
                const SecretBytes auth =
                    co_await open(vaultKey, *doc.recoveryAuth, QString::fromLatin1(sealLabels::recoveryAuth));
                recoveryAuth = encodeBase64(auth);
            }
        }
        co_await api_->putVaultKey(sealed, recovery, recoveryAuth);
        if (recoveryAuth)
            zeroString(&*recoveryAuth);
    }

    // From here on nothing waits for the service: the copy holds every
    // change made meanwhile.
    VaultDocument changed = requireDoc();
    std::optional<SecretBytes> newKey; // the account's vault key, when it replaces ours
    if (accountKey) {
        changed.kdf = prelogin.kdf;
        changed.salt = salt;
        changed.vaultKeySealed = *login.vaultKeySealed;
        if (accountKey->view() != vaultKey_->view()) {
            // Every item that opened here, live or in the trash, sealed again
            // under the account's key into the copy; entries that never
            // opened stay as they are.
            const QList<QString> opened = items_.keys();
            for (const QString &id : opened) {
                VaultEntry *entry = changed.entries.find(id);
                const ItemData *item = items_.find(id);
                if (!entry || !item)
                    continue;
                entry->blob = co_await encryptItem(*accountKey, id, *item);
                changed.dirty.insert(id);
            }
            if (state_ != VaultState::unlocked)
                throw StateError(StateCode::locked);
            // The old recovery copy opens the old key only: a new kit is due.
            changed.vaultKeyRecovery.reset();
            changed.recoveryAuth.reset();
            newKey = std::move(accountKey);
        }
    }
    changed.accountEmail = email;
    // What the service may lack: entries never pushed, and what changed
    // here since (a sign-in again must not push stale copies of items
    // edited elsewhere meanwhile).
    for (const auto &[id, entry] : changed.entries)
        if (entry.revision == 0)
            changed.dirty.insert(id);
    co_await writeFile(changed);
    doc_ = std::move(changed);
    newSyncEpoch();
    if (newKey) {
        vaultKey_ = std::move(*newKey);
        vaultKey_->lockInMemory();
        setKitUnconfirmed(true);
        if (biometricsEnabled_)
            co_await writeBiometricKey();
    }
    syncStatus_ = SyncStatus::pending;
    syncError_.reset();
    notify();
    co_await syncNow();
}

QCoro::Task<> AppModel::adoptAccount(QString email, QString password, std::optional<QString> code,
                                     std::optional<QString> totp)
{
    requireWritable();
    // Only a new installation adopts: an existing vault is never replaced.
    if (state_ != VaultState::noVault)
        throw StateError(StateCode::vaultExists);
    email = normalizeEmail(email);
    const PreloginResult prelogin = co_await api_->prelogin(email);
    api::requireVaultStrength(prelogin.kdf);
    const QByteArray salt = accountSalt(prelogin);
    MasterKeys keys = co_await deriveMasterKeys(salt, password, prelogin.kdf);
    const QString deviceId = newDeviceId();
    const LoginResult login =
        co_await api_->login(email, encodeBase64(keys.authKey), deviceObject(deviceId), std::move(totp), std::move(code));
    co_await _persistTokens();
    if (!login.vaultKeySealed || login.vaultKeySealed->isEmpty())
        throw ApiException(QStringLiteral("vault_missing"));
    SecretBytes vaultKey = co_await open(keys.wrapKey, *login.vaultKeySealed, vaultKeyLabel());
    if (state_ != VaultState::noVault)
        throw StateError(StateCode::vaultExists);
    VaultDocument doc{.kdf = prelogin.kdf, .salt = salt};
    doc.vaultKeySealed = *login.vaultKeySealed;
    doc.accountEmail = email;
    doc.deviceId = deviceId;
    co_await writeFile(doc);
    doc_ = std::move(doc);
    newSyncEpoch();
    syncStatus_ = SyncStatus::pending;
    co_await _finishUnlock(std::move(vaultKey));
}

QCoro::Task<> AppModel::requireAccountMatchesVault()
{
    const VaultDocument &doc = requireDoc();
    const QByteArray salt = doc.salt;
    const PreloginResult prelogin = co_await api_->prelogin(*doc.accountEmail);
    if (accountSalt(prelogin) != salt)
        throw ApiException(QStringLiteral("password_changed"));
}

QCoro::Task<> AppModel::changeAccountPassword(QString currentAuth, QString newAuth, QString newSalt, KdfParams kdf,
                                              QString newSealed, std::optional<QString> recoveryAuth)
{
    co_await requireAccountMatchesVault();
    const QString previous = requireDoc().vaultKeySealed;
    const std::optional<QString> recovery = doc_->vaultKeyRecovery;
    co_await api_->putVaultKey(newSealed, recovery, recoveryAuth);
    std::exception_ptr failure;
    try {
        co_await api_->changePassword(currentAuth, newAuth, newSalt, kdf);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The old password must keep opening the account's key.
        try {
            co_await api_->putVaultKey(previous, recovery, recoveryAuth);
        } catch (const std::exception &error) {
            std::fprintf(stderr, "tavlik: the previous vault key envelope was not put back: %s\n", error.what());
        }
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> AppModel::logoutAccount()
{
    pushTimer_.reset();
    // Signing out always works here, whatever the service says.
    try {
        co_await api_->logout();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "tavlik: the service did not end the session: %s\n", error.what());
    }
    api_->setTokens(std::nullopt);
    co_await _persistTokens();
    newSyncEpoch();
    if (doc_) {
        doc_->accountEmail.reset();
        doc_->revision = 0;
        try {
            co_await saveDocument();
        } catch (const std::exception &error) {
            // Kept in memory; the next save writes it.
            std::fprintf(stderr, "tavlik: sign-out not yet written to the vault file: %s\n", error.what());
        }
    }
    syncStatus_ = SyncStatus::localOnly;
    syncError_.reset();
    notify();
}

} // namespace tavlik

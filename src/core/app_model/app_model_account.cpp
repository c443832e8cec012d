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
    // A link refused after the sign-in leaves no session behind.
    std::exception_ptr failure;
    try {
        co_await linkSignedIn(email, std::move(keys), prelogin.kdf, salt, login.vaultKeySealed);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await endSession();
        std::rethrow_exception(failure);
    }
    syncStatus_ = SyncStatus::pending;
    syncError_.reset();
    notify();
    co_await syncNow();
}

QCoro::Task<> AppModel::linkSignedIn(QString email, MasterKeys keys, KdfParams kdf, QByteArray salt,
                                     std::optional<QString> accountSealed)
{
    const bool firstUpload = !accountSealed || accountSealed->isEmpty();
    std::optional<SecretBytes> accountKey;
    if (!firstUpload) {
        // The account's costs will protect this vault from now on.
        api::requireVaultStrength(kdf);
        accountKey = co_await open(keys.wrapKey, *accountSealed, vaultKeyLabel());
        // The merge needs the open items: a vault locked meanwhile (the
        // auto-lock while a code was typed) stops here.
        if (state_ != VaultState::unlocked || !vaultKey_)
            throw StateError(StateCode::locked);
    } else {
        // The account has no vault yet: it must have been made from this one.
        const VaultDocument &doc = requireDoc();
        if (salt != doc.salt)
            throw ApiException(QStringLiteral("vault_mismatch"));
        const QString sealed = doc.vaultKeySealed;
        const std::optional<QString> recovery = doc.vaultKeyRecovery;
        const std::optional<QString> sealedAuth = doc.recoveryAuth;
        std::optional<QString> recoveryAuth;
        {
            const SecretBytes vaultKey = co_await open(keys.wrapKey, sealed, vaultKeyLabel());
            if (sealedAuth) {
                const SecretBytes auth =
                    co_await open(vaultKey, *sealedAuth, QString::fromLatin1(sealLabels::recoveryAuth));
                recoveryAuth = encodeBase64(auth);
            }
        }
        std::exception_ptr failure;
        try {
            co_await api_->putVaultKey(sealed, recovery, recoveryAuth);
        } catch (...) {
            failure = std::current_exception();
        }
        if (recoveryAuth)
            zeroString(&*recoveryAuth);
        if (failure)
            std::rethrow_exception(failure);
    }

    // From here on nothing waits for the service: the copy holds every
    // change made meanwhile.
    VaultDocument changed = requireDoc();
    std::optional<SecretBytes> newKey; // the account's vault key, when it replaces ours
    if (firstUpload) {
        // A new account has none of this vault's items, even those an
        // earlier account took.
        for (const auto &[id, entry] : changed.entries)
            changed.dirty.insert(id);
    } else if (*accountKey == *vaultKey_) {
        // The same vault signing in again: only what the service may lack
        // goes out, never stale copies of items edited elsewhere meanwhile.
        for (const auto &[id, entry] : changed.entries)
            if (entry.revision == 0)
                changed.dirty.insert(id);
    } else {
        changed.kdf = kdf;
        changed.salt = salt;
        changed.vaultKeySealed = *accountSealed;
        // Every item that opened here, live or in the trash, sealed again
        // under the account's key into the copy; entries that never opened
        // stay as they are and stay here.
        const QList<QString> opened = items_.keys();
        for (const QString &id : opened) {
            VaultEntry *entry = changed.entries.find(id);
            const ItemData *item = items_.find(id);
            if (!entry || !item)
                continue;
            entry->blob = co_await encryptItem(*accountKey, id, *item);
            entry->revision = 0;
            changed.dirty.insert(id);
        }
        if (state_ != VaultState::unlocked)
            throw StateError(StateCode::locked);
        // The old recovery copy opens the old key only: a new kit is due.
        changed.vaultKeyRecovery.reset();
        changed.recoveryAuth.reset();
        newKey = std::move(accountKey);
    }
    if (changed.accountEmail != email)
        changed.revision = 0; // another account's revisions mean nothing here
    changed.accountEmail = email;
    if (newKey && biometricsEnabled_) {
        // Never a keychain key that no longer opens the vault, even if what
        // follows fails half-way.
        co_await services_.secure.remove(QString::fromLatin1(keychainKeys::bioVaultKey));
    }
    co_await writeFile(changed);
    doc_ = std::move(changed);
    newSyncEpoch();
    if (newKey) {
        vaultKey_ = std::move(*newKey);
        vaultKey_->lockInMemory();
        setKitUnconfirmed(true);
        if (biometricsEnabled_) {
            try {
                co_await writeBiometricKey();
            } catch (const std::exception &error) {
                std::fprintf(stderr, "tavlik: the keychain copy of the vault key was not written: %s\n", error.what());
            }
        }
        // A session kept sealed under the vault key (the CLI's session
        // file) follows the new key.
        co_await _persistTokens();
    }
}

QCoro::Task<> AppModel::endSession()
{
    try {
        co_await api_->logout();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "tavlik: the service did not end the session: %s\n", error.what());
    }
    api_->setTokens(std::nullopt);
    co_await _persistTokens();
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
    const LoginResult login = co_await api_->login(email, encodeBase64(keys.authKey), deviceObject(deviceId),
                                                   std::move(totp), std::move(code));
    co_await _persistTokens();
    std::optional<SecretBytes> vaultKey;
    std::exception_ptr failure;
    try {
        if (!login.vaultKeySealed || login.vaultKeySealed->isEmpty())
            throw ApiException(QStringLiteral("vault_missing"));
        vaultKey = co_await open(keys.wrapKey, *login.vaultKeySealed, vaultKeyLabel());
        if (state_ != VaultState::noVault)
            throw StateError(StateCode::vaultExists);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await endSession(); // no session left for an installation that got nothing
        std::rethrow_exception(failure);
    }
    VaultDocument doc{.kdf = prelogin.kdf, .salt = salt};
    doc.vaultKeySealed = *login.vaultKeySealed;
    doc.accountEmail = email;
    doc.deviceId = deviceId;
    co_await writeFile(doc);
    doc_ = std::move(doc);
    newSyncEpoch();
    syncStatus_ = SyncStatus::pending;
    co_await _finishUnlock(std::move(*vaultKey));
    co_await _persistTokens(); // now that the vault key is here to seal a session file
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
        // The answer may have been lost after the service took the change:
        // then it stands, and so must the change here.
        bool tookIt = false;
        try {
            const PreloginResult now = co_await api_->prelogin(*requireDoc().accountEmail);
            tookIt = now.kdfSalt == newSalt;
        } catch (const std::exception &) {
        }
        if (!tookIt) {
            // The old password must keep opening the account's key.
            try {
                co_await api_->putVaultKey(previous, recovery, recoveryAuth);
            } catch (const std::exception &error) {
                std::fprintf(stderr, "tavlik: the previous vault key envelope was not put back: %s\n", error.what());
            }
        }
        if (recoveryAuth)
            zeroString(&*recoveryAuth);
        zeroString(&currentAuth);
        zeroString(&newAuth);
        if (!tookIt)
            std::rethrow_exception(failure);
        co_return;
    }
    if (recoveryAuth)
        zeroString(&*recoveryAuth);
    zeroString(&currentAuth);
    zeroString(&newAuth);
}

QCoro::Task<> AppModel::recoverThroughAccount(QString email, SecretBytes recoveryWrap, SecretBytes recoveryAuth,
                                              MasterKeys next, QByteArray salt, std::optional<QString> totp)
{
    const RecoverStartResult start = co_await api_->recoverStart(email, encodeBase64(recoveryAuth), std::move(totp));
    std::optional<SecretBytes> vaultKey;
    try {
        vaultKey =
            co_await open(recoveryWrap, start.vaultKeyRecovery, QString::fromLatin1(sealLabels::vaultKeyRecovery));
    } catch (const SealException &) {
        throw StateError(StateCode::recoveryKeyWrong);
    }
    const QString sealed = co_await seal(next.wrapKey, *vaultKey, vaultKeyLabel());
    const QString sealedAuth = co_await seal(*vaultKey, recoveryAuth, QString::fromLatin1(sealLabels::recoveryAuth));
    const QString deviceId = doc_ && doc_->deviceId ? *doc_->deviceId : newDeviceId();
    QString recoveryToken = QString::fromUtf8(start.recoveryToken.view());
    const LoginResult login =
        co_await api_->recoverComplete(email, recoveryToken, encodeBase64(next.authKey), encodeBase64(salt), sealed,
                                       deviceObject(deviceId), defaultKdf_);
    zeroString(&recoveryToken);
    co_await _persistTokens();

    VaultDocument changed;
    if (doc_ && doc_->accountEmail && normalizeEmail(*doc_->accountEmail) == email) {
        changed = *doc_;
        changed.vaultKeySealed = sealed;
    } else {
        // Another vault lives here (unlinked, or another account's): it is
        // kept beside the new one, never overwritten.
        if (doc_ && !doc_->entries.isEmpty())
            store_.keepCopyAside(QStringLiteral("replaced"));
        changed.accountEmail = email;
        changed.vaultKeySealed =
            login.vaultKeySealed && !login.vaultKeySealed->isEmpty() ? *login.vaultKeySealed : sealed;
    }
    changed.kdf = defaultKdf_;
    changed.salt = salt;
    changed.vaultKeyRecovery = start.vaultKeyRecovery;
    changed.recoveryAuth = sealedAuth;
    changed.deviceId = deviceId;
    co_await writeFile(changed);
    doc_ = std::move(changed);
    newSyncEpoch();
    syncStatus_ = SyncStatus::pending;
    co_await _finishUnlock(std::move(*vaultKey));
    co_await _persistTokens(); // now that the vault key is here to seal a session file
}

QCoro::Task<> AppModel::logoutAccount()
{
    // Refused before anything changes in a read-only model: the file would
    // stay linked with no session.
    requireWritable();
    pushTimer_.reset();
    // Signing out always works here, whatever the service says.
    co_await endSession();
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
    lastSyncAt_.reset();
    _saveSetting(preferenceKeys::lastSyncAt, QVariant());
    syncStatus_ = SyncStatus::localOnly;
    syncError_.reset();
    notify();
}

} // namespace tavlik

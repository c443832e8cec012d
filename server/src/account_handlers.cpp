// The account: the stored vault key, devices, password change, the
// authenticator, and recovery with the recovery kit.

#include "sync_service.h"

#include "core/crypto/bytes.h"
#include "core/totp/totp.h"

#include <QRegularExpression>
#include <QUrl>

namespace tavlik::server {

namespace {

// A recovery token is usable for 10 × 60 = 600 seconds after recoverStart; recoverComplete rejects
// it once expires <= now().
constexpr qint64 kRecoveryTokenLifetime = 10 * 60;
// Upper length passed to textMember and optionalText for both sealed vault-key texts: the
// password-sealed one and the recovery one.
constexpr qsizetype kMaxSealedKey = 4096;

// Shared by every credential and code check in this file, so a wrong secret and an unknown account
// get the same 403 answer.
ApiError invalidCredentials() { return ApiError(403, QStringLiteral("invalid_credentials")); }
ApiError invalidCode() { return ApiError(403, QStringLiteral("invalid_code")); }

Json emptyData() { return Json::object(); }

} // namespace

// The recovery secret is hashed before db_.write, so the hashing cost is paid outside the write
// block. The check and every update run in one write block.
ApiReply SyncService::putVaultKey(const Caller &caller, const Json &body)
{
    const QString sealed = textMember(body, "vault_key_sealed", kMaxSealedKey);
    const std::optional<QString> recovery = optionalText(body, "vault_key_recovery", kMaxSealedKey);
    // If recovery_auth is absent or JSON null, the stored recovery hash is left as it is. Any
    // other value goes through base64Member with a limit of 256.
    const std::optional<QByteArray> recoveryAuth = body.contains("recovery_auth") && !body["recovery_auth"].is_null()
                                                       ? std::optional(base64Member(body, "recovery_auth", 256))
                                                       : std::nullopt;
    const std::optional<QString> recoveryHash =
        recoveryAuth ? std::optional(hashSecret(*recoveryAuth, config_.hashCost)) : std::nullopt;
    // Checked after all members are parsed, so a malformed member is reported before an empty key.
    if (sealed.isEmpty())
        throw ApiError(400, QStringLiteral("invalid_request"), QStringLiteral("vault_key_sealed is empty"));

    db_.write([&] {
        QSqlQuery stored =
            db_.run(QStringLiteral("SELECT vault_key_sealed FROM accounts WHERE id = ?"), {caller.accountId});
        // A missing row or a NULL column reads as empty, and that counts as "no key stored yet".
        const QString current = stored.next() ? stored.value(0).toString() : QString();
        // Releases the SELECT before the UPDATEs in the same write block.
        stored.finish();
        // Only the first key of an account is written here directly; after that, the account key
        // changes only through changePassword taking the session's pending key. For example, with
        // current "A": putting "B" sets pending to "B", and putting "A" again sets pending to SQL
        // NULL (the null QString variant).
        if (current.isEmpty()) {
            db_.run(QStringLiteral("UPDATE accounts SET vault_key_sealed = ? WHERE id = ?"),
                    {sealed, caller.accountId});
        } else {
            // A key sealed under a new password waits for that password: it
            // takes effect with the password change of this session. The
            // current one put back (a password change that failed) cancels it.
            db_.run(QStringLiteral("UPDATE sessions SET pending_vault_key = ? WHERE id = ?"),
                    {current != sealed ? QVariant(sealed) : QVariant(QMetaType(QMetaType::QString)), caller.sessionId});
        }
        // Both recovery fields overwrite the stored values whether or not a vault key already
        // existed.
        if (recovery)
            db_.run(QStringLiteral("UPDATE accounts SET vault_key_recovery = ? WHERE id = ?"),
                    {*recovery, caller.accountId});
        if (recoveryHash)
            db_.run(QStringLiteral("UPDATE accounts SET recovery_auth_hash = ? WHERE id = ?"),
                    {*recoveryHash, caller.accountId});
    });
    return ApiReply::data(emptyData());
}

// A valid session whose account row is gone answers 401. The integer flag columns become JSON
// booleans.
ApiReply SyncService::account(const Caller &caller)
{
    QSqlQuery row =
        db_.run(QStringLiteral("SELECT email, verified, totp_enabled, created_at FROM accounts WHERE id = ?"),
                {caller.accountId});
    if (!row.next())
        throw ApiError(401, QStringLiteral("unauthenticated"));
    Json data = Json::object();
    data["email"] = toStd(row.value(0).toString());
    data["email_verified"] = row.value(1).toInt() != 0;
    data["totp_enabled"] = row.value(2).toInt() != 0;
    data["created_at"] = row.value(3).toLongLong();
    return ApiReply::data(std::move(data));
}

ApiReply SyncService::devices(const Caller &caller)
{
    // Sorting by id after created_at keeps devices added in the same second in a stable order.
    QSqlQuery rows = db_.run(QStringLiteral("SELECT id, name, platform, client_id, created_at FROM devices "
                                            "WHERE account_id = ? ORDER BY created_at, id"),
                             {caller.accountId});
    Json list = Json::array();
    while (rows.next()) {
        Json device = Json::object();
        device["id"] = toStd(rows.value(0).toString());
        device["name"] = toStd(rows.value(1).toString());
        device["platform"] = toStd(rows.value(2).toString());
        device["client_id"] = toStd(rows.value(3).toString());
        device["created_at"] = rows.value(4).toLongLong();
        // Marks the device that the calling session belongs to.
        device["current"] = rows.value(0).toString() == caller.deviceId;
        list.push_back(std::move(device));
    }
    Json data = Json::object();
    data["devices"] = std::move(list);
    return ApiReply::data(std::move(data));
}

ApiReply SyncService::revokeDevice(const Caller &caller, const QString &deviceId)
{
    // Accepts 1 to 64 characters from letters, digits, '_' and '-'. A malformed id and a foreign
    // id both answer the same 404.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    db_.write([&] {
        // Only the caller's own devices: any other id is simply not found.
        if (!pattern.match(deviceId).hasMatch() ||
            !db_.run(QStringLiteral("SELECT id FROM devices WHERE id = ? AND account_id = ?"),
                     {deviceId, caller.accountId})
                 .next())
            throw ApiError(404, QStringLiteral("not_found"));
        // The device's sessions are revoked and the device row is deleted in one write block, so
        // neither step happens without the other.
        db_.run(QStringLiteral("UPDATE sessions SET revoked = 1 WHERE device_id = ? AND account_id = ?"),
                {deviceId, caller.accountId});
        db_.run(QStringLiteral("DELETE FROM devices WHERE id = ? AND account_id = ?"), {deviceId, caller.accountId});
    });
    return ApiReply::data(emptyData());
}

// The attempt is counted per account id before the old key is checked. The old key is checked and
// the new hash computed before the write block.
ApiReply SyncService::changePassword(const Caller &caller, const Json &body)
{
    const QByteArray oldKey = base64Member(body, "auth_key", 256);
    const QByteArray newKey = base64Member(body, "new_auth_key", 256);
    const Json kdf = kdfMember(body);
    const QByteArray salt = base64Member(body, "kdf_salt", 256);
    countAttempt(QStringLiteral("password"), QString::number(caller.accountId));
    {
        // The braces end the query before db_.write starts.
        QSqlQuery stored = db_.run(QStringLiteral("SELECT auth_hash FROM accounts WHERE id = ?"), {caller.accountId});
        if (!stored.next() || !checkSecret(oldKey, stored.value(0).toString()))
            throw invalidCredentials();
    }
    const QString newHash = hashSecret(newKey, config_.hashCost);

    db_.write([&] {
        QSqlQuery pending =
            db_.run(QStringLiteral("SELECT pending_vault_key FROM sessions WHERE id = ?"), {caller.sessionId});
        // A NULL pending key reads as empty, which leaves vault_key_sealed unchanged.
        const QString pendingKey = pending.next() ? pending.value(0).toString() : QString();
        db_.run(QStringLiteral("UPDATE accounts SET auth_hash = ?, kdf = ?, kdf_salt = ? WHERE id = ?"),
                {newHash, fromStd(dumpJson(kdf)), QString::fromLatin1(salt.toBase64()), caller.accountId});
        if (!pendingKey.isEmpty())
            db_.run(QStringLiteral("UPDATE accounts SET vault_key_sealed = ? WHERE id = ?"),
                    {pendingKey, caller.accountId});
        // The pending key is cleared whether or not it was used, so a later password change cannot
        // pick it up.
        db_.run(QStringLiteral("UPDATE sessions SET pending_vault_key = NULL WHERE id = ?"), {caller.sessionId});
        // Every other device signs in again with the new password.
        db_.run(QStringLiteral("UPDATE sessions SET revoked = 1 WHERE account_id = ? AND id <> ?"),
                {caller.accountId, caller.sessionId});
    });
    return ApiReply::data(emptyData());
}

// Refuses with 409 once the authenticator is enabled. Each call replaces the secret and resets
// totp_last_step to 0, which discards any unfinished setup.
ApiReply SyncService::totpSetup(const Caller &caller)
{
    QSqlQuery row =
        db_.run(QStringLiteral("SELECT email, totp_enabled FROM accounts WHERE id = ?"), {caller.accountId});
    if (!row.next())
        throw ApiError(401, QStringLiteral("unauthenticated"));
    if (row.value(1).toInt() != 0)
        throw ApiError(409, QStringLiteral("totp_enabled"));
    // 20 random bytes in base32 give 160 / 5 = 32 characters.
    const QString secret = base32Encode(randomBytes(20));
    db_.run(QStringLiteral("UPDATE accounts SET totp_secret = ?, totp_last_step = 0 WHERE id = ?"),
            {secret, caller.accountId});
    Json data = Json::object();
    data["secret"] = toStd(secret);
    // The address is percent-encoded so characters such as '@' (which becomes %40) do not break
    // the otpauth URL.
    data["otpauth_url"] =
        toStd(QStringLiteral("otpauth://totp/Tavlik:%1?secret=%2&issuer=Tavlik")
                  .arg(QString::fromLatin1(QUrl::toPercentEncoding(row.value(0).toString())), secret));
    return ApiReply::data(std::move(data));
}

// One handler for both directions. It needs a stored secret and a current state that differs from
// the one asked for. For example, disabling while only set up (secret present, enabled 0) gives (0
// != 0) == false, which answers 409 totp_not_enabled.
ApiReply SyncService::totpEnable(const Caller &caller, const Json &body, bool enable)
{
    const QString code = textMember(body, "code", 16).trimmed();
    countAttempt(QStringLiteral("code"), QString::number(caller.accountId));
    QSqlQuery row =
        db_.run(QStringLiteral("SELECT totp_secret, totp_enabled FROM accounts WHERE id = ?"), {caller.accountId});
    if (!row.next() || row.value(0).toString().isEmpty() || (row.value(1).toInt() != 0) == enable)
        throw ApiError(409, enable ? QStringLiteral("totp_not_set_up") : QStringLiteral("totp_not_enabled"));
    if (!takeTotp(caller.accountId, code))
        throw invalidCode();
    if (enable)
        db_.run(QStringLiteral("UPDATE accounts SET totp_enabled = 1 WHERE id = ?"), {caller.accountId});
    else
        db_.run(QStringLiteral("UPDATE accounts SET totp_enabled = 0, totp_secret = NULL WHERE id = ?"),
                {caller.accountId});
    return ApiReply::data(emptyData());
}

// Runs in one write block, so reading and advancing totp_last_step cannot interleave with another
// write. The code must be exactly 6 characters, and time steps are 30 seconds.
bool SyncService::takeTotp(qint64 accountId, const QString &code)
{
    return db_.write([&] {
        QSqlQuery row =
            db_.run(QStringLiteral("SELECT totp_secret, totp_last_step FROM accounts WHERE id = ?"), {accountId});
        if (!row.next() || row.value(0).toString().isEmpty() || code.size() != 6)
            return false;
        const QByteArray key = base32Decode(row.value(0).toString());
        const qint64 step = now() / 30;
        // Accepts the previous, current and next step. For example, now() = 1000 gives step 33 and
        // candidates 32, 33 and 34; with last step 33 stored, only 34 can still match.
        for (const qint64 candidate : {step - 1, step, step + 1}) {
            // A step once used cannot sign in again (nor any earlier one).
            if (candidate <= row.value(1).toLongLong() || _hotp(key, quint64(candidate)) != code)
                continue;
            // Ends the SELECT before the UPDATE in the same write block.
            row.finish();
            db_.run(QStringLiteral("UPDATE accounts SET totp_last_step = ? WHERE id = ?"), {candidate, accountId});
            return true;
        }
        return false;
    });
}

// Attempts are counted per address and per client before any lookup. An unknown address, or an
// account without recovery data, still runs the decoy check and answers the same 403 as a wrong
// secret.
ApiReply SyncService::recoverStart(const Json &body, const ApiRequest &request)
{
    const QString email = emailMember(body);
    const QByteArray recoveryAuth = base64Member(body, "recovery_auth", 256);
    countAttempt(QStringLiteral("recover"), email);
    countAttempt(QStringLiteral("recover-ip"), clientAddress(request));
    QSqlQuery row = db_.run(QStringLiteral("SELECT id, recovery_auth_hash, vault_key_recovery, totp_enabled "
                                           "FROM accounts WHERE email = ?"),
                            {email});
    if (!row.next() || row.value(1).toString().isEmpty() || row.value(2).toString().isEmpty()) {
        checkDecoy(recoveryAuth);
        throw invalidCredentials();
    }
    if (!checkSecret(recoveryAuth, row.value(1).toString()))
        throw invalidCredentials();
    const qint64 accountId = row.value(0).toLongLong();
    // With the authenticator on, the call needs a TOTP code, and it is consumed before the token
    // is issued.
    if (row.value(3).toInt() != 0) {
        const std::optional<QString> totp = optionalText(body, "totp", 16);
        if (!totp)
            throw ApiError(403, QStringLiteral("totp_required"));
        if (!takeTotp(accountId, totp->trimmed()))
            throw invalidCode();
    }
    const QString token = randomToken();
    // Only the keyed hash of the token is stored. The plain token and the recovery-sealed key are
    // returned once in this answer.
    db_.run(QStringLiteral("INSERT INTO recovery_tokens (token_hash, account_id, expires) VALUES (?, ?, ?)"),
            {key_.keyed("recovery", token.toLatin1()), accountId, now() + kRecoveryTokenLifetime});
    Json data = Json::object();
    data["vault_key_recovery"] = toStd(row.value(2).toString());
    data["recovery_token"] = toStd(token);
    return ApiReply::data(std::move(data));
}

// Members are parsed, attempts counted and the new hash computed before the write block. The token
// is matched by keyed hash together with the e-mail address, so a token issued for another address
// fails.
ApiReply SyncService::recoverComplete(const Json &body, const ApiRequest &request)
{
    const QString email = emailMember(body);
    const QString token = textMember(body, "recovery_token", 200);
    const QByteArray authKey = base64Member(body, "auth_key", 256);
    const Json kdf = kdfMember(body);
    const QByteArray salt = base64Member(body, "kdf_salt", 256);
    const QString sealed = textMember(body, "vault_key_sealed", kMaxSealedKey);
    const DeviceInfo device = deviceMember(body);
    countAttempt(QStringLiteral("recover-ip"), clientAddress(request));
    const QString authHash = hashSecret(authKey, config_.hashCost);

    const Json answer = db_.write([&] {
        QSqlQuery found =
            db_.run(QStringLiteral("SELECT r.account_id, r.expires FROM recovery_tokens r "
                                   "JOIN accounts a ON a.id = r.account_id WHERE r.token_hash = ? AND a.email = ?"),
                    {key_.keyed("recovery", token.toLatin1()), email});
        if (!found.next() || found.value(1).toLongLong() <= now())
            throw invalidCredentials();
        const qint64 accountId = found.value(0).toLongLong();
        found.finish();
        // Single use.
        db_.run(QStringLiteral("DELETE FROM recovery_tokens WHERE account_id = ?"), {accountId});
        // Replaces the password data and the sealed key, and marks the address verified. The
        // recovery fields are left as they are.
        db_.run(QStringLiteral("UPDATE accounts SET auth_hash = ?, kdf = ?, kdf_salt = ?, vault_key_sealed = ?, "
                               "verified = 1 WHERE id = ?"),
                {authHash, fromStd(dumpJson(kdf)), QString::fromLatin1(salt.toBase64()), sealed, accountId});
        // Every device signs in again; this one is signed in now.
        db_.run(QStringLiteral("UPDATE sessions SET revoked = 1 WHERE account_id = ?"), {accountId});
        // The new session is made after the revoke in the same write block, so it is the only
        // session of the account that is not revoked.
        return signInAnswer(accountId, deviceFor(accountId, device));
    });
    return ApiReply::data(answer);
}

} // namespace tavlik::server

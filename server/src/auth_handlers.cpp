// Accounts and sessions: prelogin, register, verify-email, login, refresh,
// logout.

#include "sync_service.h"

#include <mutex>

namespace tavlik::server {

namespace {

// An e-mail code lasts 10 × 60 = 600 seconds.
constexpr qint64 kCodeLifetime = 10 * 60;
// A code is dropped once this many wrong tries are stored.
constexpr int kCodeTries = 5;
// 24 × 3600 = 86 400 seconds before an unverified address can be registered again.
constexpr qint64 kUnverifiedLifetime = 24 * 3600;
// A refresh token used again within this time gives the same new pair (two
// requests of one client refreshing at once).
constexpr qint64 kRefreshGrace = 60;

ApiError invalidCredentials() { return ApiError(403, QStringLiteral("invalid_credentials")); }
ApiError invalidCode() { return ApiError(403, QStringLiteral("invalid_code")); }

// Answered for unknown addresses, so prelogin gives them the same shape as a real account.
Json defaultKdf()
{
    Json kdf = Json::object();
    kdf["algo"] = "argon2id";
    kdf["m"] = 65536;
    kdf["t"] = 3;
    kdf["p"] = 4;
    return kdf;
}

} // namespace

// The stored kdf is parsed back from JSON text. A damaged value raises DatabaseError instead of
// falling back to the default.
ApiReply SyncService::prelogin(const Json &body)
{
    const QString email = emailMember(body);
    QSqlQuery found = db_.run(QStringLiteral("SELECT kdf, kdf_salt FROM accounts WHERE email = ?"), {email});
    Json data = Json::object();
    if (found.next()) {
        std::optional<Json> kdf = parseJson(found.value(0).toString().toUtf8());
        if (!kdf || !kdf->is_object())
            throw DatabaseError("the stored kdf of an account is damaged");
        data["kdf"] = std::move(*kdf);
        data["kdf_salt"] = toStd(found.value(1).toString());
    } else {
        // Unknown addresses get a stable salt of their own: nothing tells
        // them apart from accounts.
        data["kdf"] = defaultKdf();
        // The keyed bytes of the address, cut to 16 bytes and base64-encoded, give 24 characters.
        // The same address gets the same salt on every call.
        data["kdf_salt"] = toStd(QString::fromLatin1(key_.keyedBytes("salt", email.toUtf8()).left(16).toBase64()));
    }
    return ApiReply::data(std::move(data));
}

// The auth key is hashed before the write block. The stale-address delete, the taken check and
// both inserts run in one write block.
ApiReply SyncService::registerAccount(const Json &body, const ApiRequest &request)
{
    const QString email = emailMember(body);
    const QByteArray authKey = base64Member(body, "auth_key", 256);
    const Json kdf = kdfMember(body);
    const QByteArray salt = base64Member(body, "kdf_salt", 256);
    const DeviceInfo device = deviceMember(body);
    countAttempt(QStringLiteral("register"), clientAddress(request));
    const QString authHash = hashSecret(authKey, config_.hashCost);

    const qint64 current = now();
    const qint64 accountId = db_.write([&] {
        // An address registered but never verified is free again after a day:
        // nobody can hold someone else's address for ever.
        db_.run(QStringLiteral("DELETE FROM accounts WHERE email = ? AND verified = 0 AND created_at < ?"),
                {email, current - kUnverifiedLifetime});
        if (db_.run(QStringLiteral("SELECT id FROM accounts WHERE email = ?"), {email}).next())
            throw ApiError(409, QStringLiteral("email_taken"));
        QSqlQuery made =
            db_.run(QStringLiteral("INSERT INTO accounts (email, auth_hash, kdf, kdf_salt, created_at) "
                                   "VALUES (?, ?, ?, ?, ?) RETURNING id"),
                    {email, authHash, fromStd(dumpJson(kdf)), QString::fromLatin1(salt.toBase64()), current});
        if (!made.next())
            throw DatabaseError("the account was not stored");
        const qint64 id = made.value(0).toLongLong();
        made.finish(); // SQLite commits only once no statement is running
        db_.run(QStringLiteral("INSERT INTO devices (id, account_id, client_id, name, platform, created_at) "
                               "VALUES (?, ?, ?, ?, ?, ?)"),
                {randomToken(), id, device.clientId, device.name, device.platform, current});
        return id;
    });
    // The code is sent only after the write block returns, so it always refers to a stored
    // account. Registering returns no tokens; signing in goes through login.
    sendCode(accountId, email, device.clientId);
    return ApiReply::data(Json::object());
}

// Counts per address and per client. An unknown address and a wrong code both answer invalid_code,
// and takeCode consumes the code.
ApiReply SyncService::verifyEmail(const Json &body, const ApiRequest &request)
{
    const QString email = emailMember(body);
    const QString code = textMember(body, "code", 16).trimmed();
    countAttempt(QStringLiteral("code"), email);
    countAttempt(QStringLiteral("code-ip"), clientAddress(request));
    QSqlQuery found = db_.run(QStringLiteral("SELECT id FROM accounts WHERE email = ?"), {email});
    if (!found.next() || !takeCode(found.value(0).toLongLong(), code))
        throw invalidCode();
    db_.run(QStringLiteral("UPDATE accounts SET verified = 1 WHERE id = ?"), {found.value(0)});
    return ApiReply::data(Json::object());
}

// Order: count attempts, find the account (or run the decoy check), check the auth key, then the
// e-mail code, then the authenticator. For example, a verified account on a known device without
// an authenticator goes straight to signInAnswer.
ApiReply SyncService::login(const Json &body, const ApiRequest &request)
{
    const QString email = emailMember(body);
    const QByteArray authKey = base64Member(body, "auth_key", 256);
    const DeviceInfo device = deviceMember(body);
    const std::optional<QString> code = optionalText(body, "code", 16);
    countAttempt(QStringLiteral("login"), email);
    countAttempt(QStringLiteral("login-ip"), clientAddress(request));

    QSqlQuery account =
        db_.run(QStringLiteral("SELECT id, auth_hash, verified, totp_enabled FROM accounts WHERE email = ?"), {email});
    if (!account.next()) {
        checkDecoy(authKey);
        throw invalidCredentials();
    }
    const qint64 accountId = account.value(0).toLongLong();
    if (!checkSecret(authKey, account.value(1).toString()))
        throw invalidCredentials();
    const bool verified = account.value(2).toInt() != 0;
    const bool totpEnabled = account.value(3).toInt() != 0;

    QSqlQuery known = db_.run(QStringLiteral("SELECT id FROM devices WHERE account_id = ? AND client_id = ?"),
                              {accountId, device.clientId});
    const bool knownDevice = known.next();
    // A new device (or an address not verified yet) proves the mailbox.
    const bool needsMailCode = !verified || !knownDevice;
    const std::optional<QString> totp = optionalText(body, "totp", 16);
    if (needsMailCode && !code) {
        // A new code replaces any earlier one for the account (see sendCode), so only the latest
        // mail is valid.
        sendCode(accountId, email, device.clientId);
        throw ApiError(403, QStringLiteral("email_code_required"));
    }
    // Asked before any code is taken: the e-mail code the person typed
    // stays good for the attempt that brings both.
    if (totpEnabled && !totp)
        throw ApiError(403, QStringLiteral("totp_required"));
    if (needsMailCode) {
        countAttempt(QStringLiteral("code"), email);
        if (!takeCode(accountId, code->trimmed()))
            throw invalidCode();
        db_.run(QStringLiteral("UPDATE accounts SET verified = 1 WHERE id = ?"), {accountId});
    }
    // Each code step counts as one more "code" attempt for the address.
    if (totpEnabled) {
        countAttempt(QStringLiteral("code"), email);
        if (!takeTotp(accountId, totp->trimmed()))
            throw invalidCode();
    }
    return ApiReply::data(signInAnswer(accountId, deviceFor(accountId, device)));
}

// Returns fresh tokens, the device id and the sealed vault key. The key is left out while none is
// stored, as for a new account before putVaultKey.
Json SyncService::signInAnswer(qint64 accountId, const QString &deviceId)
{
    Json data = Json::object();
    data["tokens"] = newSession(accountId, deviceId);
    data["device_id"] = toStd(deviceId);
    QSqlQuery sealed = db_.run(QStringLiteral("SELECT vault_key_sealed FROM accounts WHERE id = ?"), {accountId});
    if (sealed.next() && !sealed.value(0).toString().isEmpty())
        data["vault_key_sealed"] = toStd(sealed.value(0).toString());
    return data;
}

// If the insert is skipped, the existing device keeps its id, name and platform. The follow-up
// SELECT returns that row's id in either case.
QString SyncService::deviceFor(qint64 accountId, const DeviceInfo &device)
{
    // Two first sign-ins of one client at once make one device.
    db_.run(QStringLiteral("INSERT INTO devices (id, account_id, client_id, name, platform, created_at) "
                           "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (account_id, client_id) DO NOTHING"),
            {randomToken(), accountId, device.clientId, device.name, device.platform, now()});
    QSqlQuery known = db_.run(QStringLiteral("SELECT id FROM devices WHERE account_id = ? AND client_id = ?"),
                              {accountId, device.clientId});
    if (!known.next())
        throw DatabaseError("the device was not stored");
    return known.value(0).toString();
}

// The decoy hash is made once per process from a random secret, and std::call_once lets concurrent
// first callers build it only once. The result of checkSecret is ignored.
void SyncService::checkDecoy(const QByteArray &secret)
{
    // As long as a real check: the answer time does not tell whether the
    // account exists.
    static std::once_flag once;
    static QString decoy;
    std::call_once(once, [this] { decoy = hashSecret(randomToken().toUtf8(), config_.hashCost); });
    checkSecret(secret, decoy);
}

// Both tokens are stored only as keyed hashes under different purposes, "access" and "refresh", so
// a token of one kind does not match the other column.
Json SyncService::newSession(qint64 accountId, const QString &deviceId)
{
    const QString access = randomToken();
    const QString refresh = randomToken();
    const qint64 current = now();
    db_.run(QStringLiteral("INSERT INTO sessions (account_id, device_id, access_hash, access_expires, refresh_hash, "
                           "refresh_expires) VALUES (?, ?, ?, ?, ?, ?)"),
            {accountId, deviceId, key_.keyed("access", access.toLatin1()),
             current + config_.accessTokenLifetime.count(), key_.keyed("refresh", refresh.toLatin1()),
             current + config_.refreshTokenLifetime.count()});
    Json tokens = Json::object();
    tokens["access_token"] = toStd(access);
    tokens["refresh_token"] = toStd(refresh);
    return tokens;
}

// The successor pair is derived from the old token, so every use of one token names the same pair.
// A current token rotates the session and keeps its hash as previous_refresh_hash with rotated_at.
// A previous token within kRefreshGrace changes nothing and returns the pair. For example, rotated
// at 1000: a repeat at 1045 gives the same pair, and one at 1061 answers session_expired. Only one
// previous hash is kept.
ApiReply SyncService::refresh(const Json &body)
{
    const QByteArray token = textMember(body, "refresh_token", 200).toLatin1();
    const QString hash = key_.keyed("refresh", token);
    // The successor pair follows from the old token under the server key,
    // so a second use within the grace time gets the same pair.
    const auto successor = [this, &token](const char *purpose) {
        return QString::fromLatin1(
            key_.keyedBytes(purpose, token).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    const QString access = successor("next-access");
    const QString refreshToken = successor("next-refresh");
    const qint64 current = now();

    db_.write([&] {
        QSqlQuery session =
            db_.run(QStringLiteral("SELECT id, revoked, refresh_expires FROM sessions WHERE refresh_hash = ?"), {hash});
        if (session.next()) {
            if (session.value(1).toInt() != 0)
                throw ApiError(401, QStringLiteral("session_revoked"));
            if (session.value(2).toLongLong() <= current)
                throw ApiError(401, QStringLiteral("session_expired"));
            db_.run(QStringLiteral("UPDATE sessions SET access_hash = ?, access_expires = ?, refresh_hash = ?, "
                                   "previous_refresh_hash = ?, rotated_at = ?, refresh_expires = ? WHERE id = ?"),
                    {key_.keyed("access", access.toLatin1()), current + config_.accessTokenLifetime.count(),
                     key_.keyed("refresh", refreshToken.toLatin1()), hash, current,
                     current + config_.refreshTokenLifetime.count(), session.value(0)});
        } else {
            QSqlQuery rotated = db_.run(
                QStringLiteral("SELECT revoked, rotated_at FROM sessions WHERE previous_refresh_hash = ?"), {hash});
            if (!rotated.next() || current - rotated.value(1).toLongLong() > kRefreshGrace)
                throw ApiError(401, QStringLiteral("session_expired"));
            if (rotated.value(0).toInt() != 0)
                throw ApiError(401, QStringLiteral("session_revoked"));
        }
    });
    Json data = Json::object();
    data["access_token"] = toStd(access);
    data["refresh_token"] = toStd(refreshToken);
    return ApiReply::data(std::move(data));
}

// Revokes only the calling session; the device row stays.
ApiReply SyncService::logout(const Caller &caller)
{
    db_.run(QStringLiteral("UPDATE sessions SET revoked = 1 WHERE id = ?"), {caller.sessionId});
    return ApiReply::data(Json::object());
}

// There is one code row per account: a new code replaces the old one and resets tries to 0. Only
// its keyed hash is stored, and the plain code goes to codeSink_.
void SyncService::sendCode(qint64 accountId, const QString &email, const QString &clientId)
{
    const QString code = randomCode();
    db_.run(
        QStringLiteral("INSERT INTO email_codes (account_id, client_id, code_hash, expires, tries) "
                       "VALUES (?, ?, ?, ?, 0) ON CONFLICT (account_id) DO UPDATE SET client_id = excluded.client_id, "
                       "code_hash = excluded.code_hash, expires = excluded.expires, tries = 0"),
        {accountId, clientId, key_.keyed("code", code.toLatin1()), now() + kCodeLifetime});
    codeSink_(email, code);
}

// An expired code, or one with tries used up, is deleted and fails. A right code is deleted and
// succeeds. A wrong but usable code adds a try. For example, at tries 4 a wrong code makes 5, and
// the next attempt finds 5 < 5 false, so it deletes the row even for the right code.
bool SyncService::takeCode(qint64 accountId, const QString &code)
{
    return db_.write([&] {
        QSqlQuery found = db_.run(
            QStringLiteral("SELECT code_hash, expires, tries FROM email_codes WHERE account_id = ?"), {accountId});
        if (!found.next())
            return false;
        const bool usable = found.value(1).toLongLong() > now() && found.value(2).toInt() < kCodeTries;
        const bool right = usable && found.value(0).toString() == key_.keyed("code", code.toLatin1());
        if (right || !usable)
            db_.run(QStringLiteral("DELETE FROM email_codes WHERE account_id = ?"), {accountId}); // single use
        else
            db_.run(QStringLiteral("UPDATE email_codes SET tries = tries + 1 WHERE account_id = ?"), {accountId});
        return right;
    });
}

} // namespace tavlik::server

/*
 * Implements the request contract behind the HTTP server. handle() turns every failure of route()
 * into an ApiReply, and route() dispatches on method and exact path to the endpoint methods. The
 * free helpers validate members of a JSON body and throw 400 ApiErrors when a member is missing,
 * malformed or too long. authenticate() looks up a bearer token by its keyed form in the sessions
 * table. countAttempt() keeps a fixed window per kind and subject in the attempts table. Both read
 * time from now(), which adds the configured offset and a development-only shift to the wall
 * clock, so token expiry and rate limits follow the same moved clock.
 */
#include "sync_service.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tavlik::server {

namespace {

// Every validation failure shares status 400 and the code invalid_request; only the message
// differs.
ApiError badRequest(const QString &message) { return ApiError(400, QStringLiteral("invalid_request"), message); }

} // namespace

QString textMember(const Json &body, const char *key, qsizetype maxLength)
{
    // Missing members and JSON null are both treated as absent, and both are rejected here.
    const std::optional<QString> text = optionalText(body, key, maxLength);
    if (!text)
        throw badRequest(QStringLiteral("%1 is required").arg(QString::fromLatin1(key)));
    return *text;
}

std::optional<QString> optionalText(const Json &body, const char *key, qsizetype maxLength)
{
    const auto found = body.find(key);
    // A null member counts as absent, so a client may send null instead of leaving the key out.
    if (found == body.end() || found->is_null())
        return std::nullopt;
    if (!found->is_string())
        throw badRequest(QStringLiteral("%1 must be a text").arg(QString::fromLatin1(key)));
    const QString text = fromStd(found->get_ref<const std::string &>());
    // The limit counts UTF-16 units of the decoded text, not bytes: "é" counts as 1 and an emoji
    // as 2.
    if (text.size() > maxLength)
        throw badRequest(QStringLiteral("%1 is too long").arg(QString::fromLatin1(key)));
    // PostgreSQL keeps no NUL in a text, so no text of the service has one.
    if (text.contains(QChar(0)))
        throw badRequest(QStringLiteral("%1 holds a NUL character").arg(QString::fromLatin1(key)));
    return text;
}

QString emailMember(const Json &body)
{
    const QString email = textMember(body, "email", 254).trimmed().toLower();
    const qsizetype at = email.indexOf(u'@');
    const bool printable =
        std::all_of(email.cbegin(), email.cend(), [](QChar c) { return c.isPrint() && !c.isSpace(); });
    // Only the shape is checked: something before and after the first @. Example: "@x" (at 0) and
    // "x@" (at the last index) fail, while "a@@b" passes.
    if (at <= 0 || at == email.size() - 1 || !printable)
        throw badRequest(QStringLiteral("email is not an e-mail address"));
    return email;
}

QByteArray base64Member(const Json &body, const char *key, qsizetype maxBytes)
{
    // Base64 text is about 4/3 the length of its bytes, so twice maxBytes is a loose cap on the
    // text; the decoded size is checked exactly below.
    const QString text = textMember(body, key, maxBytes * 2);
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Empty payloads are refused along with malformed ones. Example: with maxBytes 32, a
    // 44-character text that decodes to 33 bytes is rejected.
    if (!decoded || decoded.decoded.isEmpty() || decoded.decoded.size() > maxBytes)
        throw badRequest(QStringLiteral("%1 must be base64").arg(QString::fromLatin1(key)));
    return decoded.decoded;
}

// The "kdf" member within the bounds any client can afford.
Json kdfMember(const Json &body)
{
    const auto found = body.find("kdf");
    // number dereferences found, so it may be called only after found is known to be an object;
    // the short-circuit || chain below ensures that.
    const auto number = [&found](const char *key, qint64 low, qint64 high) -> bool {
        const auto member = found->find(key);
        return member != found->end() && member->is_number_integer() && member->get<qint64>() >= low &&
               member->get<qint64>() <= high;
    };
    // size() != 4 rejects any extra member, so the returned object holds exactly algo, m, t and p,
    // each within its bounds.
    if (found == body.end() || !found->is_object() || found->value("algo", Json()) != "argon2id" ||
        !number("m", 8 * 1024, 1024 * 1024) || !number("t", 1, 16) || !number("p", 1, 16) || found->size() != 4)
        throw ApiError(400, QStringLiteral("invalid_request"), QStringLiteral("kdf is not usable"));
    return *found;
}

bool validItemId(const QString &id)
{
    // Ids are 1 to 128 letters, digits, underscores or hyphens. Anything else, including an empty
    // id, fails.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
    return pattern.match(id).hasMatch();
}

DeviceInfo deviceMember(const Json &body)
{
    const auto found = body.find("device");
    if (found == body.end() || !found->is_object())
        throw ApiError(400, QStringLiteral("invalid_request"), QStringLiteral("device is required"));
    DeviceInfo device{textMember(*found, "name", 200), textMember(*found, "platform", 40),
                      textMember(*found, "client_id", 200)};
    // name and platform may be empty; only client_id must have content.
    if (device.clientId.isEmpty())
        throw ApiError(400, QStringLiteral("invalid_request"), QStringLiteral("client_id is required"));
    return device;
}

SyncService::SyncService(ServerConfig config, Database &database, ServerKey key)
    : config_(std::move(config)),
      db_(database),
      key_(std::move(key)),
      codeSink_([](const QString &email, const QString &code) {
          // This default sink stays in place until setCodeSink replaces it.
          std::fprintf(stderr, "tavlik-server: e-mail code for %s: %s (no mail server configured)\n", qPrintable(email),
                       qPrintable(code));
      }),
      breach_(config_)
{}

void SyncService::setCodeSink(std::function<void(const QString &, const QString &)> sink)
{
    // The sink is replaced without locking. SyncServer sets it in its constructor, before any
    // request reaches a worker.
    codeSink_ = std::move(sink);
}

qint64 SyncService::now() const
{
    // clockShift_ is read atomically because advanceClock and worker threads can touch it at the
    // same time. Example: an offset of 3600 and a shift of 60 put now() 3660 seconds ahead of the
    // wall clock.
    return QDateTime::currentSecsSinceEpoch() + config_.clockOffset.count() + clockShift_.load();
}

void SyncService::advanceClock(std::chrono::seconds by)
{
    // Outside development mode the call does nothing, so a production clock cannot be moved.
    if (config_.development)
        clockShift_ += by.count();
}

ApiReply SyncService::handle(const ApiRequest &request)
{
    try {
        // route and everything beneath it report failure only by throwing; this is the one place
        // where exceptions become replies.
        return route(request);
    } catch (const ApiError &error) {
        return error.reply();
    } catch (const DatabaseError &error) {
        std::fprintf(stderr, "tavlik-server: storage failed: %s\n", error.what());
        // The connection may be what broke: the next request opens another.
        db_.dropConnection();
        return ApiReply::error(503, QStringLiteral("unavailable"), QStringLiteral("Try again later."));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "tavlik-server: request failed: %s\n", error.what());
        // Other exceptions give a bare 500; their text goes only to stderr.
        return ApiReply::error(500, QStringLiteral("internal"));
    }
}

ApiReply SyncService::route(const ApiRequest &request)
{
    const QByteArray &method = request.method;
    const QString &path = request.path;
    // The body is parsed only by endpoints that read it. An empty body counts as an empty object,
    // so a missing member is reported by the member helpers.
    const auto jsonBody = [&request]() -> Json {
        if (request.body.isEmpty())
            return Json::object();
        std::optional<Json> parsed = parseJson(request.body);
        if (!parsed || !parsed->is_object())
            throw badRequest(QStringLiteral("the body must be a JSON object"));
        return std::move(*parsed);
    };
    // is needs the method and the whole path to match exactly, unlike the prefix checks below.
    const auto is = [&](const char *wanted, const char *wantedPath) {
        return method == wanted && path == QLatin1StringView(wantedPath);
    };

    if (is("POST", "/auth/prelogin"))
        return prelogin(jsonBody());
    if (is("POST", "/auth/register"))
        return registerAccount(jsonBody(), request);
    if (is("POST", "/auth/verify-email"))
        return verifyEmail(jsonBody(), request);
    if (is("POST", "/auth/login"))
        return login(jsonBody(), request);
    if (is("POST", "/auth/refresh"))
        return refresh(jsonBody());
    if (is("POST", "/auth/logout"))
        return logout(authenticate(request));
    if (is("POST", "/auth/recover"))
        return recoverStart(jsonBody(), request);
    if (is("POST", "/auth/recover/complete"))
        return recoverComplete(jsonBody(), request);
    // These paths are authenticated before dispatch. An unknown path here therefore answers 401
    // without a valid token, and 404 only with one.
    if (path.startsWith(QLatin1StringView("/account")) || path == QLatin1StringView("/vault/key")) {
        const Caller caller = authenticate(request);
        if (is("PUT", "/vault/key"))
            return putVaultKey(caller, jsonBody());
        if (is("GET", "/account"))
            return account(caller);
        if (is("GET", "/account/devices"))
            return devices(caller);
        if (method == "DELETE" && path.startsWith(QLatin1StringView("/account/devices/")))
            return revokeDevice(caller, path.mid(qsizetype(std::strlen("/account/devices/"))));
        if (is("POST", "/account/password"))
            return changePassword(caller, jsonBody());
        if (is("POST", "/account/totp/setup"))
            return totpSetup(caller);
        if (is("POST", "/account/totp/enable"))
            return totpEnable(caller, jsonBody(), true);
        if (is("POST", "/account/totp/disable"))
            return totpEnable(caller, jsonBody(), false);
        return ApiReply::error(404, QStringLiteral("not_found"));
    }
    if (method == "GET" && path.startsWith(QLatin1StringView("/breach/range/")))
        return ApiReply::data(breach_.range(path.mid(qsizetype(std::strlen("/breach/range/")))));
    if (is("GET", "/vault/items"))
        return pull(authenticate(request), request.query);
    if (is("POST", "/vault/items")) {
        // Authentication comes before body parsing, so a push without a valid token gets 401 even
        // when its body is malformed.
        const Caller caller = authenticate(request);
        return push(caller, jsonBody());
    }
    return ApiReply::error(404, QStringLiteral("not_found"));
}

QString SyncService::clientAddress(const ApiRequest &request) const
{
    // A forwarded address counts only when a named proxy passed it on.
    if (!request.forwardedFor.isEmpty() && config_.trustedProxies.contains(request.peer)) {
        const QByteArray last = request.forwardedFor.split(',').last().trimmed();
        const QHostAddress forwarded{QString::fromLatin1(last)};
        // An entry that is not an address falls back to the peer address instead of failing the
        // request.
        if (!forwarded.isNull())
            return forwarded.toString();
    }
    return request.peer.toString();
}

void SyncService::countAttempt(const QString &kind, const QString &subject)
{
    // The subject is stored only through key_.keyed and prefixed with the kind, so login and code
    // attempts for the same subject are counted apart.
    const QString key = kind + u':' + key_.keyed("attempt", subject.toUtf8());
    const qint64 current = now();
    const qint64 window = config_.attemptWindow.count();
    // Past the limit: the start of the window in force.
    const std::optional<qint64> counted = db_.write([&]() -> std::optional<qint64> {
        QSqlQuery found = db_.run(QStringLiteral("SELECT window_start, count FROM attempts WHERE key = ?"), {key});
        qint64 start = current;
        int count = 0;
        // A row whose window has ended is ignored, and a fresh window starts now with count 0.
        // Example: window 900, start 1000, now 1950: 1900 > 1950 is false, so counting restarts.
        if (found.next() && found.value(0).toLongLong() + window > current) {
            start = found.value(0).toLongLong();
            count = found.value(1).toInt();
        }
        // The SELECT is finished before the upsert runs on the same connection.
        found.finish();
        // Once the limit is reached nothing is written, so refused attempts neither add to the
        // count nor move the window. Example: with a limit of 10 and a count of 10, the eleventh
        // attempt is refused.
        if (count >= config_.attemptsPerWindow)
            return start;
        db_.run(QStringLiteral(
                    "INSERT INTO attempts (key, window_start, count) VALUES (?, ?, ?) "
                    "ON CONFLICT (key) DO UPDATE SET window_start = excluded.window_start, count = excluded.count"),
                {key, start, count + 1});
        return std::nullopt;
    });
    // The last argument is the seconds left in the window. Example: start 1000, window 900, now
    // 1500 gives 400.
    if (counted)
        throw ApiError(429, QStringLiteral("too_many_attempts"), QStringLiteral("Too many attempts. Wait a while."),
                       int(*counted + window - current));
}

Caller SyncService::authenticate(const ApiRequest &request)
{
    const ApiError unauthenticated(401, QStringLiteral("unauthenticated"));
    // The scheme match is case-sensitive and needs exactly one space, so "bearer x" is refused.
    if (!request.authorization.startsWith("Bearer "))
        throw unauthenticated;
    const QByteArray token = request.authorization.mid(7).trimmed();
    // Tokens longer than 200 bytes are refused before any keyed lookup in the database.
    if (token.isEmpty() || token.size() > 200)
        throw unauthenticated;
    QSqlQuery found = db_.run(QStringLiteral("SELECT id, account_id, device_id, access_expires, revoked FROM sessions "
                                             "WHERE access_hash = ?"),
                              {key_.keyed("access", token)});
    // Unknown and revoked tokens get the same plain unauthenticated error.
    if (!found.next() || found.value(4).toInt() != 0)
        throw unauthenticated;
    // Only a known, unrevoked token past its access expiry gets token_expired.
    if (found.value(3).toLongLong() <= now())
        throw ApiError(401, QStringLiteral("token_expired"));
    // Caller takes the account id, session id and device id, read from columns 1, 0 and 2.
    return Caller{found.value(1).toLongLong(), found.value(0).toLongLong(), found.value(2).toString()};
}

} // namespace tavlik::server

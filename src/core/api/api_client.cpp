/*
 * Implements the sync-service client. Each public call builds a JSON body and hands it to
 * _request, which checks the origin, caps the answer size, adds the Accept and bearer headers,
 * sends through the transport, and turns the answer into the "data" object or an exception through
 * _readAnswer. A signed request that gets 401 calls refresh. Refresh lets only one renewTokens run
 * at a time through a shared RefreshFlight, then the request is repeated once with no further
 * retry. tokenGeneration_ grows with every setTokens, so a renewal or retry that finds it changed
 * knows the pair was replaced meanwhile and leaves the newer state alone. Login and recovery
 * record the base URL before sending and adopt the returned pair only if it still matches.
 */
#include "core/api/api_client.h"

#include "core/api/http_text.h"
#include "core/build_settings.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/one_shot_event.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

namespace tavlik {

// Shared by the refresh that runs renewTokens and by every refresh that arrives while it runs.
// done wakes the waiters, and failure carries the renewal's exception so that each waiter rethrows
// the same error.
struct ApiClient::RefreshFlight {
    OneShotEvent done;
    std::exception_ptr failure;
};

namespace {

// An empty JSON object. It starts every request body, and it is the answer when the service sends
// an empty body.
Json object() { return Json::object(); }

// Codes that say what happened here, never there: a service claiming them
// would make a refusal look like a lost network or an ended session.
bool isClientCode(const QString &code)
{
    // _readAnswer refuses these as service codes, so an answer claiming "offline" is reported as
    // http_<status> instead.
    return code == QLatin1StringView("offline") || code == QLatin1StringView("signed_out");
}

// Tokens travel only over TLS, or to this computer.
bool isSafeOrigin(const QUrl &url)
{
    if (url.scheme() == QLatin1StringView("https"))
        return true;
    const QString host = url.host();
    return url.scheme() == QLatin1StringView("http") &&
           (host == QLatin1StringView("localhost") || QHostAddress(host).isLoopback());
}

// An absent optional is left out of the body entirely rather than sent as null.
void putWhenGiven(Json &body, const char *key, const std::optional<QString> &value)
{
    if (value)
        body[key] = toStd(*value);
}

} // namespace

std::optional<QString> api::serviceAddress(const QString &text)
{
    static const QRegularExpression trailingSlashes(QStringLiteral("/+$"));
    const QString trimmed = text.trimmed().remove(trailingSlashes);
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment() ||
        !isSafeOrigin(url))
        return std::nullopt;
    // The trimmed text itself is returned rather than url.toString(). The stored address is
    // therefore what was typed, minus spaces and trailing slashes.
    return trimmed;
}

QString api::defaultServiceAddress() { return QString::fromUtf8(buildSettings::syncBaseUrl); }

// With no transport given, the Qt one is used. The base URL is the build's address until
// setBaseUrl replaces it.
ApiClient::ApiClient(TokenCallback onTokens, std::unique_ptr<HttpTransport> transport)
    : onTokens_(std::move(onTokens)),
      transport_(transport ? std::move(transport) : std::make_unique<QtHttpTransport>())
{
    setBaseUrl(api::defaultServiceAddress());
}

ApiClient::~ApiClient() = default;

void ApiClient::setBaseUrl(QString url)
{
    // No validation happens here. _request checks the origin on every call, so an unsafe address
    // fails there with InvalidArgument before any token is attached.
    static const QRegularExpression trailingSlashes(QStringLiteral("/+$"));
    baseUrl_ = url.remove(trailingSlashes);
}

void ApiClient::setTokens(std::optional<TokenPair> tokens)
{
    tokens_ = std::move(tokens);
    // The generation is bumped on every call, even for the same pair or for none. This is how
    // pending renewals and retries notice that the session changed under them. onTokens_ is not
    // called.
    ++tokenGeneration_;
}

// A 2xx with an empty body gives an empty object. Otherwise a 2xx must be a JSON object, and its
// "data" member is returned when present, or else the whole object. Any other status throws
// ApiException. For example, a 404 with {"error":{"code":"not_found"}} gives code not_found and
// status 404; with an HTML body it gives http_404 and no message.
Json ApiClient::_readAnswer(int status, const QByteArray &contentType, const QByteArray &body)
{
    const bool success = status >= 200 && status < 300;
    Json answer = object();
    if (!body.isEmpty()) {
        const std::optional<QString> text = decodeBodyText(body, contentType);
        // When no text can be decoded for the content type, the body counts as not JSON.
        std::optional<Json> parsed = text ? parseJson(text->toUtf8()) : std::nullopt;
        // Even an error answer that parses must be an object. An error body that is not JSON at
        // all is kept as the empty object.
        if (parsed && !parsed->is_object())
            throw MalformedResponse(QStringLiteral("the answer is not a JSON object"));
        // A success must say what it claims; an error page may be anything.
        if (!parsed && success)
            throw MalformedResponse(QStringLiteral("the answer is not JSON"));
        if (parsed)
            answer = std::move(*parsed);
    }
    if (success) {
        const auto data = answer.find("data");
        if (data == answer.end())
            return answer;
        if (!data->is_object())
            throw MalformedResponse(QStringLiteral("\"data\" must be an object"));
        return std::move(*data);
    }
    // The fallback code keeps the status, so 503 becomes http_503. It stays when the error object
    // is missing or malformed, or when its code is refused.
    QString code = QStringLiteral("http_%1").arg(status);
    QString message;
    const auto error = answer.find("error");
    // A redirect is never followed and never more than its status.
    const bool redirect = status >= 300 && status < 400;
    // For a 3xx, even a well-formed error object is ignored, so the exception is http_3xx with no
    // message.
    if (!redirect && error != answer.end() && error->is_object()) {
        const auto codeText = error->find("code");
        if (codeText != error->end() && codeText->is_string()) {
            // The client's own codes say what happened here, never there;
            // anything but a short code word (control characters for a
            // terminal, say) is not a code.
            static const QRegularExpression codeWord(QStringLiteral("^[a-z0-9_]{1,64}$"));
            const QString serviceCode = fromStd(codeText->get<std::string>());
            if (codeWord.match(serviceCode).hasMatch() && !isClientCode(serviceCode))
                code = serviceCode;
        }
        const auto messageText = error->find("message");
        if (messageText != error->end() && messageText->is_string())
            message = fromStd(messageText->get<std::string>());
    }
    throw ApiException(code, message, status);
}

// Method, path and body are taken by value. The coroutine outlives the caller's arguments, and it
// may resend them on the retry.
QCoro::Task<Json> ApiClient::_request(QByteArray method, QString path, std::optional<Json> body, bool authenticated,
                                      bool retryOn401)
{
    HttpCall call;
    call.method = method;
    // The path already begins with "/" and may carry a query: pull's
    // "/vault/items?since=0&limit=500" becomes <base>/v1/vault/items?since=0&limit=500.
    call.url = QUrl(baseUrl_ + QStringLiteral("/v1") + path);
    if (!isSafeOrigin(call.url))
        throw InvalidArgument(QStringLiteral("the sync service address must be https (or a loopback address)"));
    // Only /vault paths may return up to kVaultBodyLimit; every other answer is capped at
    // kBodyLimit. The transport's BodyTooLarge becomes MalformedResponse below.
    call.maxBody = path.startsWith(QLatin1StringView("/vault")) ? kVaultBodyLimit : kBodyLimit;
    call.headers.emplaceBack("Accept", "application/json");
    if (body) {
        call.headers.emplaceBack("Content-Type", "application/json");
        const std::string text = dumpJson(*body);
        call.body = QByteArray(text.data(), qsizetype(text.size()));
    }
    // An authenticated call with no pair goes out unsigned. The service's 401 then surfaces as an
    // ApiException, because the retry needs tokens_.
    if (authenticated && tokens_)
        call.headers.emplaceBack("Authorization", "Bearer " + tokens_->accessToken().toByteArray());
    // Captured before sending. After a 401, this tells whether another request already renewed the
    // pair while this one was in flight.
    const quint64 generation = tokenGeneration_;
    HttpAnswer answer;
    try {
        answer = co_await transport_->send(std::move(call));
    } catch (const TransportError &) {
        // A transport failure becomes the client code "offline" with status 0, which callers test
        // with isOffline.
        throw ApiException(QStringLiteral("offline"));
    } catch (const BodyTooLarge &) {
        throw MalformedResponse(QStringLiteral("the answer is longer than allowed"));
    }
    // Only the first attempt may retry. The repeat passes retryOn401 false, so a second 401 is
    // reported instead of looping.
    if (answer.status == 401 && authenticated && retryOn401 && tokens_) {
        // A pair renewed meanwhile by another request is simply used.
        if (generation == tokenGeneration_)
            co_await refresh();
        if (!tokens_) // signed out meanwhile
            throw ApiException(QStringLiteral("signed_out"), QString(), 401);
        // The repeat reads tokens_ afresh, so it carries the renewed access token.
        QCoro::Task<Json> again = _request(method, path, std::move(body), true, false);
        co_return co_await again;
    }
    co_return _readAnswer(answer.status, answer.contentType, answer.body);
}

// Concurrent renewals are joined. A caller arriving while refreshing_ is set waits on the same
// flight and gets its outcome, instead of sending the refresh token again.
QCoro::Task<> ApiClient::refresh()
{
    // The flight is copied into a local so it stays alive after refreshing_ is reset while this
    // caller is suspended.
    if (const std::shared_ptr<RefreshFlight> flight = refreshing_) {
        co_await flight->done.wait();
        if (flight->failure)
            std::rethrow_exception(flight->failure);
        co_return;
    }
    if (!tokens_)
        throw ApiException(QStringLiteral("unauthenticated"));
    const auto flight = std::make_shared<RefreshFlight>();
    refreshing_ = flight;
    try {
        co_await renewTokens();
    } catch (...) {
        flight->failure = std::current_exception();
    }
    // refreshing_ is cleared before done fires. A woken waiter that calls refresh again therefore
    // starts a new flight rather than joining this one.
    refreshing_.reset();
    flight->done.fire();
    if (flight->failure)
        std::rethrow_exception(flight->failure);
}

void ApiClient::takeSession(const QString &origin, const TokenPair &tokens)
{
    // A pair is only ever sent to the service that made it: when the
    // address changed while this sign-in waited, the pair is not used.
    if (origin != baseUrl_)
        throw ApiException(QStringLiteral("signed_out"));
    // A copy is stored because the result's own pair is still returned to the caller.
    setTokens(tokens.copy());
}

// Sends the refresh token, unsigned, to /auth/refresh. A 401 there means the session is gone, and
// the session is then ended locally; other errors propagate unchanged. tokens_ must be set, which
// refresh checks before calling.
QCoro::Task<> ApiClient::renewTokens()
{
    const quint64 generation = tokenGeneration_;
    Json body = object();
    // Built from the token's bytes directly, with no QString holding the refresh token.
    body["refresh_token"] = std::string(tokens_->refreshToken().data(), size_t(tokens_->refreshToken().size()));
    Json data;
    bool sessionGone = false;
    try {
        // This call is not authenticated, so a 401 here never triggers another refresh.
        data = co_await _request("POST", QStringLiteral("/auth/refresh"), std::move(body));
    } catch (const ApiException &error) {
        if (error.status() != 401)
            throw;
        sessionGone = true;
    }
    if (sessionGone) {
        // The service no longer knows this session: its tokens are useless.
        if (generation == tokenGeneration_) {
            setTokens(std::nullopt);
            co_await onTokens_(std::nullopt);
        }
        throw ApiException(QStringLiteral("signed_out"), QString(), 401);
    }
    // Parsed before the generation check, so a malformed answer throws even when its pair would be
    // discarded.
    TokenPair pair = TokenPair::fromJson(data);
    // Signed out or signed in anew while this renewal waited: that wins.
    if (generation != tokenGeneration_)
        co_return;
    setTokens(pair.copy());
    // setTokens does not report changes, so the renewed pair is announced here.
    co_await onTokens_(std::move(pair));
}

QCoro::Task<PreloginResult> ApiClient::prelogin(QString email)
{
    Json body = object();
    body["email"] = toStd(email);
    const Json data = co_await _request("POST", QStringLiteral("/auth/prelogin"), std::move(body));
    co_return PreloginResult::fromJson(data);
}

QCoro::Task<LoginResult> ApiClient::login(QString email, QString authKey, Json device, std::optional<QString> totp,
                                          std::optional<QString> code)
{
    Json body = object();
    body["email"] = toStd(email);
    body["auth_key"] = toStd(authKey);
    body["device"] = std::move(device);
    putWhenGiven(body, "totp", totp);
    putWhenGiven(body, "code", code);
    // Captured before the await. If setBaseUrl runs while the login waits, takeSession refuses the
    // pair with signed_out.
    const QString origin = baseUrl_;
    const Json data = co_await _request("POST", QStringLiteral("/auth/login"), std::move(body));
    LoginResult result = LoginResult::fromJson(data);
    takeSession(origin, result.tokens);
    co_return result;
}

QCoro::Task<Json> ApiClient::registerAccount(QString email, QString authKey, KdfParams kdf, QString kdfSalt,
                                             Json device)
{
    Json body = object();
    body["email"] = toStd(email);
    body["auth_key"] = toStd(authKey);
    body["kdf"] = kdf.toJson();
    body["kdf_salt"] = toStd(kdfSalt);
    body["device"] = std::move(device);
    co_return co_await _request("POST", QStringLiteral("/auth/register"), std::move(body));
}

QCoro::Task<Json> ApiClient::verifyEmail(QString email, QString code)
{
    Json body = object();
    body["email"] = toStd(email);
    body["code"] = toStd(code);
    co_return co_await _request("POST", QStringLiteral("/auth/verify-email"), std::move(body));
}

QCoro::Task<Json> ApiClient::logout()
{
    co_return co_await _request("POST", QStringLiteral("/auth/logout"), std::nullopt, true);
}

QCoro::Task<RecoverStartResult> ApiClient::recoverStart(QString email, QString recoveryAuth,
                                                        std::optional<QString> totp)
{
    Json body = object();
    body["email"] = toStd(email);
    body["recovery_auth"] = toStd(recoveryAuth);
    putWhenGiven(body, "totp", totp);
    const Json data = co_await _request("POST", QStringLiteral("/auth/recover"), std::move(body));
    co_return RecoverStartResult::fromJson(data);
}

QCoro::Task<LoginResult> ApiClient::recoverComplete(QString email, QString recoveryToken, QString authKey,
                                                    QString kdfSalt, QString vaultKeySealed, Json device, KdfParams kdf)
{
    Json body = object();
    body["email"] = toStd(email);
    body["recovery_token"] = toStd(recoveryToken);
    body["auth_key"] = toStd(authKey);
    body["kdf"] = kdf.toJson();
    body["kdf_salt"] = toStd(kdfSalt);
    body["vault_key_sealed"] = toStd(vaultKeySealed);
    body["device"] = std::move(device);
    const QString origin = baseUrl_;
    const Json data = co_await _request("POST", QStringLiteral("/auth/recover/complete"), std::move(body));
    LoginResult result = LoginResult::fromJson(data);
    takeSession(origin, result.tokens);
    co_return result;
}

QCoro::Task<PullResult> ApiClient::pull(qint64 since)
{
    // since and the page size travel in the query. The "/vault" prefix gives this call the larger
    // body limit.
    const QString path = QStringLiteral("/vault/items?since=%1&limit=%2").arg(since).arg(kPullPageSize);
    const Json data = co_await _request("GET", path, std::nullopt, true);
    co_return PullResult::fromJson(data);
}

QCoro::Task<PushResult> ApiClient::push(qint64 baseRevision, QList<PushChange> items)
{
    Json list = Json::array();
    for (const PushChange &change : std::as_const(items)) {
        Json item = object();
        item["id"] = toStd(change.id);
        // A change without a blob is sent as JSON null, which marks a deletion.
        item["blob"] = change.blob ? Json(toStd(*change.blob)) : Json();
        list.push_back(std::move(item));
    }
    Json body = object();
    body["base_revision"] = baseRevision;
    body["items"] = std::move(list);
    // For example: {"base_revision":12,"items":[{"id":"a","blob":null}]}.
    const Json data = co_await _request("POST", QStringLiteral("/vault/items"), std::move(body), true);
    co_return PushResult::fromJson(data);
}

QCoro::Task<Json> ApiClient::putVaultKey(QString vaultKeySealed, std::optional<QString> vaultKeyRecovery,
                                         std::optional<QString> recoveryAuth)
{
    Json body = object();
    body["vault_key_sealed"] = toStd(vaultKeySealed);
    putWhenGiven(body, "vault_key_recovery", vaultKeyRecovery);
    putWhenGiven(body, "recovery_auth", recoveryAuth);
    co_return co_await _request("PUT", QStringLiteral("/vault/key"), std::move(body), true);
}

QCoro::Task<Json> ApiClient::account()
{
    co_return co_await _request("GET", QStringLiteral("/account"), std::nullopt, true);
}

QCoro::Task<Json> ApiClient::devices()
{
    const Json data = co_await _request("GET", QStringLiteral("/account/devices"), std::nullopt, true);
    // Only the array is returned, not the surrounding object. A missing or non-array "devices" is
    // malformed.
    const auto list = data.find("devices");
    if (list == data.end() || !list->is_array())
        throw MalformedResponse(QStringLiteral("\"devices\" must be a list"));
    co_return *list;
}

QCoro::Task<Json> ApiClient::revokeDevice(QString id)
{
    // "." and ".." would name another path, not a device.
    if (id.isEmpty() || id == QLatin1StringView(".") || id == QLatin1StringView(".."))
        throw InvalidArgument(QStringLiteral("device id is not usable"));
    // One path segment, whatever the id holds.
    const QString segment = QString::fromLatin1(QUrl::toPercentEncoding(id));
    // toPercentEncoding leaves only unreserved characters, so an id "a/b" becomes "a%2Fb" and
    // stays one segment.
    co_return co_await _request("DELETE", QStringLiteral("/account/devices/") + segment, std::nullopt, true);
}

QCoro::Task<Json> ApiClient::totpSetup()
{
    co_return co_await _request("POST", QStringLiteral("/account/totp/setup"), std::nullopt, true);
}

QCoro::Task<Json> ApiClient::totpEnable(QString code)
{
    Json body = object();
    // The code is sent as given, with no format check on this side.
    body["code"] = toStd(code);
    co_return co_await _request("POST", QStringLiteral("/account/totp/enable"), std::move(body), true);
}

QCoro::Task<Json> ApiClient::totpDisable(QString code)
{
    Json body = object();
    body["code"] = toStd(code);
    co_return co_await _request("POST", QStringLiteral("/account/totp/disable"), std::move(body), true);
}

QCoro::Task<Json> ApiClient::changePassword(QString authKey, QString newAuthKey, QString kdfSalt, KdfParams kdf)
{
    Json body = object();
    body["auth_key"] = toStd(authKey);
    body["new_auth_key"] = toStd(newAuthKey);
    body["kdf"] = kdf.toJson();
    body["kdf_salt"] = toStd(kdfSalt);
    co_return co_await _request("POST", QStringLiteral("/account/password"), std::move(body), true);
}

} // namespace tavlik

// The sync service's client against a scripted HTTP server: the envelope and
// error rules, what each call sends, token renewal, and answers a well-behaved
// service never gives.

#include "core/api/api_client.h"
#include "core/crypto/key_derivation.h"
#include "core/errors.h"
#include "support/fake_http_server.h"
#include "support/test_support.h"

#include <QElapsedTimer>
#include <QTcpServer>

using namespace tavlik;
using namespace std::chrono_literals;
using test::FakeHttpServer;
using test::HttpRequest;
using test::HttpResponse;

namespace {

// "ok <json>", "api <code>|<message>", "malformed", "kdf", "invalid": one
// comparable text for every way a call can end.
template<typename T>
QString outcomeOf(QCoro::Task<T> &&task, std::function<QString(const T &)> show)
{
    // test::run drives the task to its end; only the four exception types below are mapped to
    // texts, and any other one escapes and fails the test.
    try {
        const T result = test::run(std::move(task));
        return QStringLiteral("ok ") + show(result);
    } catch (const ApiException &error) {
        // Code and message are joined with a bar, so an empty message leaves a trailing bar, as in
        // "api http_500|".
        return QStringLiteral("api ") + error.code() + u'|' + error.message();
    } catch (const MalformedResponse &) {
        return QStringLiteral("malformed");
    } catch (const KdfException &) {
        return QStringLiteral("kdf");
    } catch (const InvalidArgument &) {
        return QStringLiteral("invalid");
    }
}

// Shorthand for calls that return Json; test::dumped renders the result so expected outcomes can
// be written as JSON text.
QString outcome(QCoro::Task<Json> &&task)
{
    return outcomeOf<Json>(std::move(task), [](const Json &json) { return test::dumped(json); });
}

HttpResponse json(int status, const QByteArray &body) { return {status, "application/json", body}; }

// Wraps an ApiClient whose token callback appends to reported, so tests can see when a renewal or
// a sign-out was announced and with which access token.
struct Client {
    QList<std::optional<QString>> reported; // access tokens given to the callback, none for "signed out"
    ApiClient api;

    // head and total become the two limits of the QtHttpTransport; the defaults are generous, and
    // the timeout tests pass shorter ones so they end quickly.
    explicit Client(const FakeHttpServer &server, std::chrono::milliseconds head = 2s,
                    std::chrono::milliseconds total = 5s)
        : api([this](std::optional<TokenPair> pair) { return report(std::move(pair)); },
              std::make_unique<QtHttpTransport>(head, total))
    {
        // Every call goes to the fake server unless a test sets another base URL afterwards.
        api.setBaseUrl(server.url().toString());
    }

    QCoro::Task<> report(std::optional<TokenPair> pair)
    {
        // Only the access text is recorded; a nullopt entry means the callback was handed no pair,
        // that is, a sign-out.
        reported.append(pair ? std::optional(pair->accessText()) : std::nullopt);
        co_return;
    }

    void signIn(const QString &access = QStringLiteral("A1"), const QString &refresh = QStringLiteral("R1"))
    {
        // Setting the pair here is not reported, so reported starts empty;
        // aFailedRenewalKeepsThePair relies on that.
        api.setTokens(TokenPair(access, refresh));
    }
};

// Signed requests get 401 until the access token is `good`; "/auth/refresh"
// hands out `good` (or answers `refreshStatus`).
struct TokenService {
    // The only access token the service accepts, and the one a successful refresh hands out.
    QByteArray good = "A2";
    // Any value other than 200 makes the refresh answer with that status and the code
    // session_revoked.
    int refreshStatus = 200;
    // Counts refresh requests, while attempts counts every other request.
    int refreshes = 0;
    int attempts = 0;
    HttpResponse operator()(const HttpRequest &request)
    {
        // The refresh endpoint is answered whatever authorization header the request carries or
        // lacks.
        if (request.target == "/v1/auth/refresh") {
            ++refreshes;
            if (refreshStatus != 200)
                return json(refreshStatus, R"({"error":{"code":"session_revoked"}})");
            return json(200, R"({"data":{"access_token":")" + good + R"(","refresh_token":"R2"}})");
        }
        ++attempts;
        // Header names are looked up in lower case; a missing header, or the A1 that
        // Client::signIn sets, gets 401 token_expired.
        if (request.headers.value("authorization") != "Bearer " + good)
            return json(401, R"({"error":{"code":"token_expired"}})");
        return json(200, R"({"data":{"ok":true}})");
    }
};

} // namespace

class TestApiClient : public QObject {
    Q_OBJECT
private slots:
    void envelope_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        const QByteArray js = "application/json";
        // A data envelope and a bare object must give the same result: the wrapper is taken off
        // when present.
        QTest::newRow("data envelope") << 200 << js << QByteArray(R"({"data":{"revision":7,"items":[]}})")
                                       << R"(ok {"revision":7,"items":[]})";
        QTest::newRow("bare object") << 200 << js << QByteArray(R"({"revision":7,"items":[]})")
                                     << R"(ok {"revision":7,"items":[]})";
        // A 204 with no body reads as an empty object, not as malformed.
        QTest::newRow("empty body") << 204 << js << QByteArray() << "ok {}";
        // With no charset given, byte 0xE9 must decode as Latin-1, giving the same é as the row
        // that declares iso-8859-1.
        QTest::newRow("latin-1 without charset")
            << 200 << QByteArray("text/plain") << QByteArray("{\"name\":\"caf\xe9\"}") << "ok {\"name\":\"café\"}";
        QTest::newRow("declared charset") << 200 << QByteArray("application/json; charset=iso-8859-1")
                                          << QByteArray("{\"name\":\"caf\xe9\"}") << "ok {\"name\":\"café\"}";
        // A 200 whose body is not JSON is malformed, never a success.
        QTest::newRow("html page with 200")
            << 200 << QByteArray("text/html") << QByteArray("<html>hi</html>") << "malformed";
        QTest::newRow("not an object") << 200 << js << QByteArray("[1,2]") << "malformed";
        QTest::newRow("data not an object") << 200 << js << QByteArray(R"({"data":5})") << "malformed";
        // An error status with a body that is not JSON falls back to http_ plus the status, with
        // an empty message.
        QTest::newRow("html 500") << 500 << QByteArray("text/html") << QByteArray("<h1>oops</h1>") << "api http_500|";
        QTest::newRow("error code") << 409 << js << QByteArray(R"({"error":{"code":"email_taken"}})")
                                    << "api email_taken|";
        QTest::newRow("error code and message")
            << 400 << js << QByteArray(R"({"error":{"code":"invalid_request","message":"email is required"}})")
            << "api invalid_request|email is required";
        // With no code the status stands in for it, but the message is still passed through.
        QTest::newRow("error without code")
            << 503 << js << QByteArray(R"({"error":{"message":"later"}})") << "api http_503|later";
        QTest::newRow("empty error code") << 409 << js << QByteArray(R"({"error":{"code":""}})") << "api http_409|";
        // A code holding control characters is not taken as the code, so it never reaches the
        // caller's text; the status stands in.
        QTest::newRow("terminal escape as a code")
            << 409 << js << QByteArray("{\"error\":{\"code\":\"\\u001b]0;owned\\u0007\"}}") << "api http_409|";
        // "Email Taken" is not a code word, so it is replaced by the status fallback like the
        // empty code above.
        QTest::newRow("code not a code word")
            << 409 << js << QByteArray(R"({"error":{"code":"Email Taken"}})") << "api http_409|";
        // offline is what transportFailures expects for a broken connection, so a service sending
        // it gets http_500 instead and the two cannot be confused.
        QTest::newRow("service claims offline")
            << 500 << js << QByteArray(R"({"error":{"code":"offline"}})") << "api http_500|";
        QTest::newRow("error array body") << 500 << js << QByteArray("[]") << "malformed";
        // Redirects end as http_ plus their status and are not followed; even a recognisable code
        // in a redirect body is ignored.
        QTest::newRow("redirect") << 302 << js << QByteArray() << "api http_302|";
        QTest::newRow("redirect with an error body")
            << 307 << js << QByteArray(R"({"error":{"code":"invalid_credentials"}})") << "api http_307|";
        // A 403 is not a 401, so no renewal is tried and the service's unauthenticated code passes
        // through unchanged.
        QTest::newRow("service's unauthenticated")
            << 403 << js << QByteArray(R"({"error":{"code":"unauthenticated"}})") << "api unauthenticated|";
    }
    void envelope()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        FakeHttpServer server([&](const HttpRequest &request) {
            HttpResponse response{status, contentType, body};
            if (status == 302 || status == 307) // would carry the token elsewhere if followed
                response.headers.append({"Location", server.url(QStringLiteral("/elsewhere")).toEncoded()});
            // Every other path answers 404, so a wrong target would show up as a different
            // outcome.
            return request.target == "/v1/account" ? response : HttpResponse{404};
        });
        Client client(server);
        client.signIn();
        QCOMPARE(outcome(client.api.account()), expected);
        // Exactly one request: no retry, no renewal and no followed redirect took place in any
        // row.
        QCOMPARE(server.requests().size(), 1);
    }

    void baseUrlLosesTrailingSlashes()
    {
        FakeHttpServer server([](const HttpRequest &) { return json(200, "{}"); });
        Client client(server);
        // All three trailing slashes must go, or the path would begin with a doubled slash and the
        // target compared below would not match.
        client.api.setBaseUrl(server.url().toString() + QStringLiteral("///"));
        QVERIFY(!client.api.baseUrl().endsWith(u'/'));
        test::run(client.api.account());
        QCOMPARE(server.requests().at(0).target, QByteArray("/v1/account"));
    }

    // Method, path, body (keys in order, optional ones left out) and
    // signature of every call.
    void whatEachCallSends_data()
    {
        // Each row drives one ApiClient call through a std::function; the fixed answer in
        // whatEachCallSends satisfies every call's reader.
        QTest::addColumn<std::function<QCoro::Task<>(ApiClient &)>>("call");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        // Whether the request must carry the Bearer header of the signed-in pair.
        QTest::addColumn<bool>("signed_");
        using Call = std::function<QCoro::Task<>(ApiClient &)>;
        const auto device = [] {
            Json d = Json::object();
            d["name"] = "host";
            d["platform"] = "linux";
            d["client_id"] = "c1";
            return d;
        };
        // The serialised form of device(), keys in the order they were inserted.
        const QByteArray deviceText = R"({"name":"host","platform":"linux","client_id":"c1"})";
        // defaultKdf must serialise to exactly these values, as the recover-complete and password
        // rows check.
        const QByteArray kdfText = R"({"algo":"argon2id","m":65536,"t":3,"p":4})";
        QTest::newRow("prelogin") << Call([](ApiClient &a) -> QCoro::Task<> {
            co_await a.prelogin(QStringLiteral("a@x.org"));
        }) << QByteArray("POST") << QByteArray("/v1/auth/prelogin")
                                  << QByteArray(R"({"email":"a@x.org"})") << false;
        QTest::newRow("login plain") << Call([device](ApiClient &a) -> QCoro::Task<> {
            // Both codes absent: the totp and code keys are left out of the body entirely, not
            // sent as null.
            co_await a.login(QStringLiteral("a@x.org"), QStringLiteral("QUs="), device(), std::nullopt, std::nullopt);
        }) << QByteArray("POST") << QByteArray("/v1/auth/login")
                                     << QByteArray(R"({"email":"a@x.org","auth_key":"QUs=","device":)" + deviceText +
                                                   "}")
                                     << false;
        QTest::newRow("login with codes") << Call([device](ApiClient &a) -> QCoro::Task<> {
            co_await a.login(QStringLiteral("a@x.org"), QStringLiteral("QUs="), device(), QStringLiteral("123456"),
                             QStringLiteral("654321"));
        }) << QByteArray("POST") << QByteArray("/v1/auth/login")
                                          << QByteArray(R"({"email":"a@x.org","auth_key":"QUs=","device":)" +
                                                        deviceText + R"(,"totp":"123456","code":"654321"})")
                                          << false;
        QTest::newRow("register")
            << Call([device](ApiClient &a) -> QCoro::Task<> {
                   co_await a.registerAccount(QStringLiteral("a@x.org"), QStringLiteral("QUs="),
                                              KdfParams{QStringLiteral("argon2id"), 64, 1, 1},
                                              QStringLiteral("U0FMVA=="), device());
               })
            << QByteArray("POST") << QByteArray("/v1/auth/register")
            << QByteArray(
                   R"({"email":"a@x.org","auth_key":"QUs=","kdf":{"algo":"argon2id","m":64,"t":1,"p":1},"kdf_salt":"U0FMVA==","device":)" +
                   deviceText + "}")
            << false;
        QTest::newRow("verify") << Call([](ApiClient &a) -> QCoro::Task<> {
            co_await a.verifyEmail(QStringLiteral("a@x.org"), QStringLiteral("111222"));
        }) << QByteArray("POST") << QByteArray("/v1/auth/verify-email")
                                << QByteArray(R"({"email":"a@x.org","code":"111222"})") << false;
        // logout has no body and so no content-type, yet it is the one auth call that is signed.
        QTest::newRow("logout") << Call([](ApiClient &a) -> QCoro::Task<> { co_await a.logout(); })
                                << QByteArray("POST") << QByteArray("/v1/auth/logout") << QByteArray() << true;
        QTest::newRow("recover start") << Call([](ApiClient &a) -> QCoro::Task<> {
            // The nullopt last argument leaves its key out, so the body has only email and
            // recovery_auth.
            co_await a.recoverStart(QStringLiteral("a@x.org"), QStringLiteral("UkE="), std::nullopt);
        }) << QByteArray("POST") << QByteArray("/v1/auth/recover")
                                       << QByteArray(R"({"email":"a@x.org","recovery_auth":"UkE="})") << false;
        QTest::newRow("recover complete")
            << Call([device](ApiClient &a) -> QCoro::Task<> {
                   co_await a.recoverComplete(QStringLiteral("a@x.org"), QStringLiteral("tok"), QStringLiteral("QUs="),
                                              QStringLiteral("U0FMVA=="), QStringLiteral("sealed"), device(),
                                              defaultKdf);
               })
            << QByteArray("POST") << QByteArray("/v1/auth/recover/complete")
            << QByteArray(R"({"email":"a@x.org","recovery_token":"tok","auth_key":"QUs=","kdf":)" + kdfText +
                          R"(,"kdf_salt":"U0FMVA==","vault_key_sealed":"sealed","device":)" + deviceText + "}")
            << false;
        // since carries the revision given to pull; limit is 500 in the query.
        QTest::newRow("pull") << Call([](ApiClient &a) -> QCoro::Task<> { co_await a.pull(12); }) << QByteArray("GET")
                              << QByteArray("/v1/vault/items?since=12&limit=500") << QByteArray() << true;
        QTest::newRow("push")
            << Call([](ApiClient &a) -> QCoro::Task<> {
                   QList<PushChange> changes;
                   changes.append({QStringLiteral("a"), QStringLiteral("blob-a")});
                   // A nullopt blob is sent as JSON null rather than left out, unlike the optional
                   // request fields elsewhere.
                   changes.append({QStringLiteral("b"), std::nullopt});
                   co_await a.push(3, changes);
               })
            << QByteArray("POST") << QByteArray("/v1/vault/items")
            << QByteArray(R"({"base_revision":3,"items":[{"id":"a","blob":"blob-a"},{"id":"b","blob":null}]})") << true;
        QTest::newRow("vault key") << Call([](ApiClient &a) -> QCoro::Task<> {
            // The nullopt middle argument is dropped, leaving only vault_key_sealed and
            // recovery_auth.
            co_await a.putVaultKey(QStringLiteral("s"), std::nullopt, QStringLiteral("r"));
        }) << QByteArray("PUT") << QByteArray("/v1/vault/key")
                                   << QByteArray(R"({"vault_key_sealed":"s","recovery_auth":"r"})") << true;
        QTest::newRow("devices") << Call([](ApiClient &a) -> QCoro::Task<> { co_await a.devices(); })
                                 << QByteArray("GET") << QByteArray("/v1/account/devices") << QByteArray() << true;
        // The id is percent-encoded as one path segment: "/" becomes %2F and the space %20, so
        // "../" cannot climb out of the devices path.
        QTest::newRow("revoke, one path segment")
            << Call([](ApiClient &a) -> QCoro::Task<> { co_await a.revokeDevice(QStringLiteral("../a b/c")); })
            << QByteArray("DELETE") << QByteArray("/v1/account/devices/..%2Fa%20b%2Fc") << QByteArray() << true;
        QTest::newRow("totp enable") << Call([](ApiClient &a) -> QCoro::Task<> {
            co_await a.totpEnable(QStringLiteral("123456"));
        }) << QByteArray("POST") << QByteArray("/v1/account/totp/enable")
                                     << QByteArray(R"({"code":"123456"})") << true;
        QTest::newRow("password") << Call([](ApiClient &a) -> QCoro::Task<> {
            co_await a.changePassword(QStringLiteral("old"), QStringLiteral("new"), QStringLiteral("salt"), defaultKdf);
        }) << QByteArray("POST") << QByteArray("/v1/account/password")
                                  << QByteArray(R"({"auth_key":"old","new_auth_key":"new","kdf":)" + kdfText +
                                                R"(,"kdf_salt":"salt"})")
                                  << true;
    }
    void whatEachCallSends()
    {
        QFETCH(std::function<QCoro::Task<>(ApiClient &)>, call);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        QFETCH(bool, signed_);
        // Answers good enough for every reader.
        FakeHttpServer server([](const HttpRequest &) {
            // One answer that holds every field any call reads, so each call completes and only
            // the request it sent is examined.
            return json(200, R"({"data":{"kdf":{"algo":"argon2id","m":65536,"t":3,"p":4},"kdf_salt":"c2FsdA==",)"
                             R"("tokens":{"access_token":"A","refresh_token":"R"},"device_id":"d",)"
                             R"("vault_key_recovery":"v","recovery_token":"t","items":[],"revision":1,"devices":[]}})");
        });
        Client client(server);
        // A distinct access token lets the authorization check tell this client's signed requests
        // from anonymous ones.
        client.signIn(QStringLiteral("tok-1"));
        test::run(call(client.api));
        QCOMPARE(server.requests().size(), 1);
        const HttpRequest &sent = server.requests().at(0);
        QCOMPARE(sent.method, method);
        QCOMPARE(sent.target, target);
        QCOMPARE(sent.body, body);
        QCOMPARE(sent.headers.value("accept"), QByteArray("application/json"));
        // content-type is present exactly when there is a body.
        QCOMPARE(sent.headers.contains("content-type"), !body.isEmpty());
        // Unsigned calls send no token even while signed in; an absent header reads as an empty
        // value here.
        QCOMPARE(sent.headers.value("authorization"), signed_ ? QByteArray("Bearer tok-1") : QByteArray());
    }

    void revokingNothingSendsNothing_data()
    {
        QTest::addColumn<QString>("id");
        // Empty, "." and ".." cannot name a device as a path segment, so these must be refused.
        QTest::newRow("empty") << "";
        QTest::newRow("dot") << ".";
        QTest::newRow("dot dot") << "..";
    }
    void revokingNothingSendsNothing()
    {
        QFETCH(QString, id);
        FakeHttpServer server;
        Client client(server);
        client.signIn();
        // Refused with InvalidArgument before anything is sent, as the empty request list
        // confirms.
        QCOMPARE(outcome(client.api.revokeDevice(id)), QStringLiteral("invalid"));
        QVERIFY(server.requests().isEmpty());
    }

    // Tokens never travel in clear beyond this computer.
    void plainHttpOnlyToThisComputer_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://sync.example.org" << true;
        QTest::newRow("http elsewhere") << "http://sync.example.org" << false;
        // Loopback by IPv4 address, by localhost and by IPv6 address all count as this computer.
        QTest::newRow("http loopback") << "http://127.0.0.1:1" << true;
        QTest::newRow("http localhost") << "http://localhost:1" << true;
        QTest::newRow("http ipv6 loopback") << "http://[::1]:1" << true;
        // Schemes other than http and https are refused whatever the host.
        QTest::newRow("ftp") << "ftp://sync.example.org" << false;
    }
    void plainHttpOnlyToThisComputer()
    {
        QFETCH(QString, base);
        QFETCH(bool, allowed);
        FakeHttpServer server;
        // Short limits keep the allowed rows, which really try to connect, from waiting long; only
        // whether the result is "invalid" matters.
        Client client(server, 200ms, 500ms);
        client.api.setBaseUrl(base);
        client.signIn();
        const QString result = outcome(client.api.account());
        QCOMPARE(result == QLatin1StringView("invalid"), !allowed);
    }

    void loginKeepsTheNewPairWithoutReportingIt()
    {
        FakeHttpServer server([](const HttpRequest &) {
            return json(200, R"({"data":{"tokens":{"access_token":"A9","refresh_token":"R9"},"device_id":"d"}})");
        });
        Client client(server);
        // The client starts with no pair, so the login request goes out unsigned.
        const LoginResult result = test::run(client.api.login(QStringLiteral("a@x.org"), QStringLiteral("QUs="),
                                                              Json::object(), std::nullopt, std::nullopt));
        // The answer carries no sealed vault key, so that field stays empty.
        QVERIFY(!result.vaultKeySealed);
        // The new pair is stored for later calls.
        QCOMPARE(client.api.tokens()->accessText(), QStringLiteral("A9"));
        QCOMPARE(client.api.tokens()->refreshText(), QStringLiteral("R9"));
        // The callback is not called for a pair that came from login.
        QVERIFY(client.reported.isEmpty());
    }

    void pushAnswerDefaults()
    {
        // A bare object with only revision: stale defaults to false and newer items to an empty
        // list.
        FakeHttpServer server([](const HttpRequest &) { return json(200, R"({"revision":4})"); });
        Client client(server);
        client.signIn();
        const PushResult result = test::run(client.api.push(3, {}));
        QCOMPARE(result.revision, 4);
        QVERIFY(!result.stale);
        QVERIFY(result.newerItems.isEmpty());
    }

    // ---- token renewal

    void a401RenewsOnceAndRepeats()
    {
        // Trace: account with A1 gets 401 (attempt 1), the refresh hands out A2 and R2, and
        // account repeated with A2 succeeds (attempt 2).
        TokenService service;
        FakeHttpServer server(std::ref(service));
        Client client(server);
        client.signIn();
        QCOMPARE(outcome(client.api.account()), QStringLiteral(R"(ok {"ok":true})"));
        QCOMPARE(service.refreshes, 1);
        QCOMPARE(service.attempts, 2);
        // The renewed pair is reported once, with its access text A2.
        QCOMPARE(client.reported, QList<std::optional<QString>>{QStringLiteral("A2")});
        QCOMPARE(client.api.tokens()->refreshText(), QStringLiteral("R2"));
        // The refresh itself is anonymous and carries the refresh token.
        const HttpRequest &refresh = server.requests().at(1);
        QCOMPARE(refresh.body, QByteArray(R"({"refresh_token":"R1"})"));
        QVERIFY(!refresh.headers.contains("authorization"));
    }

    void a401AfterRenewalIsTheAnswer()
    {
        // The refresh succeeds, but the handler below answers 401 to every other request, so the
        // repeat fails too.
        TokenService service;
        service.good = "never";
        FakeHttpServer server([&](const HttpRequest &request) {
            if (request.target == "/v1/auth/refresh")
                return service(request);
            ++service.attempts;
            return json(401, R"({"error":{"code":"token_expired","message":"again"}})");
        });
        Client client(server);
        client.signIn();
        // The second 401 is the caller's answer, code and message intact; no second renewal
        // follows.
        QCOMPARE(outcome(client.api.account()), QStringLiteral("api token_expired|again"));
        QCOMPARE(service.refreshes, 1);
        QCOMPARE(service.attempts, 2);
    }

    void a401WhileSignedOutIsNotRenewed()
    {
        TokenService service;
        FakeHttpServer server(std::ref(service));
        Client client(server);
        // With no pair there is no refresh token, so the 401 is returned as it came and no refresh
        // is tried.
        QCOMPARE(outcome(client.api.account()), QStringLiteral("api token_expired|"));
        QCOMPARE(service.refreshes, 0);
        QVERIFY(!server.requests().at(0).headers.contains("authorization"));
    }

    void aDeadSessionSignsOut()
    {
        TokenService service;
        // A 401 from the refresh itself means the session is over.
        service.refreshStatus = 401;
        FakeHttpServer server(std::ref(service));
        Client client(server);
        client.signIn();
        // The call fails with signed_out instead of being repeated, the pair is dropped, and the
        // callback is handed nullopt.
        QCOMPARE(outcome(client.api.account()), QStringLiteral("api signed_out|"));
        QVERIFY(!client.api.signedIn());
        QCOMPARE(client.reported, QList<std::optional<QString>>{std::nullopt});
        QCOMPARE(service.attempts, 1);
    }

    void aFailedRenewalKeepsThePair()
    {
        TokenService service;
        // A refresh failing with any status but 401, 503 here, is not treated as a dead session.
        service.refreshStatus = 503;
        FakeHttpServer server(std::ref(service));
        Client client(server);
        client.signIn();
        // The refresh's own error code surfaces, while the old pair stays and nothing is reported.
        QCOMPARE(outcome(client.api.account()), QStringLiteral("api session_revoked|"));
        QCOMPARE(client.api.tokens()->accessText(), QStringLiteral("A1"));
        QVERIFY(client.reported.isEmpty());
    }

    void refreshWithoutTokens()
    {
        FakeHttpServer server;
        Client client(server);
        // The immediately called lambda turns the Task<> of refresh into a Task<bool> so outcomeOf
        // has a value to show.
        QCOMPARE(outcomeOf<bool>(
                     [](ApiClient &api) -> QCoro::Task<bool> {
                         co_await api.refresh();
                         co_return true;
                     }(client.api),
                     [](const bool &) { return QString(); }),
                 QStringLiteral("api unauthenticated|"));
        QVERIFY(server.requests().isEmpty());
    }

    // Requests that get 401 at the same time share one renewal.
    void concurrent401sShareOneRenewal()
    {
        TokenService service;
        FakeHttpServer server(std::ref(service));
        Client client(server);
        client.signIn();
        // All three tasks are created before any is awaited, so their requests can be in flight
        // together and meet 401 together.
        const auto both = [](ApiClient &api) -> QCoro::Task<int> {
            QCoro::Task<Json> first = api.account();
            QCoro::Task<Json> second = api.devices();
            QCoro::Task<Json> third = api.account();
            co_await first;
            co_await second;
            co_await third;
            co_return 3;
        };
        // The handler is swapped after the client exists: devices signed with A2 gets its own
        // answer, everything else goes to the token service.
        server.setHandler([&](const HttpRequest &request) {
            if (request.target == "/v1/account/devices" && request.headers.value("authorization") == "Bearer A2")
                return json(200, R"({"data":{"devices":[]}})");
            return service(request);
        });
        QCOMPARE(test::run(both(client.api)), 3);
        // One refresh and one report for three requests that each got a 401 shows the renewal was
        // shared.
        QCOMPARE(service.refreshes, 1);
        QCOMPARE(client.reported.size(), 1);
    }

    // ---- answers that never come, or never end

    void transportFailures_data()
    {
        QTest::addColumn<QString>("kind");
        // silent: no answer at all; stalled: the body never completes; refused: nothing listens on
        // the port.
        QTest::newRow("no answer") << "silent";
        QTest::newRow("body never ends") << "stalled";
        QTest::newRow("connection refused") << "refused";
    }
    void transportFailures()
    {
        QFETCH(QString, kind);
        FakeHttpServer server([&](const HttpRequest &) {
            HttpResponse response = json(200, R"({"data":{"padding":")" + QByteArray(4000, 'x') + R"("}})");
            response.silent = kind == QLatin1StringView("silent");
            response.stalled = kind == QLatin1StringView("stalled");
            return response;
        });
        // The head's limit, not the total, must end a silent exchange.
        Client client(server, 300ms, kind == QLatin1StringView("stalled") ? 1s : 20s);
        if (kind == QLatin1StringView("refused")) {
            // Binding a free local port and closing it at once leaves a port with no listener, so
            // connecting to it is refused.
            QTcpServer unused;
            QVERIFY(unused.listen(QHostAddress::LocalHost, 0));
            const quint16 port = unused.serverPort();
            unused.close();
            client.api.setBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
        }
        QElapsedTimer timer;
        timer.start();
        // Every failure kind ends with code offline and an empty message.
        QCOMPARE(outcome(client.api.account()), QStringLiteral("api offline|"));
        QVERIFY2(timer.elapsed() < 3000, "the deadline holds");
    }

    void bodiesHaveALimit_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("accepted");
        // 900 << 10 is 921600 bytes (900 KiB) and passes; 1200 << 10 is 1228800 bytes, over 1 MiB;
        // 3 << 20 is 3 MiB and still accepted on the vault path.
        QTest::newRow("account, under 1 MiB") << "/account" << qint64(900 << 10) << true;
        QTest::newRow("account, over 1 MiB") << "/account" << qint64(1200 << 10) << false;
        QTest::newRow("vault, 3 MiB") << "/vault/items" << qint64(3 << 20) << true;
    }
    void bodiesHaveALimit()
    {
        QFETCH(QString, path);
        QFETCH(qint64, size);
        QFETCH(bool, accepted);
        FakeHttpServer server([&](const HttpRequest &) {
            return json(200, R"({"revision":1,"items":[],"pad":")" + QByteArray(size, 'x') + R"("})");
        });
        Client client(server);
        client.signIn();
        // _request is called directly so one handler can serve either path and the path alone
        // picks the size limit.
        const QString result = outcome(client.api._request("GET", path, std::nullopt, true));
        QCOMPARE(result.startsWith(QLatin1StringView("ok")), accepted);
        if (!accepted)
            QCOMPARE(result, QStringLiteral("malformed"));
    }

    // ---- answers that are not what the call needs

    void malformedAnswers_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QByteArray>("answer");
        // Each row's answer is wrapped in a data envelope with status 200, so only its content can
        // make the call fail.
        QTest::newRow("pull without items") << "pull" << QByteArray(R"({"revision":1})");
        QTest::newRow("pull items not a list") << "pull" << QByteArray(R"({"revision":1,"items":{}})");
        QTest::newRow("pull revision a text") << "pull" << QByteArray(R"({"revision":"1","items":[]})");
        // A revision must be a non-negative integer no larger than 2^53, the range a double holds
        // exactly; 1e17 is beyond it.
        QTest::newRow("pull revision negative") << "pull" << QByteArray(R"({"revision":-1,"items":[]})");
        QTest::newRow("pull revision over 2^53") << "pull" << QByteArray(R"({"revision":1e17,"items":[]})");
        QTest::newRow("item without id") << "pull" << QByteArray(R"({"revision":1,"items":[{"revision":1}]})");
        QTest::newRow("item with empty id")
            << "pull" << QByteArray(R"({"revision":1,"items":[{"id":"","revision":1}]})");
        // Ids with a slash or a line break are refused even though they are non-empty text.
        QTest::newRow("item id with a slash")
            << "pull" << QByteArray(R"({"revision":1,"items":[{"id":"../x","revision":1}]})");
        QTest::newRow("item id with a line break")
            << "pull" << QByteArray(R"({"revision":1,"items":[{"id":"a\nb","revision":1}]})");
        // A blob must be text or absent; a number is refused.
        QTest::newRow("item blob a number")
            << "pull" << QByteArray(R"({"revision":1,"items":[{"id":"a","revision":1,"blob":5}]})");
        QTest::newRow("push newer items not a list")
            << "push" << QByteArray(R"({"revision":1,"stale":true,"newer_items":"x"})");
        QTest::newRow("push stale a text") << "push" << QByteArray(R"({"revision":1,"stale":"yes"})");
        QTest::newRow("login without device id")
            << "login" << QByteArray(R"({"tokens":{"access_token":"a","refresh_token":"r"}})");
        // A login answer needs both tokens and a device id; without any of them the pair is not
        // taken.
        QTest::newRow("login without refresh token")
            << "login" << QByteArray(R"({"tokens":{"access_token":"a"},"device_id":"d"})");
        QTest::newRow("devices missing") << "devices" << QByteArray(R"({})");
        QTest::newRow("recover without token") << "recover" << QByteArray(R"({"vault_key_recovery":"v"})");
    }
    void malformedAnswers()
    {
        QFETCH(QString, call);
        QFETCH(QByteArray, answer);
        FakeHttpServer server([&](const HttpRequest &) { return json(200, R"({"data":)" + answer + "}"); });
        Client client(server);
        client.signIn();
        const auto asTask = [&]() -> QCoro::Task<Json> {
            if (call == QLatin1StringView("pull"))
                co_await client.api.pull(0);
            else if (call == QLatin1StringView("push"))
                co_await client.api.push(0, {});
            else if (call == QLatin1StringView("login"))
                co_await client.api.login(QStringLiteral("a@x.org"), QStringLiteral("QUs="), Json::object(),
                                          std::nullopt, std::nullopt);
            else if (call == QLatin1StringView("devices"))
                co_await client.api.devices();
            else
                co_await client.api.recoverStart(QStringLiteral("a@x.org"), QStringLiteral("QUs="), std::nullopt);
            co_return Json::object();
        };
        QCOMPARE(outcome(asTask()), QStringLiteral("malformed"));
        // After a malformed answer the pair is either gone or still A1, so a bad login answer
        // never replaces the stored tokens.
        QVERIFY(!client.api.tokens() || client.api.tokens()->accessText() == QStringLiteral("A1"));
    }

    // The service's key-derivation costs would protect the vault: only
    // sane, finite ones are taken.
    void preloginCosts_data()
    {
        QTest::addColumn<QByteArray>("kdf");
        QTest::addColumn<QString>("expected");
        QTest::newRow("default") << QByteArray(R"({"algo":"argon2id","m":65536,"t":3,"p":4})") << "ok 65536/3/4";
        // A fractional memory cost is truncated to its integer part: 65536.9 becomes 65536.
        QTest::newRow("fraction truncated")
            << QByteArray(R"({"algo":"argon2id","m":65536.9,"t":3,"p":4})") << "ok 65536/3/4";
        // By the row names m counts KiB: 4194304 is 4 GiB, above the 1 GiB ceiling, so the value
        // parses and is refused as a kdf error.
        QTest::newRow("memory over 1 GiB") << QByteArray(R"({"algo":"argon2id","m":4194304,"t":3,"p":4})") << "kdf";
        // 2^40 and 1e300 do not fit the integer field, so they count as malformed rather than
        // merely too costly.
        QTest::newRow("memory 2^40") << QByteArray(R"({"algo":"argon2id","m":1099511627776,"t":3,"p":4})")
                                     << "malformed";
        QTest::newRow("memory 1e300") << QByteArray(R"({"algo":"argon2id","m":1e300,"t":3,"p":4})") << "malformed";
        QTest::newRow("negative passes") << QByteArray(R"({"algo":"argon2id","m":65536,"t":-3,"p":4})") << "malformed";
        // Zero or 100 passes and 64 lanes parse but fall outside the accepted range, which gives
        // kdf, not malformed.
        QTest::newRow("zero passes") << QByteArray(R"({"algo":"argon2id","m":65536,"t":0,"p":4})") << "kdf";
        QTest::newRow("100 passes") << QByteArray(R"({"algo":"argon2id","m":65536,"t":100,"p":4})") << "kdf";
        QTest::newRow("64 lanes") << QByteArray(R"({"algo":"argon2id","m":65536,"t":3,"p":64})") << "kdf";
        // Only argon2id is accepted; a readable answer naming another algorithm is a kdf error.
        QTest::newRow("another algorithm") << QByteArray(R"({"algo":"scrypt","m":65536,"t":3,"p":4})") << "kdf";
        QTest::newRow("passes a text") << QByteArray(R"({"algo":"argon2id","m":65536,"t":"3","p":4})") << "malformed";
        QTest::newRow("kdf a list") << QByteArray(R"([65536,3,4])") << "malformed";
    }
    void preloginCosts()
    {
        QFETCH(QByteArray, kdf);
        QFETCH(QString, expected);
        FakeHttpServer server(
            [&](const HttpRequest &) { return json(200, R"({"data":{"kdf":)" + kdf + R"(,"kdf_salt":"c2FsdA=="}})"); });
        Client client(server);
        QCOMPARE(outcomeOf<PreloginResult>(client.api.prelogin(QStringLiteral("a@x.org")),
                                           [](const PreloginResult &r) {
                                               // The parsed costs are joined as m/t/p for
                                               // comparison.
                                               return QStringLiteral("%1/%2/%3").arg(r.kdf.m).arg(r.kdf.t).arg(r.kdf.p);
                                           }),
                 expected);
    }

    void vaultStrengthFloor_data()
    {
        QTest::addColumn<int>("m");
        QTest::addColumn<int>("t");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("default") << 65536 << 3 << true;
        // 19456 and 2 are the lowest memory and passes that requireVaultStrength takes; one KiB
        // less, or one pass less with full memory, is refused.
        QTest::newRow("floor") << 19456 << 2 << true;
        QTest::newRow("memory under") << 19455 << 2 << false;
        QTest::newRow("one pass") << 65536 << 1 << false;
    }
    void vaultStrengthFloor()
    {
        QFETCH(int, m);
        QFETCH(int, t);
        QFETCH(bool, accepted);
        const bool refused = test::thrown<KdfException>([&] {
                                 // p is 1 in every row, so only m and t decide the result.
                                 api::requireVaultStrength(KdfParams{QStringLiteral("argon2id"), m, t, 1});
                             }).has_value();
        QCOMPARE(refused, !accepted);
    }

    void errorTextsNameNoValues()
    {
        const ApiException error(QStringLiteral("invalid_request"), QStringLiteral("token abc is bad"), 400);
        // toString carries the message, while what() below carries only the code, so the token
        // text in the message stays out of what().
        QCOMPARE(error.toString(), QStringLiteral("ApiException(invalid_request, token abc is bad)"));
        QCOMPARE(QByteArray(error.what()), QByteArray("ApiException(invalid_request)"));
        // isOffline holds for the offline code and not for others.
        QVERIFY(ApiException(QStringLiteral("offline")).isOffline());
        QVERIFY(!error.isOffline());
        const auto malformed = test::thrown<MalformedResponse>(
            [] { RemoteItem::fromJson(Json::parse(R"({"id":"secret-value","revision":"x"})")); });
        QVERIFY(malformed);
        QVERIFY(!QByteArray(malformed->what()).contains("secret-value"));
    }
};

QTEST_MAIN(TestApiClient)
#include "tst_api_client.moc"

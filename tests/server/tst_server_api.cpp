// The sync service's contract over real HTTP: accounts and sessions, the
// revision contract of pulls and pushes, and what bad or oversized input
// gets.

#include "server_client.h"

#include "core/totp/totp.h"
#include "support/fake_http_server.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QTcpSocket>

#include <QTest>

using namespace tavlik;
using namespace tavlik::server;
using namespace tavlik::server::test;

namespace {

Json pushBody(qint64 base, std::initializer_list<std::pair<const char *, const char *>> items)
{
    Json list = Json::array();
    for (const auto &[id, blob] : items)
        list.push_back(Json{{"id", id}, {"blob", blob ? Json(blob) : Json(nullptr)}});
    return Json{{"base_revision", base}, {"items", list}};
}

QStringList ids(const Json &items)
{
    QStringList out;
    for (const Json &item : items)
        out << fromStd(item["id"].get<std::string>());
    return out;
}

} // namespace

class TestServerApi : public QObject {
    Q_OBJECT
private slots:
    // Unknown addresses get the default kdf and a stable salt of their own,
    // so prelogin does not tell whether an account exists.
    // Database addresses: a password never in them, and a database on
    // another computer verified unless told otherwise.
    void databaseAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("sslMode");
        QTest::newRow("sqlite file") << "sqlite:/var/lib/tavlik/db.sqlite" << true << "";
        QTest::newRow("sqlite relative") << "sqlite:db.sqlite" << false << "";
        QTest::newRow("postgresql here") << "postgresql://tavlik@127.0.0.1:5432/tavlik" << true << "";
        QTest::newRow("postgresql elsewhere") << "postgresql://tavlik@db.example.org/tavlik" << true << "verify-full";
        QTest::newRow("postgresql elsewhere, told")
            << "postgres://tavlik@db.example.org/tavlik?sslmode=require" << true << "require";
        QTest::newRow("root certificate")
            << "postgresql://tavlik@db.example.org/t?sslrootcert=/etc/ca.pem" << true << "verify-full";
        QTest::newRow("password in it") << "postgresql://tavlik:secret@db.example.org/tavlik" << false << "";
        QTest::newRow("other option") << "postgresql://tavlik@db.example.org/tavlik?host=evil" << false << "";
        QTest::newRow("unknown mode") << "postgresql://tavlik@db.example.org/tavlik?sslmode=maybe" << false << "";
        QTest::newRow("no user") << "postgresql://db.example.org/tavlik" << false << "";
        QTest::newRow("no name") << "postgresql://tavlik@db.example.org/" << false << "";
        QTest::newRow("another kind") << "mysql://tavlik@db.example.org/tavlik" << false << "";
    }

    void databaseAddresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, accepted);
        QFETCH(QString, sslMode);
        QString error;
        const std::optional<DatabaseTarget> target = DatabaseTarget::parse(url, &error);
        QCOMPARE(target.has_value(), accepted);
        QCOMPARE(error.isEmpty(), accepted);
        if (target)
            QCOMPARE(target->sslMode, sslMode);
    }

    // Only the default key file is made: a key file named in the settings
    // must exist, or instances would each make their own.
    void aNamedKeyFileMustExist()
    {
        QTemporaryDir dir;
        ServerConfig config;
        config.dataDir = dir.path();
        config.keyFile = dir.filePath(QStringLiteral("missing.key"));
        config.port = 0;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, SyncServer{config});
        QVERIFY(!QFile::exists(config.keyFile));
        config.keyFile.clear();
        SyncServer server(config);
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("server.key"))));
    }

    void preloginDoesNotTellAccountsApart()
    {
        Service s;
        const Json first =
            s.call("POST", QStringLiteral("/auth/prelogin"), Json{{"email", "nobody@example.org"}}).data();
        const Json again =
            s.call("POST", QStringLiteral("/auth/prelogin"), Json{{"email", " NOBODY@example.org"}}).data();
        const Json other = s.call("POST", QStringLiteral("/auth/prelogin"), Json{{"email", "else@example.org"}}).data();
        QCOMPARE(first["kdf"]["m"].get<int>(), 65536);
        QVERIFY(first["kdf_salt"] == again["kdf_salt"]);
        QVERIFY(first["kdf_salt"] != other["kdf_salt"]);
        s.call("POST", QStringLiteral("/auth/register"), registration());
        const Json known =
            s.call("POST", QStringLiteral("/auth/prelogin"), Json{{"email", "alice@example.org"}}).data();
        QVERIFY(known["kdf_salt"] == "c2FsdHNhbHRzYWx0c2FsdA==");
    }

    void badRequests_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::newRow("not JSON") << QByteArray("/auth/prelogin") << QByteArray("{email") << 400 << "invalid_request";
        QTest::newRow("a list") << QByteArray("/auth/prelogin") << QByteArray("[]") << 400 << "invalid_request";
        QTest::newRow("email a number") << QByteArray("/auth/prelogin") << QByteArray("{\"email\":5}") << 400
                                        << "invalid_request";
        QTest::newRow("no at sign") << QByteArray("/auth/prelogin") << QByteArray("{\"email\":\"x\"}") << 400
                                    << "invalid_request";
        QTest::newRow("SQL-looking email")
            << QByteArray("/auth/prelogin") << QByteArray("{\"email\":\"a';DROP/**/TABLE/**/accounts;--@x\"}") << 200
            << "";
        QTest::newRow("auth key not base64")
            << QByteArray("/auth/login")
            << QByteArray("{\"email\":\"a@x\",\"auth_key\":\"%%%\",\"device\":{\"name\":\"n\",\"platform\":\"p\","
                          "\"client_id\":\"c\"}}")
            << 400 << "invalid_request";
        // PostgreSQL keeps no NUL in a text: no text of the service has one.
        QTest::newRow("NUL in a text")
            << QByteArray("/auth/login")
            << QByteArray("{\"email\":\"a@x\",\"auth_key\":\"a2V5a2V5\",\"device\":{\"name\":\"n\\u0000x\","
                          "\"platform\":\"p\",\"client_id\":\"c\"}}")
            << 400 << "invalid_request";
        QTest::newRow("unknown path") << QByteArray("/auth/unknown") << QByteArray("{}") << 404 << "not_found";
        QTest::newRow("path-looking segment")
            << QByteArray("/vault/items%2F..%2Fkey") << QByteArray("{}") << 404 << "not_found";
        QTest::newRow("no token") << QByteArray("/vault/items") << QByteArray("{}") << 401 << "unauthenticated";
    }

    void badRequests()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, code);
        Service s;
        const Answer answer = s.send("POST", QString::fromLatin1(path), body);
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.code(), code);
        // The accounts table survives whatever was sent.
        QCOMPARE(s.call("POST", QStringLiteral("/auth/register"), registration()).status, 200);
    }

    // Register, then sign in with the mailed code (which also verifies the
    // address); the same device later signs in directly, a new one needs a
    // code; wrong keys and codes are refused.
    void registerAndSignIn()
    {
        Service s;
        QCOMPARE(s.call("POST", QStringLiteral("/auth/register"), registration()).status, 200);
        const Answer taken = s.call("POST", QStringLiteral("/auth/register"), registration(" ALICE@example.org"));
        QCOMPARE(taken.status, 409);
        QCOMPARE(taken.code(), QStringLiteral("email_taken"));

        Answer answer = s.call("POST", QStringLiteral("/auth/login"), loginBody());
        QCOMPARE(answer.code(), QStringLiteral("email_code_required"));
        const QString code = s.codes.value(QStringLiteral("alice@example.org"));
        QCOMPARE(code.size(), 6);
        Json withCode = loginBody();
        withCode["code"] = code == u"000000" ? "111111" : "000000";
        QCOMPARE(s.call("POST", QStringLiteral("/auth/login"), withCode).code(), QStringLiteral("invalid_code"));
        withCode["code"] = toStd(code);
        answer = s.call("POST", QStringLiteral("/auth/login"), withCode);
        QCOMPARE(answer.status, 200);
        QVERIFY(answer.data()["tokens"]["access_token"].is_string());
        QVERIFY(answer.data()["tokens"]["refresh_token"].is_string());
        const std::string deviceId = answer.data()["device_id"].get<std::string>();
        QVERIFY(QByteArray::fromStdString(deviceId).toPercentEncoding() == QByteArray::fromStdString(deviceId));
        QVERIFY(!answer.data().contains("vault_key_sealed"));
        // Single use.
        QCOMPARE(s.call("POST", QStringLiteral("/auth/login"), withCode).status, 200);
        QCOMPARE(s.call("POST", QStringLiteral("/auth/login"), loginBody()).status, 200);

        QCOMPARE(s.call("POST", QStringLiteral("/auth/login"), loginBody("client-2")).code(),
                 QStringLiteral("email_code_required"));
        QCOMPARE(s.call("POST", QStringLiteral("/auth/login"), loginBody("client-1", kOtherKey)).code(),
                 QStringLiteral("invalid_credentials"));
        Json stranger = loginBody();
        stranger["email"] = "nobody@example.org";
        const Answer unknown = s.call("POST", QStringLiteral("/auth/login"), stranger);
        QCOMPARE(unknown.code(), QStringLiteral("invalid_credentials"));
        QVERIFY(unknown.status != 401); // 401 is for tokens only
    }

    // A refresh gives a new pair; the same refresh token again within 60 s
    // gives the same pair, later it fails; logout ends the session.
    void refreshRotationAndLogout()
    {
        Service s;
        const Json tokens = signedIn(s);
        QCOMPARE(s.call("GET", QStringLiteral("/vault/items?since=0"), Json(), access(tokens)).status, 200);
        const Json refresh{{"refresh_token", tokens["refresh_token"]}};
        const Answer first = s.call("POST", QStringLiteral("/auth/refresh"), refresh);
        QCOMPARE(first.status, 200);
        const Answer second = s.call("POST", QStringLiteral("/auth/refresh"), refresh);
        QVERIFY(second.data() == first.data());
        QVERIFY(first.data()["access_token"] != tokens["access_token"]);
        QCOMPARE(s.call("GET", QStringLiteral("/vault/items?since=0"), Json(), access(tokens)).status, 401);
        const QString fresh = access(first.data());
        QCOMPARE(s.call("GET", QStringLiteral("/vault/items?since=0"), Json(), fresh).status, 200);

        s.server->service().advanceClock(std::chrono::seconds(61));
        const Answer late = s.call("POST", QStringLiteral("/auth/refresh"), refresh);
        QCOMPARE(late.status, 401);
        QCOMPARE(late.code(), QStringLiteral("session_expired"));

        QCOMPARE(s.call("POST", QStringLiteral("/auth/logout"), Json(), fresh).status, 200);
        QCOMPARE(s.call("GET", QStringLiteral("/vault/items?since=0"), Json(), fresh).code(),
                 QStringLiteral("unauthenticated"));
        const Answer revoked =
            s.call("POST", QStringLiteral("/auth/refresh"), Json{{"refresh_token", first.data()["refresh_token"]}});
        QCOMPARE(revoked.code(), QStringLiteral("session_revoked"));
    }

    // An access token expires with its lifetime.
    void accessTokenExpires()
    {
        Service s;
        const QString token = access(signedIn(s));
        s.server->service().advanceClock(std::chrono::minutes(16));
        const Answer answer = s.call("GET", QStringLiteral("/vault/items?since=0"), Json(), token);
        QCOMPARE(answer.status, 401);
    }

    // One revision per push; a push behind the head is stale and gets every
    // newer change; ahead of it is refused; deletions stay as tombstones.
    void revisionContract()
    {
        Service s;
        const QString token = access(signedIn(s));
        const auto push = [&](const Json &body) { return s.call("POST", QStringLiteral("/vault/items"), body, token); };
        QCOMPARE(push(pushBody(0, {{"a", "blob-a"}, {"b", "blob-b"}})).data()["revision"].get<int>(), 1);
        QCOMPARE(push(pushBody(1, {{"a", nullptr}})).data()["revision"].get<int>(), 2);

        const Answer stale = push(pushBody(1, {{"c", "blob-c"}}));
        QCOMPARE(stale.status, 200);
        QCOMPARE(stale.data()["stale"].get<bool>(), true);
        QCOMPARE(stale.data()["revision"].get<int>(), 2);
        QCOMPARE(ids(stale.data()["newer_items"]), QStringList{QStringLiteral("a")});
        QCOMPARE(stale.data()["newer_items"][0]["deleted"].get<bool>(), true);
        QVERIFY(stale.data()["newer_items"][0]["blob"].is_null());

        const Answer ahead = push(pushBody(9, {{"c", "blob-c"}}));
        QCOMPARE(ahead.status, 409);
        QCOMPARE(ahead.code(), QStringLiteral("revision_ahead"));

        const Json all = s.call("GET", QStringLiteral("/vault/items?since=0&limit=500"), Json(), token).data();
        QCOMPARE(all["revision"].get<int>(), 2);
        QCOMPARE(ids(all["items"]), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
        QVERIFY(!all.contains("has_more"));
        const Json none = s.call("GET", QStringLiteral("/vault/items?since=2"), Json(), token).data();
        QVERIFY(none["items"].empty());
        QCOMPARE(none["revision"].get<int>(), 2);
        // An empty push changes nothing.
        QCOMPARE(push(pushBody(2, {})).data()["revision"].get<int>(), 2);
    }

    // Pages end at a whole revision and say when more waits.
    void pagingNeverSplitsARevision()
    {
        Service s;
        const QString token = access(signedIn(s));
        const auto push = [&](const Json &body) { return s.call("POST", QStringLiteral("/vault/items"), body, token); };
        push(pushBody(0, {{"a", "1"}}));
        push(pushBody(1, {{"b", "2"}, {"c", "2"}, {"d", "2"}}));
        push(pushBody(2, {{"e", "3"}}));
        const auto pull = [&](int since, int limit) {
            return s.call("GET", QStringLiteral("/vault/items?since=%1&limit=%2").arg(since).arg(limit), Json(), token)
                .data();
        };
        Json page = pull(0, 2); // revision 2 would be cut: only revision 1
        QCOMPARE(ids(page["items"]), QStringList{QStringLiteral("a")});
        QCOMPARE(page["revision"].get<int>(), 1);
        QVERIFY(page["has_more"].get<bool>());
        page = pull(1, 2); // revision 2 alone is larger than the page: all of it
        QCOMPARE(ids(page["items"]).size(), 3);
        QCOMPARE(page["revision"].get<int>(), 2);
        QVERIFY(page["has_more"].get<bool>());
        page = pull(2, 2);
        QCOMPARE(ids(page["items"]), QStringList{QStringLiteral("e")});
        QCOMPARE(page["revision"].get<int>(), 3);
        QVERIFY(!page.contains("has_more"));
        QCOMPARE(s.call("GET", QStringLiteral("/vault/items?since=-1"), Json(), token).status, 400);
        QCOMPARE(s.call("GET", QStringLiteral("/vault/items?since=x"), Json(), token).status, 400);
    }

    // Oversized input is refused before it costs anything.
    void sizeLimits()
    {
        Service s;
        const QString token = access(signedIn(s));
        const QByteArray big(1024 * 1024 + 10, 'x');
        QCOMPARE(s.send("POST", QStringLiteral("/auth/prelogin"), "{\"email\":\"" + big + "\"}").status, 413);
        const std::string blob(1024 * 1024 + 1, 'b');
        const Answer tooBig =
            s.call("POST", QStringLiteral("/vault/items"),
                   Json{{"base_revision", 0}, {"items", Json::array({Json{{"id", "a"}, {"blob", blob}}})}}, token);
        QCOMPARE(tooBig.status, 413);
        QCOMPARE(tooBig.code(), QStringLiteral("too_large"));
        const Answer withNul = s.call(
            "POST", QStringLiteral("/vault/items"),
            Json{{"base_revision", 0}, {"items", Json::array({Json{{"id", "a"}, {"blob", std::string("a\0b", 3)}}})}},
            token);
        QCOMPARE(withNul.status, 400);
        // A vault push may be larger than other requests.
        const std::string fine(900 * 1024, 'b');
        Json items = Json::array();
        for (const char *id : {"a", "b"})
            items.push_back(Json{{"id", id}, {"blob", fine}});
        QCOMPARE(
            s.call("POST", QStringLiteral("/vault/items"), Json{{"base_revision", 0}, {"items", items}}, token).status,
            200);
    }

    // Sign-in attempts per address are limited, with the wait in Retry-After.
    void attemptsAreLimited()
    {
        Service s([](ServerConfig &config) { config.attemptsPerWindow = 3; });
        s.call("POST", QStringLiteral("/auth/register"), registration());
        for (int i = 0; i < 3; ++i)
            QCOMPARE(s.call("POST", QStringLiteral("/auth/login"), loginBody("client-1", kOtherKey)).code(),
                     QStringLiteral("invalid_credentials"));
        const Answer limited = s.call("POST", QStringLiteral("/auth/login"), loginBody());
        QCOMPARE(limited.status, 429);
        QCOMPARE(limited.code(), QStringLiteral("too_many_attempts"));
        QVERIFY(limited.retryAfter.toInt() > 0);
    }

    // A vault key sealed under a new password waits for that password: a
    // failed change leaves the old key; the change in the same session
    // applies it and signs the other devices out.
    void vaultKeyAndPasswordChange()
    {
        Service s;
        const QString token = access(signedIn(s));
        const auto put = [&](const Json &body) { return s.call("PUT", QStringLiteral("/vault/key"), body, token); };
        QCOMPARE(put(Json{{"vault_key_sealed", "sealed-1"}}).status, 200);
        QVERIFY(s.call("POST", QStringLiteral("/auth/login"), loginBody()).data()["vault_key_sealed"] == "sealed-1");
        const QString other = access(s.call("POST", QStringLiteral("/auth/login"), loginBody()).data()["tokens"]);

        QCOMPARE(put(Json{{"vault_key_sealed", "sealed-2"}}).status, 200);
        Json change{{"auth_key", kOtherKey},
                    {"new_auth_key", kOtherKey},
                    {"kdf", Json{{"algo", "argon2id"}, {"m", 65536}, {"t", 3}, {"p", 4}}},
                    {"kdf_salt", "bmV3c2FsdG5ld3NhbHQ="}};
        QCOMPARE(s.call("POST", QStringLiteral("/account/password"), change, token).code(),
                 QStringLiteral("invalid_credentials"));
        QVERIFY(s.call("POST", QStringLiteral("/auth/login"), loginBody()).data()["vault_key_sealed"] == "sealed-1");

        change["auth_key"] = kAuthKey;
        QCOMPARE(s.call("POST", QStringLiteral("/account/password"), change, token).status, 200);
        QCOMPARE(s.call("GET", QStringLiteral("/account"), Json(), other).status, 401);
        QCOMPARE(s.call("GET", QStringLiteral("/account"), Json(), token).status, 200);
        QCOMPARE(s.call("POST", QStringLiteral("/auth/login"), loginBody()).code(),
                 QStringLiteral("invalid_credentials"));
        const Json after = s.call("POST", QStringLiteral("/auth/login"), loginBody("client-1", kOtherKey)).data();
        QVERIFY(after["vault_key_sealed"] == "sealed-2");
        QVERIFY(
            s.call("POST", QStringLiteral("/auth/prelogin"), Json{{"email", "alice@example.org"}}).data()["kdf_salt"] ==
            "bmV3c2FsdG5ld3NhbHQ=");
    }

    // Devices of the account; revoking one ends its sessions; another
    // account's device is not found.
    void devicesAndRevoke()
    {
        Service s;
        const QString token = access(signedIn(s));
        s.call("POST", QStringLiteral("/auth/login"), loginBody("client-2"));
        Json second = loginBody("client-2");
        second["code"] = toStd(s.codes.value(QStringLiteral("alice@example.org")));
        const Json signedSecond = s.call("POST", QStringLiteral("/auth/login"), second).data();
        const QString secondToken = access(signedSecond["tokens"]);
        const Json list = s.call("GET", QStringLiteral("/account/devices"), Json(), token).data()["devices"];
        QCOMPARE(list.size(), size_t(2));
        for (const Json &entry : list) {
            QVERIFY(entry["current"] == (entry["client_id"] == "client-1"));
            QVERIFY(entry["platform"] == "linux" && entry["name"] == "laptop");
        }

        QCOMPARE(s.call("DELETE", QStringLiteral("/account/devices/nope"), Json(), token).code(),
                 QStringLiteral("not_found"));
        // A device of another account is not found either.
        s.call("POST", QStringLiteral("/auth/register"), registration("bob@example.org"));
        Json bob = loginBody("client-9");
        bob["email"] = "bob@example.org";
        s.call("POST", QStringLiteral("/auth/login"), bob);
        bob["code"] = toStd(s.codes.value(QStringLiteral("bob@example.org")));
        const QString bobDevice =
            fromStd(s.call("POST", QStringLiteral("/auth/login"), bob).data()["device_id"].get<std::string>());
        QVERIFY(!bobDevice.isEmpty());
        QCOMPARE(s.call("DELETE", QStringLiteral("/account/devices/") + bobDevice, Json(), token).code(),
                 QStringLiteral("not_found"));
        const QString secondId = fromStd(signedSecond["device_id"].get<std::string>());
        QCOMPARE(s.call("DELETE", QStringLiteral("/account/devices/") + secondId, Json(), token).status, 200);
        QCOMPARE(s.call("GET", QStringLiteral("/account"), Json(), secondToken).status, 401);
        QCOMPARE(s.call("GET", QStringLiteral("/account/devices"), Json(), token).data()["devices"].size(), size_t(1));
    }

    // The authenticator: set up, enabled with a code, then asked at login;
    // a code once used is refused; disabled with a code.
    void authenticator()
    {
        Service s;
        const QString token = access(signedIn(s));
        s.startOfTotpStep();
        const Json setup = s.call("POST", QStringLiteral("/account/totp/setup"), Json(), token).data();
        const QString secret = fromStd(setup["secret"].get<std::string>());
        QVERIFY(fromStd(setup["otpauth_url"].get<std::string>()).contains(secret));
        const auto codeAt = [&](int stepsAhead) {
            return _hotp(base32Decode(secret), quint64(s.server->service().now() / 30 + stepsAhead));
        };
        QCOMPARE(s.call("POST", QStringLiteral("/account/totp/enable"), Json{{"code", "000000"}}, token).code(),
                 QStringLiteral("invalid_code"));
        QCOMPARE(
            s.call("POST", QStringLiteral("/account/totp/enable"), Json{{"code", toStd(codeAt(-1))}}, token).status,
            200);
        QVERIFY(s.call("GET", QStringLiteral("/account"), Json(), token).data()["totp_enabled"] == true);
        QCOMPARE(s.call("POST", QStringLiteral("/auth/login"), loginBody()).code(), QStringLiteral("totp_required"));
        Json withTotp = loginBody();
        withTotp["totp"] = toStd(codeAt(0));
        QCOMPARE(s.call("POST", QStringLiteral("/auth/login"), withTotp).status, 200);
        QCOMPARE(s.call("POST", QStringLiteral("/auth/login"), withTotp).code(), QStringLiteral("invalid_code"));
        // A new device answers both challenges in the order asked: the
        // e-mail code it sent while the authenticator was still asked for
        // stays good for the attempt that brings both.
        Json newDevice = loginBody("client-2");
        QCOMPARE(s.call("POST", QStringLiteral("/auth/login"), newDevice).code(),
                 QStringLiteral("email_code_required"));
        newDevice["code"] = toStd(s.codes.value(QStringLiteral("alice@example.org")));
        QCOMPARE(s.call("POST", QStringLiteral("/auth/login"), newDevice).code(), QStringLiteral("totp_required"));
        s.server->service().advanceClock(std::chrono::seconds(60)); // two steps on: codes not used yet
        newDevice["totp"] = toStd(codeAt(0));
        QCOMPARE(s.call("POST", QStringLiteral("/auth/login"), newDevice).status, 200);
        QCOMPARE(
            s.call("POST", QStringLiteral("/account/totp/disable"), Json{{"code", toStd(codeAt(1))}}, token).status,
            200);
        QCOMPARE(s.call("POST", QStringLiteral("/auth/login"), loginBody()).status, 200);
    }

    // Recovery with the kit's authentication: the recovery copy of the vault
    // key and a single-use token; completing replaces the password and the
    // sealed key and signs every other device out.
    void recovery()
    {
        Service s;
        const QString token = access(signedIn(s));
        s.call("PUT", QStringLiteral("/vault/key"),
               Json{{"vault_key_sealed", "sealed-1"},
                    {"vault_key_recovery", "recovery-copy"},
                    {"recovery_auth", kOtherKey}},
               token);
        Json start{{"email", "Alice@example.org"}, {"recovery_auth", kAuthKey}};
        QCOMPARE(s.call("POST", QStringLiteral("/auth/recover"), start).code(), QStringLiteral("invalid_credentials"));
        start["recovery_auth"] = kOtherKey;
        const Json started = s.call("POST", QStringLiteral("/auth/recover"), start).data();
        QVERIFY(started["vault_key_recovery"] == "recovery-copy");
        Json complete{{"email", "alice@example.org"},
                      {"recovery_token", started["recovery_token"]},
                      {"auth_key", kOtherKey},
                      {"kdf", Json{{"algo", "argon2id"}, {"m", 65536}, {"t", 3}, {"p", 4}}},
                      {"kdf_salt", "bmV3c2FsdG5ld3NhbHQ="},
                      {"vault_key_sealed", "sealed-new"},
                      {"device", device("client-3")}};
        const Answer done = s.call("POST", QStringLiteral("/auth/recover/complete"), complete);
        QCOMPARE(done.status, 200);
        QVERIFY(done.data()["vault_key_sealed"] == "sealed-new");
        QVERIFY(done.data()["tokens"]["access_token"].is_string());
        QCOMPARE(s.call("GET", QStringLiteral("/account"), Json(), token).status, 401);
        QCOMPARE(s.call("POST", QStringLiteral("/auth/recover/complete"), complete).code(),
                 QStringLiteral("invalid_credentials"));
        QCOMPARE(s.call("POST", QStringLiteral("/auth/login"), loginBody("client-3", kOtherKey)).status, 200);
        // The recovery copy is kept for the next time.
        QVERIFY(s.call("POST", QStringLiteral("/auth/recover"), start).data()["vault_key_recovery"] == "recovery-copy");
    }

    // The range proxy asks the upstream with "Add-Padding", keeps the answer
    // for a while, pads it, and refuses anything but 5 hex characters.
    void breachRangeFromUpstream()
    {
        int asked = 0;
        tavlik::test::FakeHttpServer upstream([&asked](const tavlik::test::HttpRequest &request) {
            ++asked;
            tavlik::test::HttpResponse response;
            response.body =
                request.headers.value("add-padding") == "true" && request.target == "/range/ABCDE"
                    ? QByteArray("0018A45C4D1DEF81644B54AB7F969B88D65:3\r\n00D4F6E8FA6EECAD2A3AA415EEC418D38EC:0\r\n")
                    : QByteArray();
            return response;
        });
        Service s([&upstream](ServerConfig &config) {
            config.breachUpstream = upstream.url(QStringLiteral("/range")).toString();
        });
        const Answer answer = s.call("GET", QStringLiteral("/breach/range/abcde"));
        QCOMPARE(answer.status, 200);
        const Json suffixes = answer.data()["suffixes"];
        QVERIFY(suffixes["0018A45C4D1DEF81644B54AB7F969B88D65"] == 3);
        QVERIFY(suffixes["00D4F6E8FA6EECAD2A3AA415EEC418D38EC"] == 0);
        QVERIFY(suffixes.size() >= size_t(BreachRanges::kPaddedSize));
        QCOMPARE(s.call("GET", QStringLiteral("/breach/range/ABCDE")).status, 200);
        QCOMPARE(asked, 1); // kept
        for (const char *bad : {"ABCD", "ABCDEF", "ABCDG", "..%2F"})
            QCOMPARE(s.call("GET", QStringLiteral("/breach/range/") + QLatin1StringView(bad)).status, 400);
        QCOMPARE(asked, 1);
    }

    // Without an upstream, from a sorted "HASH:COUNT" file.
    void breachRangeFromFile()
    {
        QTemporaryDir dir;
        const QByteArray password = QCryptographicHash::hash("password", QCryptographicHash::Sha1).toHex().toUpper();
        QStringList lines;
        for (const char *other :
             {"00000AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "5BAA5BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB",
              "FFFFFCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC"})
            lines << QLatin1StringView(other) + QStringLiteral(":7");
        lines << QString::fromLatin1(password) + QStringLiteral(":9545824");
        lines.sort();
        QFile file(dir.filePath(QStringLiteral("hashes.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(lines.join(u'\n').toLatin1() + '\n');
        file.close();
        Service s([&file](ServerConfig &config) { config.breachFile = file.fileName(); });
        const Json suffixes = s.call("GET", QStringLiteral("/breach/range/5baa6")).data()["suffixes"];
        QVERIFY(suffixes[password.mid(5).toStdString()] == 9545824);
        QVERIFY(!suffixes.contains("BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB"));
        QCOMPARE(suffixes.size(), size_t(BreachRanges::kPaddedSize));
        const Json first = s.call("GET", QStringLiteral("/breach/range/00000")).data()["suffixes"];
        QVERIFY(first["AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"] == 7);
        const Json last = s.call("GET", QStringLiteral("/breach/range/FFFFF")).data()["suffixes"];
        QVERIFY(last["CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC"] == 7);
    }

    // A client that stops sending is cut off after the idle time; a head
    // without its end past 16 KiB is refused at once.
    void slowAndEndlessRequests()
    {
        Service s([](ServerConfig &config) { config.idleTimeout = std::chrono::seconds(1); });
        QTcpSocket slow;
        slow.connectToHost(QHostAddress::LocalHost, s.server->port());
        QVERIFY(slow.waitForConnected(5000));
        slow.write("POST /v1/vault/items HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"base");
        QVERIFY(slow.waitForBytesWritten(5000));
        QElapsedTimer waited;
        waited.start();
        QTRY_COMPARE_WITH_TIMEOUT(slow.state(), QAbstractSocket::UnconnectedState, 5000);
        QVERIFY(waited.elapsed() >= 900);

        QTcpSocket endless;
        endless.connectToHost(QHostAddress::LocalHost, s.server->port());
        QVERIFY(endless.waitForConnected(5000));
        endless.write("GET /v1/account HTTP/1.1\r\nX-Filler: " + QByteArray(20 * 1024, 'a'));
        QTRY_VERIFY_WITH_TIMEOUT(endless.bytesAvailable() > 0 || endless.state() == QAbstractSocket::UnconnectedState,
                                 5000);
        QVERIFY(endless.readAll().startsWith("HTTP/1.1 431"));
    }

    // A head split over several packets, or with bare line feeds, is still
    // read whole: its length is refused before the body comes.
    void splitHeadsAreStillBounded()
    {
        Service s;
        for (const QByteArray &ending : {QByteArray("\r\n"), QByteArray("\n")}) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, s.server->port());
            QVERIFY(socket.waitForConnected(5000));
            socket.write("POST /v1/auth/prelogin HTTP/1.1" + ending + "Host: x" + ending);
            QVERIFY(socket.waitForBytesWritten(5000));
            QTest::qWait(50);
            socket.write("Content-Length: 4000000000" + ending);
            QVERIFY(socket.waitForBytesWritten(5000));
            QTest::qWait(50);
            socket.write(ending + QByteArray(64 * 1024, 'x'));
            QTRY_VERIFY_WITH_TIMEOUT(socket.bytesAvailable() > 0, 5000);
            QVERIFY(socket.readAll().startsWith("HTTP/1.1 413"));
        }
    }

    // A client that goes away while its sign-in is being checked leaves the
    // service working.
    // Clients that go before their answer: the answer of a sign-in that
    // hashes for a while comes after the connection is gone, and the
    // service goes on.
    void clientGoneMidRequest()
    {
        Service s([](ServerConfig &config) { config.hashCost = HashCost{1, 32 * 1024, 1}; });
        s.call("POST", QStringLiteral("/auth/register"), registration());
        for (int i = 0; i < 5; ++i) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, s.server->port());
            QVERIFY(socket.waitForConnected(5000));
            const std::string body = dumpJson(loginBody());
            socket.write(
                "POST /v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
                QByteArray::number(qsizetype(body.size())) + "\r\n\r\n" + QByteArray::fromStdString(body));
            QVERIFY(socket.waitForBytesWritten(5000));
            socket.abort();
        }
        QTest::qWait(300);
        QCOMPARE(s.call("POST", QStringLiteral("/auth/prelogin"), Json{{"email", "alice@example.org"}}).status, 200);
    }

    // An address registered and never verified is free again after a day.
    void unverifiedAccountsExpire()
    {
        Service s;
        QCOMPARE(s.call("POST", QStringLiteral("/auth/register"), registration()).status, 200);
        QCOMPARE(s.call("POST", QStringLiteral("/auth/register"), registration()).code(),
                 QStringLiteral("email_taken"));
        s.server->service().advanceClock(std::chrono::hours(25));
        QCOMPARE(s.call("POST", QStringLiteral("/auth/register"), registration()).status, 200);
    }

    // verify-email confirms the address with the mailed code; then the
    // registering device signs in without a challenge.
    void verifyEmail()
    {
        Service s;
        s.call("POST", QStringLiteral("/auth/register"), registration());
        const QString code = s.codes.value(QStringLiteral("alice@example.org"));
        const Json wrong{{"email", "alice@example.org"}, {"code", code == u"000000" ? "111111" : "000000"}};
        QCOMPARE(s.call("POST", QStringLiteral("/auth/verify-email"), wrong).code(), QStringLiteral("invalid_code"));
        QCOMPARE(s.call("POST", QStringLiteral("/auth/verify-email"),
                        Json{{"email", " ALICE@example.org"}, {"code", toStd(code)}})
                     .status,
                 200);
        QCOMPARE(s.call("POST", QStringLiteral("/auth/login"), loginBody()).status, 200);
        QCOMPARE(s.call("POST", QStringLiteral("/auth/verify-email"),
                        Json{{"email", "nobody@example.org"}, {"code", "123456"}})
                     .code(),
                 QStringLiteral("invalid_code"));
    }

    // X-Forwarded-For counts only from a proxy named in the configuration:
    // from anyone else, every request counts against the connection's own
    // address.
    void forwardedAddresses_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::newRow("untrusted peer: the header is ignored") << false;
        QTest::newRow("trusted proxy: each forwarded address counts alone") << true;
    }

    void forwardedAddresses()
    {
        QFETCH(bool, trusted);
        Service s([trusted](ServerConfig &config) {
            config.attemptsPerWindow = 2;
            if (trusted)
                config.trustedProxies = {QHostAddress::LocalHost};
        });
        // Registrations count per client address.
        int refused = 0;
        for (int i = 0; i < 4; ++i) {
            QNetworkRequest request(s.url(QStringLiteral("/auth/register")));
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
            request.setRawHeader("X-Forwarded-For", "203.0.113." + QByteArray::number(i + 1));
            const std::string body = dumpJson(registration(qPrintable(QStringLiteral("user%1@example.org").arg(i))));
            QNetworkReply *reply = s.http.post(request, QByteArray::fromStdString(body));
            QTRY_VERIFY(reply->isFinished());
            refused += reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 429;
            reply->deleteLater();
        }
        QCOMPARE(refused, trusted ? 0 : 2);
    }
};

QTEST_GUILESS_MAIN(TestServerApi)
#include "tst_server_api.moc"

#pragma once

// A sync service in this process on a free port of 127.0.0.1, with a
// temporary data directory and the development configuration, and a plain
// HTTP client that speaks to it.

#include "core/crypto/bytes.h"
#include "core/json.h"
#include "scratch_database.h"
#include "sync_server.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimer>

namespace tavlik::server::test {

struct Answer {
    int status = 0;
    Json body;
    QByteArray retryAfter;
    Json data() const { return body.contains("data") ? body["data"] : Json(); }
    QString code() const
    {
        return body.contains("error") ? fromStd(body["error"]["code"].get<std::string>()) : QString();
    }
};

struct Service {
    QTemporaryDir dir;
    ScratchDatabase database;
    std::unique_ptr<SyncServer> server;
    QNetworkAccessManager http;
    QHash<QString, QString> codes;  // the last e-mail code per address
    QList<QSslCertificate> trusted; // for a service that serves HTTPS

    // `postgresql`: on a database of the throw-away PostgreSQL cluster when
    // the test runs beside one (else SQLite in the data directory).
    explicit Service(std::function<void(ServerConfig &)> adjust = {}, bool postgresql = postgresqlAvailable())
        : database(postgresql)
    {
        ServerConfig config;
        config.dataDir = dir.path();
        config.port = 0;
        config.development = true;
        config.hashCost = HashCost{1, 64, 1};
        config.database = database.url();
        config.databasePassword = ScratchDatabase::password();
        if (adjust)
            adjust(config);
        server = std::make_unique<SyncServer>(config);
        if (!server->mailsCodes())
            // Codes are made on the service's workers; the test reads them on
            // its own thread, where they land before the answer that sent them.
            server->service().setCodeSink([this](const QString &email, const QString &code) {
                QMetaObject::invokeMethod(
                    &http, [this, email, code] { codes[email] = code; }, Qt::QueuedConnection);
            });
        QString error;
        if (!server->listen(&error))
            qFatal("the service did not start: %s", qPrintable(error));
    }

    // The service ends first: its workers may still hand codes to `http`.
    ~Service() { server.reset(); }
    Service(const Service &) = delete;
    Service &operator=(const Service &) = delete;

    // Moves the service's clock to the start of a 30-second step: the
    // authenticator codes a test computes then keep their step (and the
    // steps around it their window) for the next 25 s, whatever the time.
    void startOfTotpStep() { server->service().advanceClock(std::chrono::seconds(30 - server->service().now() % 30)); }

    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2/v1%3")
                        .arg(server->servesTls() ? QStringLiteral("https") : QStringLiteral("http"))
                        .arg(server->port())
                        .arg(path));
    }

    Answer send(const QByteArray &method, const QString &path, const QByteArray &body, const QString &token = {})
    {
        QNetworkRequest request(url(path));
        if (!trusted.isEmpty()) {
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.setCaCertificates(trusted);
            request.setSslConfiguration(tls);
        }
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
        QNetworkReply *reply = http.sendCustomRequest(request, method, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        Answer answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.retryAfter = reply->rawHeader("Retry-After");
        const QByteArray text = reply->readAll();
        answer.body = text.isEmpty() ? Json::object() : parseJson(text).value_or(Json());
        reply->deleteLater();
        return answer;
    }

    Answer call(const QByteArray &method, const QString &path, const Json &body = Json(), const QString &token = {})
    {
        const std::string text = body.is_null() ? std::string() : dumpJson(body);
        return send(method, path, QByteArray(text.data(), qsizetype(text.size())), token);
    }
};

// A key file for services that share one (made by hand, as an operator
// does: a named key file is never made by the service); returns its path.
inline QString makeKeyFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(randomBytes(32)) != 32)
        qFatal("cannot write the key file");
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

// Requests of a test account.
inline Json device(const char *clientId = "client-1")
{
    return Json{{"name", "laptop"}, {"platform", "linux"}, {"client_id", clientId}};
}

inline const char *kAuthKey = "YXV0aC1rZXktYnl0ZXMtMzItbG9uZy0uLi4uLi4uLi4="; // base64 of 32 bytes
inline const char *kOtherKey = "b3RoZXIta2V5LWJ5dGVzLTMyLWxvbmctLi4uLi4uLi4=";

inline Json registration(const char *email = "Alice@Example.org ")
{
    return Json{{"email", email},
                {"auth_key", kAuthKey},
                {"kdf", Json{{"algo", "argon2id"}, {"m", 65536}, {"t", 3}, {"p", 4}}},
                {"kdf_salt", "c2FsdHNhbHRzYWx0c2FsdA=="},
                {"device", device()}};
}

inline Json loginBody(const char *clientId = "client-1", const char *key = kAuthKey)
{
    return Json{{"email", "alice@example.org"}, {"auth_key", key}, {"device", device(clientId)}};
}

// A registered, verified account signed in from "client-1": its tokens.
inline Json signedIn(Service &s)
{
    s.call("POST", QStringLiteral("/auth/register"), registration());
    Json body = loginBody();
    body["code"] = toStd(s.codes.value(QStringLiteral("alice@example.org")));
    return s.call("POST", QStringLiteral("/auth/login"), body).data()["tokens"];
}

inline QString access(const Json &tokens) { return fromStd(tokens["access_token"].get<std::string>()); }

} // namespace tavlik::server::test

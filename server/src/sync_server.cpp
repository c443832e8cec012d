/*
 * Builds the running service. The constructor creates the data directory, opens and migrates the
 * database, and loads or creates the server key. It connects the SMTP mailer as the service's code
 * sink when one is configured, sizes three thread pools, and sets up a bounded listening socket
 * with optional TLS. Each request under /v1 is copied into an ApiRequest and run through
 * SyncService::handle on one of the pools. The reply is written back on the server's thread
 * through a QFutureWatcher. The HTTP server is bound only after listen succeeds, and the
 * destructor drains every pool before destroying the mailer, the service and the database, in that
 * order.
 */
#include "sync_server.h"

#include "core/crypto/bytes.h"
#include "core/private_file.h"

#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QtConcurrent>

namespace tavlik::server {

namespace {

// The certificate chain and key of HTTPS (PEM; an RSA or EC key without a
// passphrase). Throws when either cannot be read.
QSslConfiguration loadTls(const QString &certificateFile, const QString &keyFile)
{
    // fromPath may return several certificates, and the whole chain from the file is served; an
    // empty list means the file held no PEM certificate.
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certificateFile, QSsl::Pem);
    if (chain.isEmpty())
        throw std::runtime_error("tls_certificate: no PEM certificate in " + certificateFile.toStdString());
    QFile file(keyFile);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("tls_key: cannot read " + keyFile.toStdString());
    // Only the first megabyte of the key file is read and parsed.
    QByteArray pem = file.read(1024 * 1024);
    // QSslKey needs the key type up front, so RSA is tried first and EC second.
    QSslKey key(pem, QSsl::Rsa, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(pem, QSsl::Ec, QSsl::Pem);
    // The raw PEM holds the private key, so the buffer is wiped once the QSslKey exists and before
    // the possible throw below.
    zeroBytes(&pem);
    if (key.isNull())
        throw std::runtime_error("tls_key: no usable PEM key (RSA or EC, without a passphrase) in " +
                                 keyFile.toStdString());
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // clients bring no certificate
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    return configuration;
}

} // namespace

SyncServer::SyncServer(ServerConfig config, QObject *parent) : QObject(parent), config_(std::move(config))
{
    // The directory must exist before databaseTarget and keyFilePath are used, since both default
    // to files inside it.
    makePrivateDirectories(config_.dataDir);
    database_ = std::make_unique<Database>(databaseTarget(config_));
    // The schema is migrated before SyncService is built, so the service starts on an up-to-date
    // schema.
    database_->migrate();
    service_ = std::make_unique<SyncService>(config_, *database_,
                                             ServerKey::loadOrCreate(keyFilePath(config_), config_.keyFile.isEmpty()));
    if (!config_.smtp.url.isEmpty()) {
        mailer_ = std::make_unique<SmtpMailer>(config_.smtp);
        // The sink holds a raw pointer to the mailer. It stays usable because the destructor
        // drains all worker pools before mailer_ is reset.
        service_->setCodeSink(
            [mailer = mailer_.get()](const QString &email, const QString &code) { mailer->sendCode(email, code); });
    }
    // Workers keep their threads (and so their database connections).
    workers_.setMaxThreadCount(4);
    workers_.setExpiryTimeout(-1);
    // General requests get four threads; sign-in and breach requests get two each.
    authWorkers_.setMaxThreadCount(2);
    authWorkers_.setExpiryTimeout(-1);
    breachWorkers_.setMaxThreadCount(2);
    breachWorkers_.setExpiryTimeout(-1);

    // The size callback captures its own copy of the configuration rather than this object.
    const ServerConfig limits = config_;
    socket_ = new BoundedTcpServer(
        [limits](const QByteArray &path) {
            // The path here still carries "/v1". With the defaults, a body sent to /v1/vault/items
            // may reach 64 MiB and any other path 1 MiB.
            return path.startsWith("/v1/vault/items") ? limits.maxVaultBody : limits.maxOtherBody;
        },
        config_.idleTimeout, BoundedTcpServer::Limits{1024, 64, config_.maxVaultBody}, this);
    // TLS is chosen by the certificate alone. When the key file is empty or unusable, loadTls
    // throws and construction fails.
    if (servesTls())
        socket_->setTls(loadTls(config_.tlsCertificate, config_.tlsKey));

    // Everything under /v1 goes to the contract, on a worker.
    http_.route(QStringLiteral("/v1/<arg>"),
                [this](const QUrl &, const QHttpServerRequest &request, QHttpServerResponder &&responder) {
                    ApiRequest call;
                    switch (request.method()) {
                    case QHttpServerRequest::Method::Get: call.method = "GET"; break;
                    case QHttpServerRequest::Method::Post: call.method = "POST"; break;
                    case QHttpServerRequest::Method::Put: call.method = "PUT"; break;
                    case QHttpServerRequest::Method::Delete: call.method = "DELETE"; break;
                    // "OTHER" matches no endpoint in SyncService::route, so such requests end in
                    // 404, or in 401 on the authenticated paths.
                    default: call.method = "OTHER"; break;
                    }
                    // mid(3) drops the three characters of "/v1". Example: "/v1/auth/login"
                    // becomes "/auth/login".
                    call.path = request.url().path().mid(3); // after "/v1"
                    call.query = request.query();
                    call.authorization = request.value("authorization");
                    call.forwardedFor = request.value("x-forwarded-for");
                    // Everything the worker needs is copied into the ApiRequest now, because the
                    // QHttpServerRequest can be deleted with its socket before the worker runs.
                    call.body = request.body();
                    call.peer = request.remoteAddress();
                    SyncService *service = service_.get();
                    // Sign-ins hash slowly and breach ranges may wait for the upstream:
                    // each has workers of its own, so neither holds up pulls and pushes.
                    QThreadPool *pool = call.path.startsWith(QLatin1StringView("/auth/"))     ? &authWorkers_
                                        : call.path.startsWith(QLatin1StringView("/breach/")) ? &breachWorkers_
                                                                                              : &workers_;
                    // The answer is written on this thread once the worker is done, and
                    // only while the connection is still there: Qt's HTTP server deletes
                    // a socket as soon as its client goes, request and all.
                    const QPointer<QTcpSocket> socket = responder.socket();
                    // The responder is moved into a shared_ptr so the finished lambda can hold it
                    // and write it later.
                    auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
                    // There is one watcher per pending request. It is parented to the server and
                    // deletes itself later from its own finished slot.
                    auto *watcher = new QFutureWatcher<ApiReply>(this);
                    connect(watcher, &QFutureWatcherBase::finished, this, [watcher, held, socket] {
                        watcher->deleteLater();
                        // When the client has gone, the reply is discarded and the responder is
                        // released with the lambda.
                        if (!socket)
                            return;
                        const ApiReply reply = watcher->result();
                        QHttpServerResponse response(QByteArrayLiteral("application/json"), reply.bodyBytes(),
                                                     QHttpServerResponse::StatusCode(reply.status));
                        for (const auto &[name, value] : reply.headers)
                            response.addHeader(name, value);
                        // write consumes the responder. It runs on the server's thread; the worker
                        // only computed the ApiReply.
                        response.write(std::move(*held));
                    });
                    // The service pointer and the request are captured by value. The service
                    // outlives the job because the destructor waits for every pool.
                    watcher->setFuture(QtConcurrent::run(pool, [service, call] { return service->handle(call); }));
                });
}

SyncServer::~SyncServer()
{
    // All three pools are drained first, so no worker is still inside the service, database or
    // mailer when they are destroyed below.
    workers_.waitForDone();
    authWorkers_.waitForDone();
    breachWorkers_.waitForDone();
    // The objects are torn down in reverse order of construction: mailer, then service, then
    // database.
    mailer_.reset();
    service_.reset();
    database_.reset();
}

bool SyncServer::listen(QString *error)
{
    // On failure nothing is bound. error may be null when the caller does not want the reason.
    if (!socket_->listen(config_.address, config_.port)) {
        if (error)
            *error = socket_->errorString();
        return false;
    }
    // Qt's HTTP server is handed the socket only once it is listening.
    http_.bind(socket_);
    return true;
}

// serverPort is the port actually bound, which differs from config_.port when that is 0 and the
// system picks one.
quint16 SyncServer::port() const { return socket_->serverPort(); }

void SyncServer::flushMail()
{
    // Without SMTP, codes are printed to stderr at once, so there is nothing to wait for.
    if (mailer_)
        mailer_->waitForDone();
}

} // namespace tavlik::server

#include "sync_server.h"

#include "core/private_file.h"

#include <QDir>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QtConcurrent>

namespace tavlik::server {

SyncServer::SyncServer(ServerConfig config, QObject *parent) : QObject(parent), config_(std::move(config))
{
    makePrivateDirectories(config_.dataDir);
    database_ = std::make_unique<Database>(QDir(config_.dataDir).filePath(QStringLiteral("tavlik.sqlite")));
    database_->migrate();
    service_ = std::make_unique<SyncService>(config_, *database_, ServerKey::loadOrCreate(config_.dataDir));
    // Workers keep their threads (and so their database connections).
    workers_.setMaxThreadCount(4);
    workers_.setExpiryTimeout(-1);
    authWorkers_.setMaxThreadCount(2);
    authWorkers_.setExpiryTimeout(-1);
    breachWorkers_.setMaxThreadCount(2);
    breachWorkers_.setExpiryTimeout(-1);

    const ServerConfig limits = config_;
    socket_ = new BoundedTcpServer(
        [limits](const QByteArray &path) {
            return path.startsWith("/v1/vault/items") ? limits.maxVaultBody : limits.maxOtherBody;
        },
        config_.idleTimeout, BoundedTcpServer::Limits{1024, 64, config_.maxVaultBody}, this);

    // Everything under /v1 goes to the contract, on a worker.
    http_.route(QStringLiteral("/v1/<arg>"), [this](const QUrl &, const QHttpServerRequest &request) {
        ApiRequest call;
        switch (request.method()) {
        case QHttpServerRequest::Method::Get: call.method = "GET"; break;
        case QHttpServerRequest::Method::Post: call.method = "POST"; break;
        case QHttpServerRequest::Method::Put: call.method = "PUT"; break;
        case QHttpServerRequest::Method::Delete: call.method = "DELETE"; break;
        default: call.method = "OTHER"; break;
        }
        call.path = request.url().path().mid(3); // after "/v1"
        call.query = request.query();
        call.authorization = request.value("authorization");
        call.forwardedFor = request.value("x-forwarded-for");
        call.body = request.body();
        call.peer = request.remoteAddress();
        SyncService *service = service_.get();
        // Sign-ins hash slowly and breach ranges may wait for the upstream:
        // each has workers of its own, so neither holds up pulls and pushes.
        QThreadPool *pool = call.path.startsWith(QLatin1StringView("/auth/"))     ? &authWorkers_
                            : call.path.startsWith(QLatin1StringView("/breach/")) ? &breachWorkers_
                                                                                  : &workers_;
        return QtConcurrent::run(pool, [service, call] {
            const ApiReply reply = service->handle(call);
            QHttpServerResponse response(QByteArrayLiteral("application/json"), reply.bodyBytes(),
                                         QHttpServerResponse::StatusCode(reply.status));
            for (const auto &[name, value] : reply.headers)
                response.addHeader(name, value);
            return response;
        });
    });
}

SyncServer::~SyncServer()
{
    workers_.waitForDone();
    authWorkers_.waitForDone();
    breachWorkers_.waitForDone();
    service_.reset();
    database_.reset();
}

bool SyncServer::listen(QString *error)
{
    if (!socket_->listen(config_.address, config_.port)) {
        if (error)
            *error = socket_->errorString();
        return false;
    }
    http_.bind(socket_);
    return true;
}

quint16 SyncServer::port() const { return socket_->serverPort(); }

} // namespace tavlik::server

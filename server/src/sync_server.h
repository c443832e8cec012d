#pragma once

// The running service: the HTTP server on a bounded listening socket, the
// workers that run requests, the storage and the contract.

#include "bounded_tcp_server.h"
#include "database.h"
#include "mailer.h"
#include "server_config.h"
#include "sync_service.h"

#include <QHttpServer>
#include <QThreadPool>

#include <memory>

namespace tavlik::server {

class SyncServer : public QObject {
    Q_OBJECT
public:
    // Opens (and brings up to date) the storage in the data directory.
    explicit SyncServer(ServerConfig config, QObject *parent = nullptr);
    ~SyncServer() override;

    // Listens where the configuration says; false (with a reason) when not.
    bool listen(QString *error);
    quint16 port() const;
    SyncService &service() { return *service_; }
    Database &database() { return *database_; }
    bool servesTls() const { return !config_.tlsCertificate.isEmpty(); }
    bool mailsCodes() const { return mailer_ != nullptr; }
    // Waits for the e-mail messages still queued.
    void flushMail();

private:
    ServerConfig config_;
    std::unique_ptr<Database> database_;
    std::unique_ptr<SyncService> service_;
    std::unique_ptr<SmtpMailer> mailer_;
    QThreadPool workers_;
    QThreadPool authWorkers_;
    QThreadPool breachWorkers_;
    QHttpServer http_;
    BoundedTcpServer *socket_ = nullptr;
};

} // namespace tavlik::server

// tavlik-server: the account and sync service.

#include "server_config.h"
#include "sync_server.h"

#include "core/private_file.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    tavlik::restrictNewFiles();
    auto loaded = tavlik::server::loadServerConfig(app.arguments().mid(1));
    if (auto *problem = std::get_if<tavlik::server::ConfigError>(&loaded)) {
        if (problem->helpRequested) {
            if (std::fputs(qPrintable(problem->message), stdout) < 0 || std::fflush(stdout) != 0)
                return 1;
            return 0;
        }
        std::fprintf(stderr, "tavlik-server: %s\n", qPrintable(problem->message));
        return 2;
    }
    const auto &config = std::get<tavlik::server::ServerConfig>(loaded);
    try {
        tavlik::server::SyncServer server(config);
        QString error;
        if (!server.listen(&error)) {
            std::fprintf(stderr, "tavlik-server: cannot listen on %s:%u: %s\n", qPrintable(config.address.toString()),
                         unsigned(config.port), qPrintable(error));
            return 1;
        }
        std::fprintf(stderr, "tavlik-server: listening on %s:%u, data in %s\n", qPrintable(config.address.toString()),
                     unsigned(server.port()), qPrintable(config.dataDir));
        std::fprintf(stderr, "tavlik-server: no mail server configured: e-mail codes are written to this log\n");
        if (config.development)
            std::fprintf(stderr, "tavlik-server: DEVELOPMENT configuration (cheap hashing): never for real accounts\n");
        return app.exec();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "tavlik-server: %s\n", error.what());
        return 1;
    }
}

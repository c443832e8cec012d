// tavlik-server: the account and sync service, and its backup and restore.

#include "backup.h"
#include "server_config.h"
#include "sync_server.h"

#include "core/private_file.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

namespace {

using namespace tavlik::server;

// "backup FILE" or "restore FILE [--force]" before the options.
struct Command {
    // serve is the default when the first argument is not "backup" or "restore".
    enum class Kind { serve, backup, restore };
    Kind kind = Kind::serve;
    QString file;
    bool force = false;
};

int backupOrRestore(const Command &command, const ServerConfig &config)
{
    // Backup and restore find the database the same way serving does, so they act on the data the
    // service uses.
    const DatabaseTarget target = databaseTarget(config);
    if (command.kind == Command::Kind::backup) {
        // A backup reads the database the service uses as it is: it never
        // makes one (a mistyped data directory is an error, not an empty
        // backup) nor brings its schema up to date under a running service.
        if (target.kind == DatabaseTarget::Kind::sqlite && !QFileInfo::exists(target.file))
            throw std::runtime_error("no database at " + target.file.toStdString());
        Database database(target);
        database.requireCurrentSchema();
        // The count of rows that writeBackup returns, reported below.
        const qint64 rows = writeBackup(database, command.file);
        std::fprintf(stderr, "tavlik-server: %lld rows of %s written to %s\n", rows,
                     qPrintable(database.target().describe()), qPrintable(command.file));
    } else {
        // Unlike backup, restore may start from nothing: it makes the data directory and brings
        // the schema up to date before filling it.
        tavlik::makePrivateDirectories(config.dataDir);
        Database database(target);
        database.migrate();
        const qint64 rows = restoreBackup(database, command.file, command.force);
        std::fprintf(stderr, "tavlik-server: %lld rows restored into %s\n", rows,
                     qPrintable(database.target().describe()));
    }
    return 0;
}

// Returns 1 when listening fails; otherwise runs the event loop and returns its exit code.
int serve(const ServerConfig &config, QCoreApplication &app)
{
    SyncServer server(config);
    QString error;
    if (!server.listen(&error)) {
        std::fprintf(stderr, "tavlik-server: cannot listen on %s:%u: %s\n", qPrintable(config.address.toString()),
                     unsigned(config.port), qPrintable(error));
        return 1;
    }
    // The port logged is the one the server reports, after listen() succeeded.
    std::fprintf(stderr, "tavlik-server: listening on %s://%s:%u, data in %s\n", server.servesTls() ? "https" : "http",
                 qPrintable(config.address.toString()), unsigned(server.port()),
                 qPrintable(databaseTarget(config).describe()));
    if (server.mailsCodes())
        std::fprintf(stderr, "tavlik-server: e-mail codes go through %s\n", qPrintable(config.smtp.url));
    else
        std::fprintf(stderr, "tavlik-server: no mail server configured: e-mail codes are written to this log\n");
    if (config.development)
        std::fprintf(stderr, "tavlik-server: DEVELOPMENT configuration (cheap hashing): never for real accounts\n");
    return app.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Called before anything below creates a file.
    tavlik::restrictNewFiles();
    // Drops the program name.
    QStringList arguments = app.arguments().mid(1);
    Command command;
    // The command word counts only as the first argument; anywhere else loadServerConfig rejects
    // it as an unknown option.
    if (!arguments.isEmpty() && (arguments.first() == u"backup" || arguments.first() == u"restore")) {
        command.kind = arguments.first() == u"backup" ? Command::Kind::backup : Command::Kind::restore;
        // A missing FILE, or an option standing where FILE should be, exits with 2.
        if (arguments.size() < 2 || arguments.at(1).startsWith(u'-')) {
            std::fprintf(stderr, "tavlik-server: %s needs a FILE (see --help)\n", qPrintable(arguments.first()));
            return 2;
        }
        command.file = arguments.at(1);
        arguments = arguments.mid(2);
        if (command.kind == Command::Kind::restore)
            command.force = arguments.removeAll(QStringLiteral("--force")) > 0;
    }
    auto loaded = loadServerConfig(arguments);
    if (auto *problem = std::get_if<ConfigError>(&loaded)) {
        // Help goes to stdout and exits 0, or 1 when it could not be written.
        if (problem->helpRequested) {
            if (std::fputs(qPrintable(problem->message), stdout) < 0 || std::fflush(stdout) != 0)
                return 1;
            return 0;
        }
        std::fprintf(stderr, "tavlik-server: %s\n", qPrintable(problem->message));
        // Configuration errors exit with 2; failures while running exit with 1.
        return 2;
    }
    const auto &config = std::get<ServerConfig>(loaded);
    try {
        // Any std::exception from serving, backup or restore becomes one log line and exit code 1.
        return command.kind == Command::Kind::serve ? serve(config, app) : backupOrRestore(command, config);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "tavlik-server: %s\n", error.what());
        return 1;
    }
}

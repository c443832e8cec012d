/*
 * Turns command-line options and an optional INI file into a checked ServerConfig, or a
 * ConfigError with the reason. loadServerConfig() reads --listen, --data and --config first; the
 * file's [server] group fills listen and data only where the options left them empty, and gives
 * every other setting, with the two passwords replaceable from the environment. Storage, mail and
 * TLS checks follow, then the listen address is parsed and the data directory made absolute.
 * databaseTarget() and keyFilePath() derive the storage and key locations from a finished config,
 * by default files in the data directory.
 */
#include "server_config.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

namespace tavlik::server {

namespace {

// Splits at the last colon so an IPv6 host keeps its own: "[::1]:8443" gives host "::1" and port
// 8443; no colon, or nothing before it, is refused.
std::optional<std::pair<QHostAddress, quint16>> parseListen(const QString &text)
{
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0)
        return std::nullopt;
    QString host = text.left(colon);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    const QHostAddress address(host);
    bool ok = false;
    const uint port = text.mid(colon + 1).toUInt(&ok);
    // Port 0 and ports above 65535 are refused, as is a host that is not a literal address.
    if (address.isNull() || !ok || port == 0 || port > 65535)
        return std::nullopt;
    return std::pair{address, quint16(port)};
}

// A whole number in [low, high] from the file, or an error text.
std::optional<QString> readInt(const QSettings &file, const char *key, int low, int high, int &into)
{
    // A missing key leaves `into` at its default and is no error.
    const QVariant value = file.value(QString::fromLatin1(key));
    if (!value.isValid())
        return std::nullopt;
    bool ok = false;
    // Read through toString, so a number written in quotes counts the same.
    const int number = value.toString().toInt(&ok);
    // refresh_token_days = 400 gives "refresh_token_days must be a whole number from 1 to 365".
    if (!ok || number < low || number > high)
        return QStringLiteral("%1 must be a whole number from %2 to %3")
            .arg(QString::fromLatin1(key))
            .arg(low)
            .arg(high);
    into = number;
    return std::nullopt;
}

std::optional<QString> checkStorage(const ServerConfig &config)
{
    // Empty means the default SQLite file in the data directory: nothing to check.
    if (config.database.isEmpty())
        return std::nullopt;
    QString error;
    // Only checked here; databaseTarget() parses the text again and relies on this check having
    // passed.
    if (!DatabaseTarget::parse(config.database, &error))
        return QStringLiteral("database: ") + error;
    return std::nullopt;
}

std::optional<QString> checkSmtp(const ServerConfig::Smtp &smtp)
{
    if (smtp.url.isEmpty())
        return std::nullopt;
    const QUrl url(smtp.url, QUrl::StrictMode);
    // A user or password inside the URL is refused, and the path may only be empty or "/".
    if (!url.isValid() || (url.scheme() != u"smtp" && url.scheme() != u"smtps") || url.host().isEmpty() ||
        !url.userInfo().isEmpty() || (!url.path().isEmpty() && url.path() != u"/"))
        return QStringLiteral("smtp_url must be smtp://HOST:PORT or smtps://HOST:PORT (user and password apart)");
    // Carriage return and line feed are refused because `from` is written into the message
    // headers.
    if (smtp.from.isEmpty() || !smtp.from.contains(u'@') || smtp.from.contains(u'\r') || smtp.from.contains(u'\n'))
        return QStringLiteral("smtp_from must be the sender's address");
    if (smtp.plain && (url.scheme() != u"smtp" || !QHostAddress(url.host()).isLoopback()))
        return QStringLiteral("smtp_plain (no TLS) is only for a mail server on this computer (127.0.0.1)");
    if (!smtp.caFile.isEmpty() && !QFileInfo(smtp.caFile).isReadable())
        return QStringLiteral("smtp_ca_file: cannot read %1").arg(smtp.caFile);
    return std::nullopt;
}

} // namespace

DatabaseTarget databaseTarget(const ServerConfig &config)
{
    if (config.database.isEmpty())
        return DatabaseTarget::sqliteFile(QDir(config.dataDir).filePath(QStringLiteral("tavlik.sqlite")));
    // Dereferenced without a check: loadServerConfig() refuses any config whose database text does
    // not parse.
    DatabaseTarget target = *DatabaseTarget::parse(config.database, nullptr);
    // The password comes from the settings or the environment, never from the URL.
    target.password = config.databasePassword;
    return target;
}

QString keyFilePath(const ServerConfig &config)
{
    return config.keyFile.isEmpty() ? QDir(config.dataDir).filePath(QStringLiteral("server.key")) : config.keyFile;
}

// %1 is replaced with the default port.
QString usageText()
{
    return QStringLiteral("Usage: tavlik-server [options]\n"
                          "       tavlik-server backup FILE [options]\n"
                          "       tavlik-server restore FILE [--force] [options]\n"
                          "The Tavlik account and sync service. backup writes a consistent copy of the\n"
                          "database while the service runs; restore fills an empty database from one\n"
                          "(--force replaces what it holds). A backup of SQLite restores into PostgreSQL\n"
                          "and back.\n\n"
                          "Options:\n"
                          "  --listen ADDRESS:PORT  where to listen (default 127.0.0.1:%1)\n"
                          "  --data DIR             data directory (required; created when missing)\n"
                          "  --config FILE          INI file with the settings below under [server]\n"
                          "  --help                 this text\n\n"
                          "Settings of the file: listen, data, breach_upstream, breach_file (HASH:COUNT lines\n"
                          "sorted by hash, answers without upstream), trusted_proxies (comma-separated\n"
                          "addresses), access_token_minutes, refresh_token_days, attempts_per_window,\n"
                          "attempt_window_seconds, idle_timeout_seconds, development (true: cheap hashing and\n"
                          "clock_offset_seconds; for tests only),\n"
                          "database (sqlite:/FILE or postgresql://USER@HOST:PORT/NAME[?sslmode=MODE&\n"
                          "sslrootcert=/FILE]; another computer's is verified, verify-full, by default;\n"
                          "default: tavlik.sqlite in the data directory), database_password,\n"
                          "key_file (default: server.key in the data directory, made at first start;\n"
                          "instances sharing a database share one, which must exist), smtp_url (smtp://HOST:PORT with "
                          "STARTTLS, or smtps://),\n"
                          "smtp_from, smtp_user, smtp_password, smtp_ca_file (the certificates trusted for\n"
                          "the mail server instead of the system's), smtp_plain (true: no TLS,\n"
                          "loopback only), tls_certificate and tls_key (PEM files: serve HTTPS).\n"
                          "Passwords may come from TAVLIK_DATABASE_PASSWORD and TAVLIK_SMTP_PASSWORD.\n")
        .arg(ServerConfig::kDefaultPort);
}

std::variant<ServerConfig, ConfigError> loadServerConfig(const QStringList &arguments)
{
    ServerConfig config;
    QString listen;
    QString configFile;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // Takes the following argument into `into`; at the end of the list it returns false and
        // the caller reports the missing value.
        const auto next = [&](QString &into) -> bool {
            if (i + 1 >= arguments.size())
                return false;
            into = arguments[++i];
            return true;
        };
        // --help wins even when options before it were valid, and stops any later argument from
        // being looked at.
        if (argument == u"--help" || argument == u"-h")
            return ConfigError{usageText(), true};
        if (argument == u"--listen") {
            if (!next(listen))
                return ConfigError{QStringLiteral("--listen needs ADDRESS:PORT")};
        } else if (argument == u"--data") {
            if (!next(config.dataDir))
                return ConfigError{QStringLiteral("--data needs a directory")};
        } else if (argument == u"--config") {
            if (!next(configFile))
                return ConfigError{QStringLiteral("--config needs a file")};
        } else {
            // Anything else, a bare word included, is an error.
            return ConfigError{QStringLiteral("unknown option %1 (see --help)").arg(argument)};
        }
    }

    if (!configFile.isEmpty()) {
        if (!QFileInfo(configFile).isFile())
            return ConfigError{QStringLiteral("cannot read the configuration file %1").arg(configFile)};
        QSettings file(configFile, QSettings::IniFormat);
        file.beginGroup(QStringLiteral("server"));
        // All the settings below are read from the [server] group.
        if (file.status() != QSettings::NoError)
            return ConfigError{QStringLiteral("the configuration file %1 is not valid").arg(configFile)};
        // The command line wins over the file for listen and data.
        if (listen.isEmpty())
            listen = file.value(QStringLiteral("listen")).toString();
        if (config.dataDir.isEmpty())
            config.dataDir = file.value(QStringLiteral("data")).toString();
        // Keeps the built-in upstream when the file names none.
        config.breachUpstream = file.value(QStringLiteral("breach_upstream"), config.breachUpstream).toString();
        config.breachFile = file.value(QStringLiteral("breach_file")).toString();
        if (!config.breachFile.isEmpty() && !QFileInfo(config.breachFile).isFile())
            return ConfigError{QStringLiteral("breach_file: cannot read %1").arg(config.breachFile)};
        // Each comma-separated entry is trimmed; one that is not an address refuses the whole
        // configuration.
        for (const QString &proxy :
             file.value(QStringLiteral("trusted_proxies")).toString().split(u',', Qt::SkipEmptyParts)) {
            const QHostAddress address(proxy.trimmed());
            if (address.isNull())
                return ConfigError{QStringLiteral("trusted_proxies: %1 is not an address").arg(proxy)};
            config.trustedProxies.append(address);
        }
        // Window and idle start from the config's defaults, so an absent key keeps them.
        int accessMinutes = 15;
        int refreshDays = 30;
        int window = int(config.attemptWindow.count());
        int idle = int(config.idleTimeout.count());
        int offset = 0;
        // All six are read before any problem is looked at; the first problem in this order is
        // reported.
        for (const std::optional<QString> &problem :
             {readInt(file, "access_token_minutes", 1, 24 * 60, accessMinutes),
              readInt(file, "refresh_token_days", 1, 365, refreshDays),
              readInt(file, "attempts_per_window", 1, 100000, config.attemptsPerWindow),
              readInt(file, "attempt_window_seconds", 1, 24 * 3600, window),
              readInt(file, "idle_timeout_seconds", 1, 3600, idle),
              readInt(file, "clock_offset_seconds", -10 * 365 * 24 * 3600, 10 * 365 * 24 * 3600, offset)})
            if (problem)
                return ConfigError{*problem};
        config.accessTokenLifetime = std::chrono::minutes(accessMinutes);
        // Days become hours: 30 days is 720 hours.
        config.refreshTokenLifetime = std::chrono::hours(24 * refreshDays);
        config.attemptWindow = std::chrono::seconds(window);
        config.idleTimeout = std::chrono::seconds(idle);
        config.development = file.value(QStringLiteral("development")).toString() == u"true";
        // A clock offset is refused unless development is on.
        if (offset != 0 && !config.development)
            return ConfigError{QStringLiteral("clock_offset_seconds needs development = true")};
        config.clockOffset = std::chrono::seconds(offset);
        // An unquoted comma makes a list of a value: a password would read
        // as empty.
        for (const char *key : {"database", "database_password", "smtp_password", "smtp_user", "key_file"})
            if (file.value(QString::fromLatin1(key)).typeId() == QMetaType::QStringList)
                return ConfigError{
                    QStringLiteral("%1: put a value with a comma in double quotes").arg(QString::fromLatin1(key))};
        config.database = file.value(QStringLiteral("database")).toString();
        config.databasePassword = file.value(QStringLiteral("database_password")).toString();
        config.keyFile = file.value(QStringLiteral("key_file")).toString();
        config.smtp.url = file.value(QStringLiteral("smtp_url")).toString();
        config.smtp.from = file.value(QStringLiteral("smtp_from")).toString();
        config.smtp.user = file.value(QStringLiteral("smtp_user")).toString();
        config.smtp.password = file.value(QStringLiteral("smtp_password")).toString();
        config.smtp.caFile = file.value(QStringLiteral("smtp_ca_file")).toString();
        config.smtp.plain = file.value(QStringLiteral("smtp_plain")).toString() == u"true";
        config.tlsCertificate = file.value(QStringLiteral("tls_certificate")).toString();
        config.tlsKey = file.value(QStringLiteral("tls_key")).toString();
    }
    // Secrets come only from the file or the environment.
    if (const QString password = qEnvironmentVariable("TAVLIK_DATABASE_PASSWORD"); !password.isEmpty())
        config.databasePassword = password;
    if (const QString password = qEnvironmentVariable("TAVLIK_SMTP_PASSWORD"); !password.isEmpty())
        config.smtp.password = password;
    if (auto problem = checkStorage(config))
        return ConfigError{*problem};
    if (auto problem = checkSmtp(config.smtp))
        return ConfigError{*problem};
    // Both or neither: one TLS file without the other is refused.
    if (config.tlsCertificate.isEmpty() != config.tlsKey.isEmpty())
        return ConfigError{QStringLiteral("tls_certificate and tls_key go together")};
    for (const QString &path : {config.tlsCertificate, config.tlsKey})
        if (!path.isEmpty() && !QFileInfo(path).isReadable())
            return ConfigError{QStringLiteral("cannot read %1").arg(path)};
    // Development swaps in a very cheap Argon2 cost, fit for tests only.
    if (config.development)
        config.hashCost = HashCost{1, 64, 1};

    // With no listen setting, the default address and port stay.
    if (!listen.isEmpty()) {
        const auto parsed = parseListen(listen);
        if (!parsed)
            return ConfigError{QStringLiteral("listen: %1 is not ADDRESS:PORT").arg(listen)};
        config.address = parsed->first;
        config.port = parsed->second;
    }
    // The data directory is required whatever command runs.
    if (config.dataDir.isEmpty())
        return ConfigError{QStringLiteral("no data directory: give --data DIR or data in the configuration file")};
    // Made absolute so paths built from it do not depend on the working directory.
    config.dataDir = QDir(config.dataDir).absolutePath();
    return config;
}

} // namespace tavlik::server

#pragma once

// How the service runs: where it listens, where it keeps its data, what it
// allows. Read from the command line and an optional INI file; secrets come
// only from the file or the environment, never from the command line.

#include "database.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <variant>

namespace tavlik::server {

// Argon2id cost of the stored authentication-key hashes.
struct HashCost {
    int timeCost = 3;
    int memoryKiB = 64 * 1024;
    int lanes = 1;
};

struct ServerConfig {
    static constexpr quint16 kDefaultPort = 8787;

    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = kDefaultPort;
    QString dataDir;
    // "sqlite:/FILE" or "postgresql://USER@HOST:PORT/NAME"; empty: the SQLite
    // file "tavlik.sqlite" in the data directory.
    QString database;
    // From the file's database_password or TAVLIK_DATABASE_PASSWORD.
    QString databasePassword;
    // The key that keys stored token and code hashes; empty: "server.key"
    // in the data directory. Instances sharing a database share this file.
    QString keyFile;

    // E-mail codes go by SMTP when `smtp.url` is set, else to the log.
    struct Smtp {
        QString url;        // smtp://HOST:PORT (STARTTLS) or smtps://HOST:PORT
        QString from;       // the sender address
        QString user;       // empty: no authentication
        QString password;   // from the file's smtp_password or TAVLIK_SMTP_PASSWORD
        QString caFile;     // certificates to trust instead of the system's
        bool plain = false; // no TLS at all: only to a loopback host
    } smtp;

    // HTTPS served by the service itself when both are set (PEM files).
    QString tlsCertificate;
    QString tlsKey;
    QString breachUpstream = QStringLiteral("https://api.pwnedpasswords.com/range");
    // A local "HASH:COUNT" file sorted by hash answers instead of the
    // upstream when set.
    QString breachFile;
    qint64 breachCacheSeconds = 3600;
    // Proxies whose X-Forwarded-For is believed.
    QList<QHostAddress> trustedProxies;

    // Limits of what one request may cost.
    qint64 maxVaultBody = 64ll * 1024 * 1024;
    qint64 maxOtherBody = 1024 * 1024;
    qint64 maxBlob = 1024 * 1024;
    std::chrono::seconds idleTimeout{30};

    std::chrono::seconds accessTokenLifetime{15 * 60};
    std::chrono::seconds refreshTokenLifetime{30 * 24 * 3600};
    // Attempts of one kind (login, code, recovery) per address or e-mail
    // within the window.
    int attemptsPerWindow = 10;
    std::chrono::seconds attemptWindow{15 * 60};
    HashCost hashCost;

    // Development configuration (tests only, never the default): a cheap
    // hash, and the service's clock moved by an offset.
    bool development = false;
    std::chrono::seconds clockOffset{0};
};

// The configuration, or the reason it is not usable. `arguments` excludes
// the program name. "--help" gives the usage text as the error with
// `helpRequested` set.
struct ConfigError {
    QString message;
    bool helpRequested = false;
};
std::variant<ServerConfig, ConfigError> loadServerConfig(const QStringList &arguments);

// The storage the configuration names (password included).
DatabaseTarget databaseTarget(const ServerConfig &config);
QString keyFilePath(const ServerConfig &config);

QString usageText();

} // namespace tavlik::server

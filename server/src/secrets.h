#pragma once

// The service's own secrets and one-way forms of what it must not keep in
// the clear: tokens and codes are stored as keyed hashes, authentication
// keys as Argon2id hashes.

#include "server_config.h"

#include <QByteArray>
#include <QString>

namespace tavlik::server {

// The key made at first start and kept in a file (by default "server.key" in
// the data directory, 0600). Every instance on the same database must read
// the same key: tokens and codes are stored as hashes keyed by it.
class ServerKey {
public:
    // Reads the key from `path`; when there is none and `create`, makes it
    // first (a key file named in the settings must exist: instances that
    // each made their own would refuse each other's tokens).
    static ServerKey loadOrCreate(const QString &path, bool create = true);
    // HMAC-SHA256 of `text` for one purpose, as lower-case hex.
    QString keyed(const char *purpose, const QByteArray &text) const;
    QByteArray keyedBytes(const char *purpose, const QByteArray &text) const;

private:
    QByteArray key_;
};

// A random opaque token (32 bytes, base64url without padding).
QString randomToken();
// A random six-digit code.
QString randomCode();

// Argon2id hash of an authentication key in the encoded form (salt and cost
// inside); check compares in constant time.
QString hashSecret(const QByteArray &secret, const HashCost &cost);
bool checkSecret(const QByteArray &secret, const QString &encoded);

} // namespace tavlik::server

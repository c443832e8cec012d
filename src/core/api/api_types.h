#pragma once

// What the sync service's answers are read into, and the errors of a call.

#include "core/crypto/bytes.h"
#include "core/crypto/kdf_params.h"
#include "core/json_fwd.h"

#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

namespace tavlik {

// A failed call: the service's error code (or one of the client's own:
// "offline", "unauthenticated", "signed_out", "http_<status>") and its
// message. `status` is the HTTP status, 0 when no answer came.
class ApiException : public std::exception {
public:
    ApiException(QString code, QString message = {}, int status = 0);

    const QString &code() const { return code_; }
    const QString &message() const { return message_; }
    int status() const { return status_; }
    bool isOffline() const { return code_ == QLatin1StringView("offline"); }
    // "ApiException(code, message)".
    QString toString() const;
    // For logs: "ApiException(code)"; a service's message is not ours to log.
    const char *what() const noexcept override { return what_.constData(); }

private:
    QString code_;
    QString message_;
    int status_;
    QByteArray what_;
};

// An answer that is not what the call expects (a required key missing or
// mistyped, a body that is not a JSON object, too long a body). The text
// names keys, never values.
class MalformedResponse : public std::runtime_error {
public:
    explicit MalformedResponse(const QString &message);
};

// The service's session: both tokens wiped when the pair goes.
class TokenPair {
public:
    TokenPair(QString accessToken, QString refreshToken);
    TokenPair(TokenPair &&) noexcept = default;
    TokenPair &operator=(TokenPair &&) noexcept = default;
    TokenPair copy() const;

    // Both texts required ("access_token", "refresh_token").
    static TokenPair fromJson(const Json &object);

    QByteArrayView accessToken() const { return access_.view(); }
    QByteArrayView refreshToken() const { return refresh_.view(); }
    QString accessText() const { return QString::fromUtf8(access_.view()); }
    QString refreshText() const { return QString::fromUtf8(refresh_.view()); }

private:
    TokenPair(SecretBytes access, SecretBytes refresh);
    SecretBytes access_;
    SecretBytes refresh_;
};

// One item change to push: the sealed blob, or none for a deletion.
struct PushChange {
    QString id;
    std::optional<QString> blob;
    bool operator==(const PushChange &) const = default;
};

struct RemoteItem {
    QString id;
    qint64 revision = 0;
    bool deleted = false;
    std::optional<QString> blob;

    bool isLive() const { return blob && !deleted; }
    static RemoteItem fromJson(const Json &object);
};

struct PullResult {
    QList<RemoteItem> items;
    qint64 revision = 0;
    // "has_more": none when the service did not say.
    std::optional<bool> hasMore;
    static PullResult fromJson(const Json &data);
};

struct PushResult {
    qint64 revision = 0;
    bool stale = false;
    QList<RemoteItem> newerItems;
    static PushResult fromJson(const Json &data);
};

struct LoginResult {
    TokenPair tokens;
    std::optional<QString> vaultKeySealed; // none or empty: no vault yet
    static LoginResult fromJson(const Json &data);
};

struct PreloginResult {
    KdfParams kdf;
    QString kdfSalt; // base64
    // Refuses parameters outside what any derivation accepts (KdfException).
    static PreloginResult fromJson(const Json &data);
};

struct RecoverStartResult {
    QString vaultKeyRecovery;
    SecretBytes recoveryToken; // UTF-8
    static RecoverStartResult fromJson(const Json &data);
};

namespace api {
// A whole number in an answer: a JSON number, finite, in [0, 2^53],
// truncated. Anything else is malformed.
qint64 wholeNumber(const Json &value, const char *key);
qint64 requiredWholeNumber(const Json &object, const char *key);
// The stricter floor for parameters that will protect a vault on this
// computer: m ≥ 19,456 KiB and t ≥ 2 (KdfException otherwise).
void requireVaultStrength(const KdfParams &kdf);
} // namespace api

} // namespace tavlik

#pragma once

// The account and sync contract under "/v1": one request in, one answer out,
// run on a worker thread. It never sees a key or a plaintext: keys, salts,
// sealed vault keys and item blobs are opaque texts to it.

#include "api_reply.h"
#include "breach_ranges.h"
#include "database.h"
#include "secrets.h"
#include "server_config.h"

#include <QHostAddress>
#include <QUrlQuery>

#include <atomic>
#include <functional>
#include <optional>

namespace tavlik::server {

struct ApiRequest {
    QByteArray method;
    QString path; // after "/v1", e.g. "/auth/login"
    QUrlQuery query;
    QByteArray authorization;
    QByteArray forwardedFor;
    QByteArray body;
    QHostAddress peer;
};

// The "device" object of sign-ins.
struct DeviceInfo {
    QString name;
    QString platform;
    QString clientId;
};

// Who a signed request comes from.
struct Caller {
    qint64 accountId = 0;
    qint64 sessionId = 0;
    QString deviceId;
};

class SyncService {
public:
    SyncService(ServerConfig config, Database &database, ServerKey key);

    ApiReply handle(const ApiRequest &request);
    // Where e-mail codes go (the log until mail is configured).
    void setCodeSink(std::function<void(const QString &email, const QString &code)> sink);
    qint64 now() const;
    // Development configuration only: moves the service's clock on.
    void advanceClock(std::chrono::seconds by);

private:
    ApiReply route(const ApiRequest &request);

    // auth_handlers.cpp
    ApiReply prelogin(const Json &body);
    ApiReply registerAccount(const Json &body, const ApiRequest &request);
    ApiReply verifyEmail(const Json &body, const ApiRequest &request);
    ApiReply login(const Json &body, const ApiRequest &request);
    ApiReply refresh(const Json &body);
    ApiReply logout(const Caller &caller);

    // account_handlers.cpp
    ApiReply putVaultKey(const Caller &caller, const Json &body);
    ApiReply account(const Caller &caller);
    ApiReply devices(const Caller &caller);
    ApiReply revokeDevice(const Caller &caller, const QString &deviceId);
    ApiReply changePassword(const Caller &caller, const Json &body);
    ApiReply totpSetup(const Caller &caller);
    ApiReply totpEnable(const Caller &caller, const Json &body, bool enable);
    ApiReply recoverStart(const Json &body, const ApiRequest &request);
    ApiReply recoverComplete(const Json &body, const ApiRequest &request);

    // vault_handlers.cpp
    ApiReply pull(const Caller &caller, const QUrlQuery &query);
    ApiReply push(const Caller &caller, const Json &body);

    // Shared steps.
    Caller authenticate(const ApiRequest &request);
    QString clientAddress(const ApiRequest &request) const;
    // Counts one attempt of `kind` for `subject`; 429 past the limit.
    void countAttempt(const QString &kind, const QString &subject);
    void sendCode(qint64 accountId, const QString &email, const QString &clientId);
    // Checks (and uses up) the account's e-mail code; false when wrong.
    bool takeCode(qint64 accountId, const QString &code);
    Json newSession(qint64 accountId, const QString &deviceId);
    // The answer of a sign-in: tokens, device id, the sealed vault key.
    Json signInAnswer(qint64 accountId, const QString &deviceId);
    // Checks an authenticator code of the account (one step either side;
    // a step once used is refused); false when wrong.
    bool takeTotp(qint64 accountId, const QString &code);
    // The device of `clientId`, added when the account does not know it.
    QString deviceFor(qint64 accountId, const DeviceInfo &device);
    // A check against a made-up hash, for unknown accounts.
    void checkDecoy(const QByteArray &secret);

    ServerConfig config_;
    std::atomic<qint64> clockShift_{0};
    Database &db_;
    ServerKey key_;
    std::function<void(const QString &, const QString &)> codeSink_;
    BreachRanges breach_;
};

// Request-body readers: a missing or mistyped member is a 400
// "invalid_request" naming it.
QString textMember(const Json &body, const char *key, qsizetype maxLength);
std::optional<QString> optionalText(const Json &body, const char *key, qsizetype maxLength);
QString emailMember(const Json &body);
QByteArray base64Member(const Json &body, const char *key, qsizetype maxBytes);
// The "kdf" member within the bounds any client can afford.
Json kdfMember(const Json &body);
DeviceInfo deviceMember(const Json &body);
// Item ids: 1 to 128 letters, digits, "-" and "_".
bool validItemId(const QString &id);

} // namespace tavlik::server

#pragma once

#include "core/api/api_types.h"
#include "core/api/http_transport.h"
#include "core/crypto/kdf_params.h"
#include "core/json.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tavlik {

namespace api {
// A sync service address as typed (the settings, the CLI's --server): the
// address without trailing "/", or nothing when it is not an http(s) URL
// with a host, carries a user, query or fragment, or is plain http to
// another computer (tokens travel only over TLS, or to this computer).
std::optional<QString> serviceAddress(const QString &text);
// The address the build was made for.
QString defaultServiceAddress();
} // namespace api

// The app's one connection to the sync service ("/v1" under the base URL).
// It holds the session's token pair, signs requests with it, renews it once
// when a signed request gets 401 (one renewal at a time, whoever asks), and
// reports every change of the pair through `onTokens` (none: the session
// ended). It knows nothing of vaults: keys and blobs pass through as texts.
class ApiClient {
public:
    using TokenCallback = std::function<QCoro::Task<>(std::optional<TokenPair>)>;

    static constexpr int kPullPageSize = 500;
    // Answer bodies: vault calls carry up to a page of blobs.
    static constexpr qint64 kVaultBodyLimit = 64 << 20;
    static constexpr qint64 kBodyLimit = 1 << 20;

    // The base URL of the build; no network traffic yet.
    explicit ApiClient(TokenCallback onTokens, std::unique_ptr<HttpTransport> transport = {});
    ~ApiClient();

    // The seam tests use to stand between the client and the network.
    void setTransport(std::unique_ptr<HttpTransport> transport) { transport_ = std::move(transport); }

    // Every trailing "/" is dropped.
    void setBaseUrl(QString url);
    const QString &baseUrl() const { return baseUrl_; }

    bool signedIn() const { return tokens_.has_value(); }
    const std::optional<TokenPair> &tokens() const { return tokens_; }
    // From outside: restored at start, cleared at sign-out. Not reported.
    void setTokens(std::optional<TokenPair> tokens);

    QCoro::Task<PreloginResult> prelogin(QString email);
    QCoro::Task<LoginResult> login(QString email, QString authKey, Json device, std::optional<QString> totp,
                                   std::optional<QString> code);
    QCoro::Task<Json> registerAccount(QString email, QString authKey, KdfParams kdf, QString kdfSalt, Json device);
    QCoro::Task<Json> verifyEmail(QString email, QString code);
    QCoro::Task<Json> logout();
    QCoro::Task<> refresh();
    QCoro::Task<RecoverStartResult> recoverStart(QString email, QString recoveryAuth, std::optional<QString> totp);
    // `kdf`: the costs of the new password (the app's default ones).
    QCoro::Task<LoginResult> recoverComplete(QString email, QString recoveryToken, QString authKey, QString kdfSalt,
                                             QString vaultKeySealed, Json device, KdfParams kdf);
    QCoro::Task<PullResult> pull(qint64 since);
    QCoro::Task<PushResult> push(qint64 baseRevision, QList<PushChange> items);
    QCoro::Task<Json> putVaultKey(QString vaultKeySealed, std::optional<QString> vaultKeyRecovery,
                                  std::optional<QString> recoveryAuth);
    QCoro::Task<Json> account();
    QCoro::Task<Json> devices();
    QCoro::Task<Json> revokeDevice(QString id);
    QCoro::Task<Json> totpSetup();
    QCoro::Task<Json> totpEnable(QString code);
    QCoro::Task<Json> totpDisable(QString code);
    QCoro::Task<Json> changePassword(QString authKey, QString newAuthKey, QString kdfSalt, KdfParams kdf);

    // One call: the "data" object of a success (or the whole object). Fails
    // with ApiException for an error status or no answer ("offline"), and
    // with MalformedResponse for an answer that is not a JSON object.
    QCoro::Task<Json> _request(QByteArray method, QString path, std::optional<Json> body = std::nullopt,
                               bool authenticated = false, bool retryOn401 = true);

    // The envelope rules on one answer (status, content type, body).
    static Json _readAnswer(int status, const QByteArray &contentType, const QByteArray &body);

private:
    QCoro::Task<> renewTokens();
    void takeSession(const QString &origin, const TokenPair &tokens);

    TokenCallback onTokens_;
    std::unique_ptr<HttpTransport> transport_;
    QString baseUrl_;
    std::optional<TokenPair> tokens_;
    quint64 tokenGeneration_ = 0; // changes with every new pair (or none)
    struct RefreshFlight;
    std::shared_ptr<RefreshFlight> refreshing_; // the renewal in flight, if any
};

} // namespace tavlik

#pragma once

#include "core/crypto/bytes.h"
#include "core/secure_store/keychain.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

namespace tavlik {

// Keychain entries the program uses.
namespace keychainKeys {
inline constexpr char apiTokens[] = "norvask.api.tokens";
inline constexpr char bioVaultKey[] = "norvask.bio.vault_key";
} // namespace keychainKeys

// A keychain wrapper that never fails: values are also kept in memory, so a
// keychain that is locked, missing, refusing or silent behaves like an empty
// one that forgets at exit. Every keychain request is bounded by `timeout`.
class SecureStore {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{30000};

    explicit SecureStore(std::unique_ptr<Keychain> keychain, std::chrono::milliseconds timeout = kDefaultTimeout);
    ~SecureStore();

    // The process-wide store over the desktop's Secret Service.
    static SecureStore &instance();

    // True when the keychain took the value (else it is in memory only).
    QCoro::Task<bool> write(QString key, QString value);
    // The keychain's value, else the one kept in memory, else nothing.
    QCoro::Task<std::optional<QString>> read(QString key);
    QCoro::Task<> remove(QString key);

private:
    // Waits for the job within the time limit; true when it finished in time.
    QCoro::Task<bool> settle(KeychainJob *job);

    std::unique_ptr<Keychain> keychain_;
    std::chrono::milliseconds timeout_;
    std::map<QString, SecretBytes> memory_; // UTF-8, wiped when replaced or dropped
    QObject jobs_;                          // parent of the jobs still running
};

} // namespace tavlik

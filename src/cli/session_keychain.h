#pragma once

#include "core/secure_store/keychain.h"

#include <QString>

namespace tavlik {
class AppModel;
}

namespace tavlik::cli {

// True when the desktop's Secret Service runs on the session bus.
bool secretServiceReachable();

// The sync session on a machine without a Secret Service (a server, a
// container): the token pair sealed under the vault key in one 0600 file
// beside the vault, so it opens only with the vault and never lies in the
// clear. Holds the session entry only; every other key is refused (the
// secure store then keeps that value in memory for the command's life).
// Reads and writes need the unlocked vault; before that they are refused.
class SessionFileKeychain final : public Keychain {
public:
    static constexpr qint64 kMaxFileBytes = 64 * 1024;

    explicit SessionFileKeychain(QString path) : path_(std::move(path)) {}

    // The model whose vault key seals the file; set once it exists.
    void attach(AppModel &model) { model_ = &model; }

    KeychainJob *read(const QString &key) override;
    KeychainJob *write(const QString &key, const QString &value) override;
    KeychainJob *remove(const QString &key) override;

private:
    bool usable(const QString &key) const;

    QString path_;
    AppModel *model_ = nullptr;
};

} // namespace tavlik::cli

#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace tavlik {

// One keychain request. Emits finished() once, possibly never (a keyring
// prompt nobody answers); whoever waits on it bounds the wait.
class KeychainJob : public QObject {
    Q_OBJECT
public:
    bool isFinished() const { return finished_; }
    // Whether the keychain did what was asked (a read of a missing entry
    // succeeds with no value).
    bool succeeded() const { return succeeded_; }
    const std::optional<QString> &value() const { return value_; }

    // Completes the job and emits finished(); later calls are ignored.
    void finish(bool succeeded, std::optional<QString> value = std::nullopt);

signals:
    void finished();

private:
    bool finished_ = false;
    bool succeeded_ = false;
    std::optional<QString> value_;
};

// The platform keychain: text values filed by key.
class Keychain {
public:
    virtual ~Keychain() = default;
    virtual KeychainJob *read(const QString &key) = 0;
    virtual KeychainJob *write(const QString &key, const QString &value) = 0;
    virtual KeychainJob *remove(const QString &key) = 0;
};

} // namespace tavlik

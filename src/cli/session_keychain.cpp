/*
 * Stands in for a keychain when no secret service is available. It stores only the sync API
 * tokens, in a file sealed with the vault key under a fixed label. Each request returns a
 * KeychainJob at once: rejected requests are already finished, and reads and writes are finished
 * later by detached coroutines. Any other key, or a model without its vault key, fails
 * immediately. Removal needs no vault key. secretServiceReachable tells whether a running secret
 * service can be used.
 */
#include "cli/session_keychain.h"

#include "core/app_model/app_model.h"
#include "core/detached_task.h"
#include "core/private_file.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <cstdio>

namespace tavlik::cli {

namespace {

const QString kSecretService = QStringLiteral("org.freedesktop.secrets");
// Domain separation: an envelope of the session file opens nothing else.
const QString kSessionLabel = QStringLiteral("tavlik/cli-session/v1");

// An already-finished job, for requests that are refused or settled without a coroutine.
KeychainJob *finished(bool succeeded, std::optional<QString> value = std::nullopt)
{
    auto *job = new KeychainJob;
    if (job)
        job->finish(succeeded, std::move(value));
    return job;
}

void logFailure(const char *what, const std::exception &error)
{
    std::fprintf(stderr, "tavlik-cli: the session file %s: %s\n", what, qPrintable(describeError(error)));
}

bool exists(const QString &path)
{
    const QFileInfo info(path);
    // A dangling symbolic link also counts as existing, so it is not mistaken for an absent file.
    return info.exists() || info.isSymLink();
}

QCoro::Task<> readInto(QPointer<KeychainJob> job, QString path, AppModel *model)
{
    bool succeeded = false;
    std::optional<QString> value;
    try {
        // A missing file is a success with no value: the person is simply not signed in.
        if (exists(path)) {
            // trimmed() strips the newline that writeFrom appends.
            const QByteArray envelope = readPrivateFile(path, SessionFileKeychain::kMaxFileBytes).trimmed();
            const SecretBytes text = co_await model->openWithVaultKey(QString::fromLatin1(envelope), kSessionLabel);
            value = QString::fromUtf8(text.view());
        }
        succeeded = true;
    } catch (const std::exception &error) {
        // Errors are logged and the job fails; nothing escapes the detached task.
        logFailure("cannot be read (sign in again)", error);
    }
    // The QPointer becomes null if the job was deleted while the coroutine ran, so a deleted job
    // is never finished.
    if (job)
        job->finish(succeeded, std::move(value));
}

QCoro::Task<> writeFrom(QPointer<KeychainJob> job, QString path, SecretBytes text, AppModel *model)
{
    bool succeeded = false;
    try {
        const QString envelope = co_await model->sealWithVaultKey(std::move(text), kSessionLabel);
        writePrivateFile(path, envelope.toLatin1() + '\n');
        succeeded = true;
    } catch (const std::exception &error) {
        logFailure("was not written", error);
    }
    if (job)
        job->finish(succeeded);
}

} // namespace

bool secretServiceReachable()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const QDBusConnectionInterface *names = bus.interface();
    if (!names)
        return false;
    // Running only: one the bus could start (a keyring daemon installed on
    // a server, a desktop reached over ssh) may never answer, or prompt
    // where nobody looks.
    return names->isServiceRegistered(kSecretService).value();
}

bool SessionFileKeychain::usable(const QString &key) const
{
    // Requires a model that holds its vault key, that is an unlocked vault, and only the API-token
    // key.
    return model_ && model_->hasVaultKey() && key == QLatin1StringView(keychainKeys::apiTokens);
}

KeychainJob *SessionFileKeychain::read(const QString &key)
{
    if (!usable(key))
        return finished(false);
    auto *job = new KeychainJob;
    // The job is returned unfinished; readInto finishes it.
    startDetached(readInto(job, path_, model_), QStringLiteral("reading the session file"));
    return job;
}

KeychainJob *SessionFileKeychain::write(const QString &key, const QString &value)
{
    if (!usable(key))
        return finished(false);
    auto *job = new KeychainJob;
    startDetached(writeFrom(job, path_, SecretBytes(value.toUtf8()), model_),
                  QStringLiteral("writing the session file"));
    return job;
}

KeychainJob *SessionFileKeychain::remove(const QString &key)
{
    // Signing out needs no key: the file just goes.
    if (key != QLatin1StringView(keychainKeys::apiTokens))
        return finished(false);
    // An absent file counts as removed.
    const bool removed = !exists(path_) || QFile::remove(path_);
    if (!removed)
        std::fprintf(stderr, "tavlik-cli: the session file %s could not be removed\n", qPrintable(path_));
    return finished(removed);
}

} // namespace tavlik::cli

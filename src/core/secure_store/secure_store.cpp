/*
 * Wraps a Keychain with an in-memory copy of each written value and a time limit on each job, so
 * every call returns even when the keychain stays silent.
 */
#include "core/secure_store/secure_store.h"

#include "core/secure_store/secret_service_keychain.h"

#include <QCoroSignal>

namespace tavlik {

SecureStore::SecureStore(std::unique_ptr<Keychain> keychain, std::chrono::milliseconds timeout)
    : keychain_(std::move(keychain)),
      timeout_(timeout)
{}

SecureStore::~SecureStore() = default;

SecureStore &SecureStore::instance()
{
    static SecureStore store(std::make_unique<SecretServiceKeychain>());
    return store;
}

QCoro::Task<bool> SecureStore::settle(KeychainJob *job)
{
    // Parenting under jobs_ ties each job's life to the store, so jobs still running when the
    // store is destroyed are deleted with it.
    job->setParent(&jobs_);
    if (!job->isFinished()) {
        const auto signalled = co_await qCoro(job, &KeychainJob::finished, timeout_);
        if (!signalled) {
            // Keep a late job until it ends, then let it go.
            QObject::connect(job, &KeychainJob::finished, job, &QObject::deleteLater);
            co_return false;
        }
    }
    // deleteLater defers deletion to the event loop, so reading succeeded() on the next line is
    // still valid.
    job->deleteLater();
    co_return job->succeeded();
}

QCoro::Task<bool> SecureStore::write(QString key, QString value)
{
    // Memory is updated before the keychain is asked, so a later read falls back to this value
    // when the keychain is late or refuses.
    memory_.insert_or_assign(key, SecretBytes(value.toUtf8()));
    KeychainJob *job = keychain_->write(key, value);
    co_return co_await settle(job);
}

QCoro::Task<std::optional<QString>> SecureStore::read(QString key)
{
    KeychainJob *job = keychain_->read(key);
    const bool answered = co_await settle(job);
    if (answered && job->value())
        co_return job->value();
    const auto it = memory_.find(key);
    if (it == memory_.end())
        co_return std::nullopt;
    co_return QString::fromUtf8(it->second.view());
}

QCoro::Task<> SecureStore::remove(QString key)
{
    memory_.erase(key);
    KeychainJob *job = keychain_->remove(key);
    co_await settle(job);
}

} // namespace tavlik

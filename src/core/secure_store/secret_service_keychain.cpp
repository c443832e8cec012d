/*
 * Adapts QtKeychain's read, write and delete jobs to KeychainJob. start() creates our job, hangs a
 * QtKeychain job under it, and turns the QtKeychain error into our job's success flag and value.
 */
#include "core/secure_store/secret_service_keychain.h"

#include <qt6keychain/keychain.h>

namespace tavlik {

namespace {

const QString kService = QStringLiteral("Tavlik");

// Runs a QtKeychain job as a child of our job and reports its outcome.
template<typename QtJob, typename Prepare>
KeychainJob *start(const QString &key, Prepare prepare)
{
    auto *job = new KeychainJob;
    auto *qtJob = new QtJob(kService, job);
    // Auto-delete is off because the QtKeychain job is a child of ours and is read in the finished
    // handler. It is deleted together with our job.
    qtJob->setAutoDelete(false);
    qtJob->setInsecureFallback(false);
    qtJob->setKey(key);
    prepare(*qtJob);
    QObject::connect(qtJob, &QKeychain::Job::finished, job, [job, qtJob] {
        const QKeychain::Error error = qtJob->error();
        if constexpr (std::is_same_v<QtJob, QKeychain::ReadPasswordJob>) {
            if (error == QKeychain::NoError)
                job->finish(true, qtJob->textData());
            else
                job->finish(error == QKeychain::EntryNotFound);
        } else {
            job->finish(error == QKeychain::NoError || error == QKeychain::EntryNotFound);
        }
    });
    qtJob->start();
    return job;
}

} // namespace

KeychainJob *SecretServiceKeychain::read(const QString &key)
{
    return start<QKeychain::ReadPasswordJob>(key, [](auto &) {});
}

KeychainJob *SecretServiceKeychain::write(const QString &key, const QString &value)
{
    // prepare runs inside start before it returns, so the captured reference to value is still
    // valid.
    return start<QKeychain::WritePasswordJob>(key, [&value](auto &job) { job.setTextData(value); });
}

KeychainJob *SecretServiceKeychain::remove(const QString &key)
{
    return start<QKeychain::DeletePasswordJob>(key, [](auto &) {});
}

} // namespace tavlik

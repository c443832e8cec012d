/*
 * Exercises SecureStore over a fake keychain whose entries live in a hash owned by each test, so a
 * second store built on the same hash acts as a restart. The fake can work, refuse or stay silent.
 * The tests check that values persist only through a working keychain, that a refusing or silent
 * one still serves values from memory for the current run, that the time limit bounds silent
 * calls, and that the real keychain fails quickly without a session bus.
 */
#include "core/secure_store/secret_service_keychain.h"
#include "core/secure_store/secure_store.h"
#include "support/test_support.h"

#include <QElapsedTimer>
#include <QTimer>

using namespace tavlik;
using namespace std::chrono_literals;

namespace {

// A keychain whose entries outlive the SecureStore (like a real one across
// restarts) and that can refuse or ignore every request.
class FakeKeychain final : public Keychain {
public:
    // working changes entries_ and reports success, rejecting finishes every job with failure on
    // the next event-loop turn, and silent never finishes a job.
    enum class Mode { working, rejecting, silent };

    // entries_ is only a reference, so the caller's hash must outlive this fake; each test
    // declares it before the store.
    FakeKeychain(QHash<QString, QString> &entries, Mode mode) : entries_(entries), mode_(mode) {}

    KeychainJob *read(const QString &key) override
    {
        return answer([this, key](KeychainJob *job) {
            // A missing key still finishes successfully with no value, which tells the store that
            // the keychain answered and the entry is absent.
            job->finish(true, entries_.contains(key) ? std::optional(entries_.value(key)) : std::nullopt);
        });
    }
    KeychainJob *write(const QString &key, const QString &value) override
    {
        return answer([this, key, value](KeychainJob *job) {
            entries_.insert(key, value);
            job->finish(true);
        });
    }
    KeychainJob *remove(const QString &key) override
    {
        return answer([this, key](KeychainJob *job) {
            entries_.remove(key);
            job->finish(true);
        });
    }

    int requests = 0;

private:
    // Answers on the next turn of the event loop, as a real keychain would.
    KeychainJob *answer(std::function<void(KeychainJob *)> work)
    {
        ++requests;
        auto *job = new KeychainJob;
        // In silent mode the job is returned without any finish call, so the caller's time limit
        // is its only way out.
        if (mode_ == Mode::silent)
            return job;
        // With the job as the timer's context, the callback is dropped if the job is destroyed
        // first; the mode is read when the timer fires.
        QTimer::singleShot(0, job, [this, job, work] {
            if (mode_ == Mode::rejecting)
                job->finish(false);
            else
                work(job);
        });
        return job;
    }

    QHash<QString, QString> &entries_;
    Mode mode_;
};

} // namespace

class TestSecureStore : public QObject {
    Q_OBJECT
private slots:
    void workingKeychainKeepsValuesAcrossRestarts()
    {
        QHash<QString, QString> keychain;
        {
            SecureStore store(std::make_unique<FakeKeychain>(keychain, FakeKeychain::Mode::working));
            test::run(
                store.write(QString::fromLatin1(keychainKeys::apiTokens), QStringLiteral(R"({"a":"x","r":"y"})")));
        }
        SecureStore restarted(std::make_unique<FakeKeychain>(keychain, FakeKeychain::Mode::working));
        QCOMPARE(test::run(restarted.read(QString::fromLatin1(keychainKeys::apiTokens))),
                 std::optional<QString>(QStringLiteral(R"({"a":"x","r":"y"})")));
        test::run(restarted.remove(QString::fromLatin1(keychainKeys::apiTokens)));
        // An empty hash shows that the removal reached the keychain, not only the store's memory.
        QVERIFY(keychain.isEmpty());
        QVERIFY(!test::run(restarted.read(QString::fromLatin1(keychainKeys::apiTokens))));
    }

    void refusingKeychainRemembersForThisRunOnly()
    {
        QHash<QString, QString> keychain;
        {
            SecureStore store(std::make_unique<FakeKeychain>(keychain, FakeKeychain::Mode::rejecting));
            test::run(store.write(QStringLiteral("k"), QStringLiteral("v")));
            QCOMPARE(test::run(store.read(QStringLiteral("k"))), std::optional<QString>(QStringLiteral("v")));
            test::run(store.remove(QStringLiteral("k")));
            QVERIFY(!test::run(store.read(QStringLiteral("k"))));
            test::run(store.write(QStringLiteral("k"), QStringLiteral("again")));
        }
        // The refused writes never touched the hash, so a fresh store over it has nothing to
        // return.
        SecureStore restarted(std::make_unique<FakeKeychain>(keychain, FakeKeychain::Mode::rejecting));
        QVERIFY(!test::run(restarted.read(QStringLiteral("k"))));
    }

    void silentKeychainIsBoundedByTheTimeLimit()
    {
        QHash<QString, QString> keychain;
        // Each of the four calls below waits out the 100 ms limit, about 400 ms in all; 350 allows
        // for timer jitter, and 3000 catches a call that hangs.
        SecureStore store(std::make_unique<FakeKeychain>(keychain, FakeKeychain::Mode::silent), 100ms);
        QElapsedTimer clock;
        clock.start();
        test::run(store.write(QStringLiteral("k"), QStringLiteral("v")));
        QCOMPARE(test::run(store.read(QStringLiteral("k"))), std::optional<QString>(QStringLiteral("v")));
        test::run(store.remove(QStringLiteral("k")));
        QVERIFY(!test::run(store.read(QStringLiteral("k"))));
        const qint64 elapsed = clock.elapsed();
        QVERIFY2(elapsed >= 350 && elapsed < 3000, qPrintable(QString::number(elapsed)));
    }

    void removingANeverWrittenKeyCompletes()
    {
        QHash<QString, QString> keychain;
        SecureStore store(std::make_unique<FakeKeychain>(keychain, FakeKeychain::Mode::working));
        test::run(store.remove(QStringLiteral("never")));
        QVERIFY(!test::run(store.read(QStringLiteral("never"))));
    }

    void keychainValueWinsOverMemory()
    {
        QHash<QString, QString> keychain{{QStringLiteral("k"), QStringLiteral("from keychain")}};
        SecureStore store(std::make_unique<FakeKeychain>(keychain, FakeKeychain::Mode::working));
        // The store starts with nothing in memory, so this value can only come from the keychain's
        // existing entry.
        QCOMPARE(test::run(store.read(QStringLiteral("k"))), std::optional<QString>(QStringLiteral("from keychain")));
    }

    void withoutSecretServiceTheRealKeychainFailsFast()
    {
        // No session bus at all: the Secret Service cannot be reached.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavlik-test-bus");
        // Because the limit is 5000 ms and the bound below is 1000 ms, the failures must come from
        // the unreachable bus rather than from waiting out the limit.
        SecureStore store(std::make_unique<SecretServiceKeychain>(), 5000ms);
        QElapsedTimer clock;
        clock.start();
        test::run(store.write(QStringLiteral("tavlik.test"), QStringLiteral("v")));
        QCOMPARE(test::run(store.read(QStringLiteral("tavlik.test"))), std::optional<QString>(QStringLiteral("v")));
        test::run(store.remove(QStringLiteral("tavlik.test")));
        const qint64 elapsed = clock.elapsed();
        qInfo("three keychain calls without a Secret Service took %lld ms", elapsed);
        QVERIFY2(elapsed < 1000, qPrintable(QString::number(elapsed)));
    }
};

QTEST_GUILESS_MAIN(TestSecureStore)
#include "tst_secure_store.moc"

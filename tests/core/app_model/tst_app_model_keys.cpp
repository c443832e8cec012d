// Creating, unlocking, the throttle, biometrics, password change, recovery kits.

#include "app_model_harness.h"
#include "core/crypto/recovery_key.h"
#include "core/crypto/seal.h"
#include "support/stderr_capture.h"

#include <QFile>

using namespace tavlik;
using namespace std::chrono_literals;
using test::Harness;

namespace {

const QString kPassword = QStringLiteral("correct horse");
const QString kWrong = QStringLiteral("wrong horse");

QString unlockOutcome(AppModel &model, const QString &password)
{
    try {
        test::run(model.unlock(password));
        return QStringLiteral("unlocked");
    } catch (const SealException &error) {
        return error.toString();
    } catch (const StateError &error) {
        return error.code();
    }
}

QString recoverOutcome(AppModel &model, const QString &kit, const QString &newPassword)
{
    try {
        test::run(model.recoverWithKit(std::nullopt, newPassword, kit, std::nullopt));
        return QStringLiteral("recovered");
    } catch (const StateError &error) {
        return error.code();
    } catch (const RecoveryKeyFormatException &error) {
        return error.toString();
    }
}

// Creates a vault holding two items, locked again.
QString vaultWithItems(Harness &h)
{
    const QString kit = h.startWithVault(kPassword);
    test::run(h.model->saveItem(QStringLiteral("a"), h.website(QStringLiteral("Forge"), QStringLiteral("s3cret"))));
    test::run(h.model->saveItem(QStringLiteral("b"), h.website(QStringLiteral("Mail"))));
    h.model->lock();
    return kit;
}

} // namespace

class TestAppModelKeys : public QObject {
    Q_OBJECT
private slots:
    void createVaultUnlocksAndWritesTheFile()
    {
        Harness h;
        AppModel &model = h.start();
        QSignalSpy changed(&model, &AppModel::changed);
        const QString kit = test::run(model.createVault(kPassword));
        QCOMPARE(kit.size(), 64);
        QVERIFY(parseRecoveryKey(kit).size() == 32);
        QCOMPARE(model.state(), VaultState::unlocked);
        QVERIFY(model.hasVaultKey());
        QVERIFY(changed.count() >= 1);
        QVERIFY(model.canRecover());

        const VaultDocument *doc = model.doc();
        QCOMPARE(doc->salt.size(), 16);
        QCOMPARE(doc->kdf, test::kFastKdf);
        QVERIFY(doc->vaultKeyRecovery && doc->recoveryAuth);
        QVERIFY(QFile::exists(h.vaultPath()));

        // The file opens after a restart with the password, and with the kit.
        AppModel &restarted = h.start();
        QCOMPARE(unlockOutcome(restarted, kPassword), QStringLiteral("unlocked"));
        restarted.lock();
        QCOMPARE(recoverOutcome(restarted, kit, QStringLiteral("new")), QStringLiteral("recovered"));
    }

    void wrongPasswordsStartTheThrottle()
    {
        Harness h;
        vaultWithItems(h);
        AppModel &model = *h.model;
        QCOMPARE(unlockOutcome(model, kWrong), QStringLiteral("SealException(wrong_key)"));
        QCOMPARE(unlockOutcome(model, kWrong), QStringLiteral("SealException(wrong_key)"));
        QVERIFY(!model.unlockDelayRemaining());
        QCOMPARE(unlockOutcome(model, kWrong), QStringLiteral("SealException(wrong_key)"));
        QCOMPARE(model.failedAttempts(), 3);
        QCOMPARE(*model.unlockDelayRemaining(), std::chrono::microseconds(30s));

        // While throttled nothing is derived: the call fails before any wait.
        auto attempt = model.unlock(kPassword);
        QVERIFY(attempt.isReady());
        QCOMPARE(unlockOutcome(model, kPassword), QStringLiteral("throttled"));

        const std::pair<std::chrono::seconds, std::chrono::seconds> steps[] = {{30s, 60s}, {60s, 300s}, {300s, 300s}};
        for (const auto &[wait, next] : steps) {
            h.time.advance(wait);
            QCOMPARE(*model.unlockDelayRemaining(), std::chrono::microseconds(0)); // the last instant
            QCOMPARE(unlockOutcome(model, kWrong), QStringLiteral("throttled"));
            h.time.advance(1us);
            QVERIFY(!model.unlockDelayRemaining());
            QCOMPARE(unlockOutcome(model, kWrong), QStringLiteral("SealException(wrong_key)"));
            QCOMPARE(*model.unlockDelayRemaining(), std::chrono::microseconds(next));
        }
        h.time.advance(300s + 1us);
        QCOMPARE(unlockOutcome(model, kPassword), QStringLiteral("unlocked"));
        QCOMPARE(model.failedAttempts(), 0);
        QVERIFY(!model.unlockDelayRemaining());
    }

    void rightPasswordAfterTwoWrongResetsTheCount()
    {
        Harness h;
        vaultWithItems(h);
        AppModel &model = *h.model;
        unlockOutcome(model, kWrong);
        unlockOutcome(model, kWrong);
        QCOMPARE(unlockOutcome(model, kPassword), QStringLiteral("unlocked"));
        QCOMPARE(model.failedAttempts(), 0);
        QCOMPARE(model.items().size(), 2);
        model.lock();
        unlockOutcome(model, kWrong);
        QVERIFY(!model.unlockDelayRemaining()); // counting started again from zero
    }

    void unlockWithoutVaultFails()
    {
        Harness h;
        QCOMPARE(unlockOutcome(h.start(), kPassword), QStringLiteral("no vault"));
    }

    void alteredBlobIsSkippedAndNamed()
    {
        Harness h;
        vaultWithItems(h);
        QFile file(h.vaultPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        Json json = Json::parse(file.readAll().toStdString());
        file.close();
        std::string &blob = json["items"][0]["blob"].get_ref<std::string &>();
        blob[40] = blob[40] == 'A' ? 'B' : 'A';
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(json.dump()));
        file.close();

        AppModel &model = h.start();
        test::StderrCapture errors;
        QCOMPARE(unlockOutcome(model, kPassword), QStringLiteral("unlocked"));
        QVERIFY(!model.items().contains(QStringLiteral("a")));
        QVERIFY(model.items().contains(QStringLiteral("b")));
        QVERIFY2(errors.text().contains("tavlik: item a unreadable: SealException("), errors.text().constData());
    }

    void biometricKeyFollowsTheSetting()
    {
        Harness h;
        vaultWithItems(h);
        AppModel &model = *h.model;
        const QString entry = QString::fromLatin1(keychainKeys::bioVaultKey);
        test::run(model.setBiometricsEnabled(true)); // locked: nothing written yet
        QVERIFY(!h.keychainEntries.contains(entry));
        QVERIFY(!test::run(model.biometricsAvailable()));
        QCOMPARE(h.preferences.values.value("biometricsEnabled").toBool(), true);

        test::run(model.unlock(kPassword));
        QCOMPARE(decodeBase64(h.keychainEntries.value(entry))->size(), 32);
        QVERIFY(test::run(model.biometricsAvailable()));
        h.keychainEntries.insert(entry, QStringLiteral("stale"));
        model.lock();
        test::run(model.unlock(kPassword));
        QVERIFY(h.keychainEntries.value(entry) != QStringLiteral("stale")); // rewritten on every unlock

        model.lock();
        h.promptAnswer = false;
        QVERIFY(!test::run(model.unlockWithBiometrics(QStringLiteral("Unlock your Tavlik vault"))));
        QCOMPARE(model.state(), VaultState::locked);
        h.promptAnswer = true;
        QVERIFY(test::run(model.unlockWithBiometrics(QStringLiteral("Unlock your Tavlik vault"))));
        QCOMPARE(model.state(), VaultState::unlocked);
        QCOMPARE(model.items().size(), 2);

        test::run(model.setBiometricsEnabled(false));
        QVERIFY(!h.keychainEntries.contains(entry));
        model.lock();
        const int promptsBefore = h.promptCalls;
        QVERIFY(!test::run(model.unlockWithBiometrics(QStringLiteral("x"))));
        QCOMPARE(h.promptCalls, promptsBefore); // no entry: no prompt
    }

    void noKeyIsHeldWithoutAVault()
    {
        Harness h;
        AppModel &model = h.start();
        QVERIFY(test::thrown<StateError>([&] { test::run(model._finishUnlock(SecretBytes(randomBytes(32)))); }));
        QVERIFY(!model.hasVaultKey());
        QCOMPARE(model.state(), VaultState::noVault);
    }

    void verifyMasterPassword()
    {
        Harness h;
        QVERIFY(!test::run(h.start().verifyMasterPassword(kPassword)));
        vaultWithItems(h);
        QVERIFY(test::run(h.model->verifyMasterPassword(kPassword)));
        QVERIFY(!test::run(h.model->verifyMasterPassword(kWrong)));
        QCOMPARE(h.model->failedAttempts(), 0);
    }

    void changeMasterPasswordKeepsItems()
    {
        Harness h;
        vaultWithItems(h);
        AppModel &model = *h.model;
        test::run(model.unlock(kPassword));
        QVERIFY(test::thrown<SealException>([&] { test::run(model.changeMasterPassword(kWrong, QStringLiteral("new"))); }));
        const QString sealedBefore = model.doc()->vaultKeySealed;
        test::run(model.changeMasterPassword(kPassword, QStringLiteral("brand new")));
        QVERIFY(model.doc()->vaultKeySealed != sealedBefore);
        QCOMPARE(model.state(), VaultState::unlocked);

        AppModel &restarted = h.start();
        QCOMPARE(unlockOutcome(restarted, kPassword), QStringLiteral("SealException(wrong_key)"));
        QCOMPARE(unlockOutcome(restarted, QStringLiteral("brand new")), QStringLiteral("unlocked"));
        QCOMPARE(restarted.items().size(), 2);
        QCOMPARE(restarted.items().find(QStringLiteral("a"))->field(QStringLiteral("password")), QStringLiteral("s3cret"));
    }

    void newKitInvalidatesTheOldOne()
    {
        Harness h;
        const QString oldKit = vaultWithItems(h);
        AppModel &model = *h.model;
        QVERIFY(test::thrown<SealException>([&] { test::run(model.regenerateRecoveryKit(kWrong)); }));
        const QString newKit = test::run(model.regenerateRecoveryKit(kPassword));
        QVERIFY(newKit != oldKit);
        QCOMPARE(recoverOutcome(model, oldKit, QStringLiteral("x")), QStringLiteral("recovery_key_wrong"));
        QCOMPARE(recoverOutcome(model, newKit, QStringLiteral("x")), QStringLiteral("recovered"));
    }

    void localRecoveryKeepsItemsAndReplacesThePassword()
    {
        Harness h;
        const QString kit = vaultWithItems(h);
        AppModel &model = h.start();
        QSignalSpy changed(&model, &AppModel::changed);
        QString typed = kit.toLower();
        typed.replace(u'-', u' ');
        QCOMPARE(recoverOutcome(model, typed, QStringLiteral("after recovery")), QStringLiteral("recovered"));
        QCOMPARE(model.state(), VaultState::unlocked);
        QCOMPARE(model.items().size(), 2);
        QVERIFY(changed.count() >= 1);

        AppModel &restarted = h.start();
        QCOMPARE(unlockOutcome(restarted, kPassword), QStringLiteral("SealException(wrong_key)"));
        QCOMPARE(unlockOutcome(restarted, QStringLiteral("after recovery")), QStringLiteral("unlocked"));
        restarted.lock();
        QCOMPARE(recoverOutcome(restarted, kit, QStringLiteral("again")), QStringLiteral("recovered")); // the kit stays valid
    }

    void recoveryFailures()
    {
        Harness h;
        const QString kit = vaultWithItems(h);
        AppModel &model = *h.model;
        QCOMPARE(recoverOutcome(model, kit.left(kit.size() - 1), QStringLiteral("x")),
                 QStringLiteral("RecoveryKeyFormatException(expected 52 symbols, got 51)"));
        QCOMPARE(recoverOutcome(model, formatRecoveryKey(newRecoveryKey()), QStringLiteral("x")),
                 QStringLiteral("recovery_key_wrong"));
        QCOMPARE(model.state(), VaultState::locked);

        Harness empty;
        QCOMPARE(recoverOutcome(empty.start(), kit, QStringLiteral("x")), QStringLiteral("no_recovery"));
        QVERIFY(!empty.model->canRecover());
    }

    void canRecoverNeedsAnEnvelopeOrAnAccount()
    {
        Harness h;
        vaultWithItems(h);
        QVERIFY(h.model->canRecover());
        // A vault written without a recovery envelope.
        QFile file(h.vaultPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        Json json = Json::parse(file.readAll().toStdString());
        file.close();
        json.erase("vault_key_recovery");
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(json.dump()));
        file.close();
        QVERIFY(!h.start().canRecover());
    }
};

QTEST_GUILESS_MAIN(TestAppModelKeys)
#include "tst_app_model_keys.moc"

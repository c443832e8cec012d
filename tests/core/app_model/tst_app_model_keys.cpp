// Creating, unlocking, the throttle, biometrics, password change, recovery kits.

#include "app_model_harness.h"
#include "core/crypto/recovery_key.h"
#include "core/crypto/seal.h"
#include "core/json.h"
#include "support/stderr_capture.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

using namespace tavlik;
using namespace std::chrono_literals;
using test::Harness;

namespace {

// Password given to vaultWithItems and to startWithVault in the tests that need the right one;
// kWrong differs from it, so unlocking with it fails with a wrong-key seal error.
const QString kPassword = QStringLiteral("correct horse");
const QString kWrong = QStringLiteral("wrong horse");

// Runs the unlock to completion and maps the result to a string, so a test compares outcomes in
// one QCOMPARE: "unlocked" on success, the seal error's text such as "SealException(wrong_key)",
// or a state error's code text such as "throttled" or "no vault". Any other exception leaves this
// function and fails the test.
QString unlockOutcome(AppModel &model, const QString &password)
{
    try {
        test::run(model.unlock(password));
        return QStringLiteral("unlocked");
    } catch (const SealException &error) {
        return error.toString();
    } catch (const StateError &error) {
        return error.codeText();
    }
}

// Same pattern for recovery with a kit, with both optional arguments left empty: "recovered", a
// state code such as "recovery_key_wrong" or "no_recovery", or the format error's text when the
// kit is mistyped.
QString recoverOutcome(AppModel &model, const QString &kit, const QString &newPassword)
{
    try {
        test::run(model.recoverWithKit(std::nullopt, newPassword, kit, std::nullopt));
        return QStringLiteral("recovered");
    } catch (const StateError &error) {
        return error.codeText();
    } catch (const RecoveryKeyFormatException &error) {
        return error.toString();
    }
}

// Reads the vault file as stored on disk rather than the model's view; a file that cannot be
// opened yields an empty Json, while a parse error is not caught here.
Json readVaultJson(const Harness &h)
{
    QFile file(h.vaultPath());
    if (!file.open(QIODevice::ReadOnly))
        return Json();
    return Json::parse(file.readAll().toStdString());
}

// Overwrites the whole file with the given JSON so a test can plant altered or foreign contents
// before the next start; a failed QVERIFY here returns from this helper only.
void writeVaultJson(const Harness &h, const Json &json)
{
    QFile file(h.vaultPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::fromStdString(json.dump()));
}

// Looks for an id among the file's "items" entries, which shows whether a removal has reached the
// disk and not only the model.
bool fileHasEntry(const Harness &h, const std::string &id)
{
    const Json json = readVaultJson(h);
    for (const Json &entry : json["items"])
        if (entry["id"] == id)
            return true;
    return false;
}

// An item blob with the codec's two envelopes around any JSON at all.
QString blobAround(QByteArrayView vaultKey, const QString &id, const Json &inner)
{
    // The item key is 32 random bytes sealed under the vault key and bound to the id, and the
    // inner JSON is sealed under that item key, so both envelopes open and only the decrypted
    // content's shape can be wrong. The {"k","c"} object is base64-encoded like a stored blob.
    const SecretBytes itemKey(randomBytes(32));
    Json blob = Json::object();
    blob["k"] = test::run(seal(vaultKey, itemKey, SealAad::itemKey(id))).toStdString();
    blob["c"] = test::run(sealJson(itemKey, inner, SealAad::item(id))).toStdString();
    return encodeBase64(QByteArray::fromStdString(blob.dump()));
}

// Every save of the file fails while it lives: its temporary cannot be made.
struct BlockedSaves {
    // A directory stands at the temporary's path, where the save would create its file; the
    // destructor removes it, and tests scope the object in braces so saves work again afterwards.
    explicit BlockedSaves(const Harness &h) : path(h.vaultPath() + QStringLiteral(".tmp")) { QDir().mkdir(path); }
    ~BlockedSaves() { QDir().rmdir(path); }
    QString path;
};

// Raw bytes, or empty when the file cannot be opened, so a test can check that a failed or
// uncommitted step left the file byte for byte as before.
QByteArray fileBytes(const Harness &h)
{
    QFile file(h.vaultPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates a vault holding two items, locked again.
QString vaultWithItems(Harness &h)
{
    // Item "a" gets the password "s3cret" that later tests read back; "b" has none. The returned
    // kit is the one made with the vault, and h.model remains the same instance, now locked.
    const QString kit = h.startWithVault(kPassword);
    test::run(h.model->saveItem(QStringLiteral("a"), h.website(QStringLiteral("Forge"), QStringLiteral("s3cret"))));
    test::run(h.model->saveItem(QStringLiteral("b"), h.website(QStringLiteral("Mail"))));
    h.model->lock();
    return kit;
}

} // namespace

// Each slot builds its own Harness; calling h.start() again gives a fresh model over the same
// file, which the tests use as a restart.
class TestAppModelKeys : public QObject {
    Q_OBJECT
private slots:
    void createVaultUnlocksAndWritesTheFile()
    {
        Harness h;
        AppModel &model = h.start();
        QSignalSpy changed(&model, &AppModel::changed);
        const QString kit = test::run(model.createVault(kPassword));
        // The formatted kit is 64 characters and parses back to 32 bytes.
        QCOMPARE(kit.size(), 64);
        QVERIFY(parseRecoveryKey(kit).size() == 32);
        QCOMPARE(model.state(), VaultState::unlocked);
        QVERIFY(model.hasVaultKey());
        QVERIFY(changed.count() >= 1);
        QVERIFY(model.canRecover());

        const VaultDocument *doc = model.doc();
        // The stored document carries a 16-byte salt, the harness's fast KDF settings and both
        // recovery fields.
        QCOMPARE(doc->salt.size(), 16);
        QCOMPARE(doc->kdf, test::kFastKdf);
        QVERIFY(doc->vaultKeyRecovery && doc->recoveryAuth);
        QVERIFY(QFile::exists(h.vaultPath()));

        // The file opens after a restart with the password, and with the kit.
        AppModel &restarted = h.start();
        QCOMPARE(unlockOutcome(restarted, kPassword), QStringLiteral("unlocked"));
        restarted.lock();
        // Recovery works on the locked model and sets "new" as the password.
        QCOMPARE(recoverOutcome(restarted, kit, QStringLiteral("new")), QStringLiteral("recovered"));
    }

    void wrongPasswordsStartTheThrottle()
    {
        Harness h;
        vaultWithItems(h);
        AppModel &model = *h.model;
        // The first two wrong passwords leave no delay; the third starts one of exactly 30 s, an
        // exact value because the harness clock moves only when the test advances it.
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

        // Each pair is the wait still pending and the delay set by one more wrong password after
        // it: the fourth wrong try gives 60 s, the fifth 300 s and the sixth 300 s again, so the
        // delay stops growing at 300 s. At exactly the end of a wait a try is still refused as
        // "throttled"; 1 µs later it is judged.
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
        // Past the final 300 s wait the right password unlocks and clears both the count and the
        // delay.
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
        // Two wrong tries stay below the three that start a delay, and the right password then
        // resets the count.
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
        // With no vault file the model starts in noVault, and unlock reports that state's code
        // instead of trying the password.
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
        // Item "a" is the first entry in the file; the character at index 40 of its base64 blob is
        // swapped between 'A' and 'B', which changes it whichever it was.
        std::string &blob = json["items"][0]["blob"].get_ref<std::string &>();
        blob[40] = blob[40] == 'A' ? 'B' : 'A';
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(json.dump()));
        file.close();

        AppModel &model = h.start();
        test::StderrCapture errors;
        // Unlock still succeeds: the item that fails to open is left out of items() and reported
        // on stderr by its id, while "b" opens.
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
        // The setting itself is stored at once, even while locked.
        QCOMPARE(h.preferences.values.value("biometricsEnabled").toBool(), true);

        test::run(model.unlock(kPassword));
        // Unlocking with the setting on writes the vault key, base64 of 32 bytes, under the
        // keychain entry.
        QCOMPARE(decodeBase64(h.keychainEntries.value(entry))->size(), 32);
        QVERIFY(test::run(model.biometricsAvailable()));
        h.keychainEntries.insert(entry, QStringLiteral("stale"));
        model.lock();
        test::run(model.unlock(kPassword));
        QVERIFY(h.keychainEntries.value(entry) != QStringLiteral("stale")); // rewritten on every unlock

        model.lock();
        // A refused prompt returns false and the vault stays locked; an accepted one unlocks and
        // opens both items.
        h.promptAnswer = false;
        QVERIFY(!test::run(model.unlockWithBiometrics(QStringLiteral("Unlock your Tavlik vault"))));
        QCOMPARE(model.state(), VaultState::locked);
        h.promptAnswer = true;
        QVERIFY(test::run(model.unlockWithBiometrics(QStringLiteral("Unlock your Tavlik vault"))));
        QCOMPARE(model.state(), VaultState::unlocked);
        QCOMPARE(model.items().size(), 2);

        // Turning the setting off removes the entry at once, even while unlocked.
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
        // Handing a key to the unlock's last step on a model without a vault throws a state error,
        // holds no key and leaves the state at noVault.
        QVERIFY(test::thrown<StateError>([&] { test::run(model._finishUnlock(SecretBytes(randomBytes(32)))); }));
        QVERIFY(!model.hasVaultKey());
        QCOMPARE(model.state(), VaultState::noVault);
    }

    void verifyMasterPassword()
    {
        Harness h;
        // Without a vault the check returns false; with one it works while the vault is locked.
        QVERIFY(!test::run(h.start().verifyMasterPassword(kPassword)));
        vaultWithItems(h);
        QVERIFY(test::run(h.model->verifyMasterPassword(kPassword)));
        QVERIFY(!test::run(h.model->verifyMasterPassword(kWrong)));
        // A wrong password given to the check does not count toward the unlock throttle.
        QCOMPARE(h.model->failedAttempts(), 0);
    }

    void changeMasterPasswordKeepsItems()
    {
        Harness h;
        vaultWithItems(h);
        AppModel &model = *h.model;
        test::run(model.unlock(kPassword));
        // The current password is checked first: a wrong one throws a seal error.
        QVERIFY(
            test::thrown<SealException>([&] { test::run(model.changeMasterPassword(kWrong, QStringLiteral("new"))); }));
        const QString sealedBefore = model.doc()->vaultKeySealed;
        // The password envelope of the vault key changes; after a restart the old password fails,
        // the new one unlocks and item "a" still yields "s3cret".
        test::run(model.changeMasterPassword(kPassword, QStringLiteral("brand new")));
        QVERIFY(model.doc()->vaultKeySealed != sealedBefore);
        QCOMPARE(model.state(), VaultState::unlocked);

        AppModel &restarted = h.start();
        QCOMPARE(unlockOutcome(restarted, kPassword), QStringLiteral("SealException(wrong_key)"));
        QCOMPARE(unlockOutcome(restarted, QStringLiteral("brand new")), QStringLiteral("unlocked"));
        QCOMPARE(restarted.items().size(), 2);
        QCOMPARE(restarted.items().find(QStringLiteral("a"))->field(QStringLiteral("password")),
                 QStringLiteral("s3cret"));
    }

    void newKitInvalidatesTheOldOne()
    {
        Harness h;
        const QString oldKit = vaultWithItems(h);
        AppModel &model = *h.model;
        // The kit is regenerated on the locked model, and only with the right password.
        QVERIFY(test::thrown<SealException>([&] { test::run(model.regenerateRecoveryKit(kWrong)); }));
        const QString newKit = test::run(model.regenerateRecoveryKit(kPassword));
        QVERIFY(newKit != oldKit);
        // The old kit now fails as the wrong key rather than as a format error; recovering with
        // the new kit sets "x" as the password.
        QCOMPARE(recoverOutcome(model, oldKit, QStringLiteral("x")), QStringLiteral("recovery_key_wrong"));
        QCOMPARE(recoverOutcome(model, newKit, QStringLiteral("x")), QStringLiteral("recovered"));
    }

    void localRecoveryKeepsItemsAndReplacesThePassword()
    {
        Harness h;
        const QString kit = vaultWithItems(h);
        AppModel &model = h.start();
        QSignalSpy changed(&model, &AppModel::changed);
        // Lower case with spaces in place of the dashes still parses, so recovery accepts the kit
        // as a person might type it.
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
        QCOMPARE(recoverOutcome(restarted, kit, QStringLiteral("again")),
                 QStringLiteral("recovered")); // the kit stays valid
    }

    void recoveryFailures()
    {
        Harness h;
        const QString kit = vaultWithItems(h);
        AppModel &model = *h.model;
        // Dropping the last character leaves 51 symbols, so 12 of the kit's 64 characters are not
        // counted as symbols.
        QCOMPARE(recoverOutcome(model, kit.left(kit.size() - 1), QStringLiteral("x")),
                 QStringLiteral("RecoveryKeyFormatException(expected 52 symbols, got 51)"));
        // A freshly made kit is well formed but belongs to no vault here, so it fails as the wrong
        // key and the model stays locked.
        QCOMPARE(recoverOutcome(model, formatRecoveryKey(newRecoveryKey()), QStringLiteral("x")),
                 QStringLiteral("recovery_key_wrong"));
        QCOMPARE(model.state(), VaultState::locked);

        Harness empty;
        // With no file there is nothing to recover, reported as "no_recovery", and canRecover is
        // false.
        QCOMPARE(recoverOutcome(empty.start(), kit, QStringLiteral("x")), QStringLiteral("no_recovery"));
        QVERIFY(!empty.model->canRecover());
    }

    // One entry of the wrong shape must not lock the person out of the rest,
    // whichever route they take; recovery must not leave them without a password.
    void malformedEntryIsSkippedOnEveryRoute_data()
    {
        // Twelve rows: each of the three routes into the vault paired with each of the four
        // malformed shapes.
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("shape");
        for (const char *route : {"password", "keychain", "kit"}) {
            for (const char *shape :
                 {"outer k is a number", "outer array", "field value is a number", "name is a list"})
                QTest::addRow("%s, %s", route, shape) << route << shape;
        }
    }
    void malformedEntryIsSkippedOnEveryRoute()
    {
        QFETCH(QString, route);
        QFETCH(QString, shape);
        Harness h;
        const QString kit = h.startWithVault(kPassword);
        test::run(h.model->setBiometricsEnabled(true)); // the keychain now holds the vault key
        test::run(h.model->saveItem(QStringLiteral("a"), h.website(QStringLiteral("Forge"), QStringLiteral("s3cret"))));
        // The vault key is read back from the keychain so the test can build envelopes that open
        // with it.
        const QByteArray vaultKey =
            *decodeBase64(h.keychainEntries.value(QString::fromLatin1(keychainKeys::bioVaultKey)));
        h.model->lock();

        QString blob;
        // The first two shapes break the outer blob, which is not sealed at all; the last two are
        // sealed correctly and go wrong only in the decrypted item JSON.
        if (shape == u"outer k is a number")
            blob = encodeBase64(QByteArray(R"({"k":1})"));
        else if (shape == u"outer array")
            blob = encodeBase64(QByteArray("[]"));
        else if (shape == u"field value is a number")
            blob = blobAround(vaultKey, QStringLiteral("bad"),
                              Json::parse(R"({"type":"website","name":"X","fields":{"password":5}})"));
        else
            blob = blobAround(vaultKey, QStringLiteral("bad"), Json::parse(R"({"type":"website","name":["X"]})"));
        // A copy of item "a"'s file entry, with id "bad" and the planted blob, is appended so the
        // file holds one good and one bad item.
        Json json = readVaultJson(h);
        Json entry = json["items"][0];
        entry["id"] = "bad";
        entry["blob"] = blob.toStdString();
        json["items"].push_back(entry);
        writeVaultJson(h, json);

        AppModel &model = h.start();
        test::StderrCapture errors;
        // Each route must reach unlocked with only "a" open and "bad" reported on stderr.
        if (route == u"password")
            QCOMPARE(unlockOutcome(model, kPassword), QStringLiteral("unlocked"));
        else if (route == u"keychain")
            QVERIFY(test::run(model.unlockWithBiometrics(QStringLiteral("Unlock"))));
        else
            QCOMPARE(recoverOutcome(model, kit, QStringLiteral("after recovery")), QStringLiteral("recovered"));
        QCOMPARE(model.state(), VaultState::unlocked);
        QCOMPARE(model.items().size(), 1);
        QCOMPARE(model.items().find(QStringLiteral("a"))->field(QStringLiteral("password")), QStringLiteral("s3cret"));
        QVERIFY2(errors.text().contains("tavlik: item bad unreadable"), errors.text().constData());
        QVERIFY(model.doc()->entries.contains(QStringLiteral("bad"))); // kept as it is, never dropped

        // Recovery also saved the new password; a restart shows that save went through despite the
        // bad entry.
        if (route == u"kit") {
            AppModel &restarted = h.start();
            QCOMPARE(unlockOutcome(restarted, QStringLiteral("after recovery")), QStringLiteral("unlocked"));
        }
    }

    // The keychain entry belongs to the user, not to the file: a key left
    // from another vault must not unlock this one into an empty, wrong state.
    void keychainKeyOfAnotherVaultIsRefusedAndRemoved_data()
    {
        // Four rows: the file replaced by another vault keeping its recovery auth, by one with an
        // item but that field erased, by an empty one with it erased, or left as it was; only the
        // last two accept the keychain key.
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("another vault") << "with recovery auth" << false;
        QTest::newRow("another vault without recovery auth") << "items only" << false;
        QTest::newRow("empty vault without recovery auth") << "nothing to check" << true;
        QTest::newRow("the same vault") << "none" << true;
    }
    void keychainKeyOfAnotherVaultIsRefusedAndRemoved()
    {
        QFETCH(QString, replacement);
        QFETCH(bool, accepted);
        Harness h;
        vaultWithItems(h);
        test::run(h.model->setBiometricsEnabled(true));
        test::run(h.model->unlock(kPassword)); // writes the keychain entry
        h.model->lock();
        const QString entry = QString::fromLatin1(keychainKeys::bioVaultKey);
        QVERIFY(h.keychainEntries.contains(entry));

        if (replacement != u"none") {
            Harness other; // e.g. `tavlik-cli create` after the file was removed
            // The other vault uses the same password, so only the key tells the two files apart.
            other.startWithVault(kPassword);
            if (replacement != u"nothing to check")
                test::run(other.model->saveItem(QStringLiteral("c"), other.website(QStringLiteral("Other"))));
            other.model->lock();
            Json json = readVaultJson(other);
            // Every replacement but the first drops the other file's recovery_auth field before it
            // is written over this harness's file.
            if (replacement != u"with recovery auth")
                json.erase("recovery_auth");
            writeVaultJson(h, json);
        }

        AppModel &model = h.start();
        test::StderrCapture errors;
        // A refused key leaves the model locked with no key held and deletes the keychain entry;
        // an accepted one unlocks and keeps it.
        QCOMPARE(test::run(model.unlockWithBiometrics(QStringLiteral("Unlock"))), accepted);
        QCOMPARE(model.state(), accepted ? VaultState::unlocked : VaultState::locked);
        QCOMPARE(h.keychainEntries.contains(entry), accepted);
        QCOMPARE(model.hasVaultKey(), accepted);
        if (!accepted)
            QVERIFY2(errors.text().contains("tavlik: the keychain's vault key belongs to another vault"),
                     errors.text().constData());
    }

    // The old kit keeps working until the new one has been delivered.
    void preparedKitChangesNothingUntilCommitted()
    {
        Harness h;
        const QString oldKit = vaultWithItems(h);
        AppModel &model = *h.model;
        test::run(model.unlock(kPassword));
        // Preparing needs the right password; a wrong one throws a seal error.
        QVERIFY(test::thrown<SealException>([&] { test::run(model.prepareRecoveryKit(kWrong)); }));
        const QByteArray fileBefore = fileBytes(h);

        // Preparing alone writes nothing to the file.
        PreparedKit neverCommitted = test::run(model.prepareRecoveryKit(kPassword));
        QCOMPARE(fileBytes(h), fileBefore);
        PreparedKit failing = test::run(model.prepareRecoveryKit(kPassword));
        const QString failingKey = failing.recoveryKey();
        {
            BlockedSaves blocked(h);
            // A commit whose save fails throws IoError and leaves the file byte for byte as
            // before.
            QVERIFY(test::thrown<IoError>([&] { test::run(model.commitRecoveryKit(std::move(failing))); }));
        }
        QCOMPARE(fileBytes(h), fileBefore);
        // Neither uncommitted kit opens the vault, while the old one still does and sets "x" as
        // the password.
        QCOMPARE(recoverOutcome(h.start(), neverCommitted.recoveryKey(), QStringLiteral("x")),
                 QStringLiteral("recovery_key_wrong"));
        QCOMPARE(recoverOutcome(h.start(), failingKey, QStringLiteral("x")), QStringLiteral("recovery_key_wrong"));
        QCOMPARE(recoverOutcome(h.start(), oldKit, QStringLiteral("x")), QStringLiteral("recovered"));

        // That recovery made "x" the password, so the next kit is prepared with it.
        PreparedKit delivered = test::run(h.model->prepareRecoveryKit(QStringLiteral("x")));
        const QString newKey = delivered.recoveryKey();
        test::run(h.model->commitRecoveryKit(std::move(delivered)));
        // Once committed, the old kit fails and the new one recovers.
        QCOMPARE(recoverOutcome(h.start(), oldKit, QStringLiteral("y")), QStringLiteral("recovery_key_wrong"));
        QCOMPARE(recoverOutcome(h.start(), newKey, QStringLiteral("y")), QStringLiteral("recovered"));
    }

    void kitPreparedForAReplacedVaultIsRefused()
    {
        Harness h;
        vaultWithItems(h);
        test::run(h.model->unlock(kPassword));
        PreparedKit kit = test::run(h.model->prepareRecoveryKit(kPassword));
        // createVault on the unlocked model puts a new vault key in place, so committing the kit
        // prepared against the previous key throws a state error with the kitStale code.
        test::run(h.model->createVault(kPassword)); // a new vault key in its place
        const auto error = test::thrown<StateError>([&] { test::run(h.model->commitRecoveryKit(std::move(kit))); });
        QVERIFY(error);
        QCOMPARE(error->code(), StateCode::kitStale);
    }

    // Expired trash that cannot be saved away must not turn the right password down.
    void unlockSucceedsWhenThePurgeCannotBeSaved()
    {
        Harness h;
        vaultWithItems(h);
        test::run(h.model->unlock(kPassword));
        // Item "a" goes to the trash and the clock moves 31 days, so on the next unlock it counts
        // as expired trash to purge.
        test::run(h.model->deleteItem(QStringLiteral("a")));
        h.model->lock();
        h.time.advance(std::chrono::days(31));

        AppModel &model = h.start();
        {
            BlockedSaves blocked(h);
            test::StderrCapture errors;
            // With saves blocked the purge cannot be written, yet unlock succeeds and the failure
            // is only logged.
            QCOMPARE(unlockOutcome(model, kPassword), QStringLiteral("unlocked"));
            QVERIFY2(errors.text().contains("tavlik: expired trash not yet removed"), errors.text().constData());
        }
        // The purged item is gone from the model at once; the file keeps it until a later save,
        // here saving "c", writes the purge out.
        QVERIFY(!model.items().contains(QStringLiteral("a")));
        QVERIFY(fileHasEntry(h, "a")); // still in the file
        test::run(model.saveItem(QStringLiteral("c"), h.website(QStringLiteral("C"))));
        QVERIFY(!fileHasEntry(h, "a")); // gone with the next save
    }

    // A reader beside another writer refuses before anything changes, and
    // once it may write it starts from the file as it is now.
    void becomingWriterRereadsTheFile()
    {
        Harness h;
        vaultWithItems(h);
        h.start();
        AppModel &reader = *h.model;
        // In read-only mode the model unlocks but may not write.
        reader.setReadOnly(true);
        QCOMPARE(unlockOutcome(reader, kPassword), QStringLiteral("unlocked"));

        // Meanwhile another program adds an item.
        LocalStore otherStore(h.vaultPath());
        // A second model with its own store over the same path acts as the other program; its
        // prompt callback answers false every time.
        AppModel other([](QString) -> QCoro::Task<bool> { co_return false; }, otherStore,
                       AppServices{h.preferences, h.clipboard, h.secure, h.time, h.time});
        test::run(other.init());
        test::run(other.unlock(kPassword));
        test::run(other.saveItem(QStringLiteral("c"), h.website(QStringLiteral("Added elsewhere"))));

        // Becoming a writer rereads the file, so "c" from the other model is present before "d" is
        // added.
        test::run(reader.becomeWriter());
        QVERIFY(!reader.readOnly());
        QCOMPARE(reader.state(), VaultState::unlocked);
        QVERIFY(reader.items().contains(QStringLiteral("c")));
        test::run(reader.saveItem(QStringLiteral("d"), h.website(QStringLiteral("Mine"))));
        const Json saved = readVaultJson(h);
        QCOMPARE(saved["items"].size(), size_t(4)); // a, b, c and d: nothing lost
    }

    // A lock asked for while an unlock or a reload waits (key derivation,
    // opening the items on the workers) wins: nothing opened stays in memory.
    void lockWhileUnlockingWins_data()
    {
        QTest::addColumn<bool>("reload");
        QTest::newRow("unlock") << false;
        QTest::newRow("reload as writer") << true;
    }
    void lockWhileUnlockingWins()
    {
        QFETCH(bool, reload);
        Harness h;
        vaultWithItems(h);
        h.start();
        AppModel &model = *h.model;
        if (reload) {
            model.setReadOnly(true);
            test::run(model.unlock(kPassword));
        }
        // Every worker busy until the lock: what the model hands over waits.
        QThreadPool *pool = QThreadPool::globalInstance();
        QSemaphore started;
        QSemaphore release;
        QList<QFuture<void>> busy;
        for (int i = 0; i < pool->maxThreadCount(); ++i)
            busy.append(QtConcurrent::run(pool, [&started, &release] {
                started.release();
                release.acquire();
            }));
        // Waits until each blocker is running, so no pool thread is free when the model's work is
        // queued.
        started.acquire(pool->maxThreadCount());
        QCoro::Task<> waiting = reload ? model.becomeWriter() : model.unlock(kPassword);
        QVERIFY(!waiting.isReady()); // it waits for a worker
        // The lock comes while the task is pending; only then are the workers freed and the task
        // run to its end.
        model.lock();
        release.release(pool->maxThreadCount());
        // Each blocker finishes before the semaphores it captured by reference go out of scope.
        for (QFuture<void> &task : busy)
            task.waitForFinished();
        test::run(std::move(waiting));
        // After the pending work completes, nothing it opened remains: locked, no key, no items.
        QCOMPARE(model.state(), VaultState::locked);
        QVERIFY(!model.hasVaultKey());
        QVERIFY(model.items().isEmpty());
    }

    void becomingWriterLocksWhenTheFileHoldsAnotherVault()
    {
        Harness h;
        vaultWithItems(h);
        h.start();
        h.model->setReadOnly(true);
        test::run(h.model->unlock(kPassword));
        Harness other;
        other.startWithVault(kPassword);
        // The file now holds a different vault under the same password, so rereading it on
        // becoming a writer ends locked with no key.
        writeVaultJson(h, readVaultJson(other));
        test::run(h.model->becomeWriter());
        QCOMPARE(h.model->state(), VaultState::locked);
        QVERIFY(!h.model->hasVaultKey());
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
        // Erasing vault_key_recovery from the file is enough for a restarted model to report that
        // recovery is not possible.
        json.erase("vault_key_recovery");
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(json.dump()));
        file.close();
        QVERIFY(!h.start().canRecover());
    }
};

// Runs the slots without a GUI application.
QTEST_GUILESS_MAIN(TestAppModelKeys)
#include "tst_app_model_keys.moc"

// Start-up, settings, locking, the absence lock and the clipboard.

#include "app_model_harness.h"
#include "support/stderr_capture.h"

#include <QDir>
#include <QFile>

using namespace tavlik;
using namespace std::chrono_literals;
using test::Harness;

// Each slot builds its own Harness whose clock the test moves with h.time.advance, so the idle
// lock, the absence lock and the clipboard wipe happen at exact simulated instants.
class TestAppModelLifecycle : public QObject {
    Q_OBJECT
private slots:
    void startsWithoutVault_data()
    {
        // create says whether to write a file, content is what it holds, and diagnostic whether
        // startup should report a failed load.
        QTest::addColumn<bool>("create");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("diagnostic");
        QTest::newRow("no file") << false << QByteArray() << false;
        // A file of white space only counts as no vault without a diagnostic, like a missing file;
        // unparseable JSON or a JSON object of another format is reported.
        QTest::newRow("white space") << true << QByteArray(" \n ") << false;
        QTest::newRow("invalid JSON") << true << QByteArray("{not json") << true;
        QTest::newRow("another program's file") << true << QByteArray(R"({"format":"x"})") << true;
    }
    void startsWithoutVault()
    {
        QFETCH(bool, create);
        QFETCH(QByteArray, content);
        QFETCH(bool, diagnostic);
        Harness h;
        if (create) {
            QFile file(h.vaultPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        test::StderrCapture errors;
        AppModel &model = h.start();
        QCOMPARE(model.state(), VaultState::noVault);
        QVERIFY(!model.doc());
        // The failed-load report goes to stderr with its fixed prefix, only in the rows that
        // expect it.
        QCOMPARE(errors.text().startsWith("tavlik: vault load failed: "), diagnostic);

        // Creating a vault then keeps an unreadable file aside.
        test::run(model.createVault(QStringLiteral("pw")));
        // Only a file reported as unreadable is set aside, under a name matching
        // vault.json.unreadable-*, when the new vault is created; white space leaves no such copy.
        const QStringList aside = QDir(h.dir.path()).entryList({QStringLiteral("vault.json.unreadable-*")});
        QCOMPARE(aside.size(), diagnostic ? 1 : 0);
    }

    void existingVaultStartsLocked()
    {
        Harness h;
        h.startWithVault();
        QSignalSpy changed(h.model.get(), &AppModel::changed);
        // startWithVault leaves its model unlocked; starting again over the same file loads the
        // document but holds no key, so the state is locked.
        AppModel &model = h.start();
        QCOMPARE(model.state(), VaultState::locked);
        QVERIFY(model.doc());
        QVERIFY(!model.hasVaultKey());
    }

    void settingsAreReadWithDefaults()
    {
        Harness h;
        // With no stored values the defaults are 5 minutes of auto-lock, 30 seconds for the
        // clipboard and for revealing, biometrics off, the system theme and no locale override.
        h.preferences.values.clear();
        AppModel &model = h.start();
        QCOMPARE(model.autoLockMinutes(), 5);
        QCOMPARE(model.clipboardSeconds(), 30);
        QCOMPARE(model.revealSeconds(), 30);
        QVERIFY(!model.biometricsEnabled());
        QCOMPARE(model.themeMode(), AppThemeMode::system);
        QVERIFY(!model.localeOverride());

        // A number stored as text, "60", is read as 60, and theme value 2 reads as dark.
        h.preferences.values = {{"autoLockMinutes", 15},     {"clipboardSeconds", "60"}, {"revealSeconds", 10},
                                {"biometricsEnabled", true}, {"themeMode", 2},           {"locale", "nl"}};
        AppModel &restarted = h.start();
        QCOMPARE(restarted.autoLockMinutes(), 15);
        QCOMPARE(restarted.clipboardSeconds(), 60);
        QCOMPARE(restarted.revealSeconds(), 10);
        QVERIFY(restarted.biometricsEnabled());
        QCOMPARE(restarted.themeMode(), AppThemeMode::dark);
        QCOMPARE(restarted.localeOverride(), std::optional<QString>(QStringLiteral("nl")));

        // An out-of-range theme value, 7, falls back to system.
        h.preferences.values = {{"themeMode", 7}};
        QCOMPARE(h.start().themeMode(), AppThemeMode::system);
    }

    void settersStoreAndNotify()
    {
        Harness h;
        AppModel &model = h.start();
        QSignalSpy changed(&model, &AppModel::changed);
        // Each of the five setters stores its value and emits changed once, giving the count of 5.
        test::run(model.setAutoLockMinutes(60));
        test::run(model.setClipboardSeconds(10));
        test::run(model.setRevealSeconds(60));
        test::run(model.setThemeMode(AppThemeMode::light));
        test::run(model.setLocaleOverride(QStringLiteral("es")));
        QCOMPARE(changed.count(), 5);
        QCOMPARE(h.preferences.values.value("autoLockMinutes").toInt(), 60);
        QCOMPARE(h.preferences.values.value("clipboardSeconds").toInt(), 10);
        QCOMPARE(h.preferences.values.value("revealSeconds").toInt(), 60);
        // Light is stored as 1.
        QCOMPARE(h.preferences.values.value("themeMode").toInt(), 1);
        QCOMPARE(h.preferences.values.value("locale").toString(), QStringLiteral("es"));
        // Clearing the override removes the key rather than storing an empty value.
        test::run(model.setLocaleOverride(std::nullopt));
        QVERIFY(!h.preferences.values.contains("locale"));
        QVERIFY(!model.localeOverride());
    }

    void observersAreCalledInRegistrationOrder()
    {
        Harness h;
        AppModel &model = h.start();
        QStringList calls;
        // Both slots listen to the same signal; lock on this vault-less model still emits changed,
        // and the calls arrive in connection order.
        connect(&model, &AppModel::changed, this, [&] { calls << "first"; });
        connect(&model, &AppModel::changed, this, [&] { calls << "second"; });
        model.lock();
        QCOMPARE(calls, (QStringList{"first", "second"}));
    }

    void idleLockBetweenSixtyAndEightySeconds()
    {
        Harness h;
        // With one minute of auto-lock, idleness is checked every 20 s from the unlock: the tick
        // at 60 s sees exactly 60 s and leaves it unlocked, the tick at 80 s sees 80 s and locks,
        // so the lock needs idleness beyond the delay.
        h.preferences.values.insert("autoLockMinutes", 1);
        h.startWithVault();
        AppModel &model = *h.model;
        QCOMPARE(model.state(), VaultState::unlocked);
        h.time.advance(79s);
        QCOMPARE(model.state(), VaultState::unlocked);
        h.time.advance(1s);
        QCOMPARE(model.state(), VaultState::locked);
        // Locking drops the key and empties the items.
        QVERIFY(!model.hasVaultKey());
        QVERIFY(model.items().isEmpty());
    }

    void activityPostponesTheIdleLock()
    {
        Harness h;
        h.preferences.values.insert("autoLockMinutes", 1);
        h.startWithVault();
        h.time.advance(50s);
        h.model->markActivity();
        h.time.advance(69s); // ticks at 60, 80, 100 see at most 50 s of idleness
        QCOMPARE(h.model->state(), VaultState::unlocked);
        h.time.advance(1s); // the tick at 120 sees 70 s
        QCOMPARE(h.model->state(), VaultState::locked);
    }

    void absenceLock_data()
    {
        // With a five-minute delay, an absence of exactly 300 s keeps the vault open and 301 s
        // locks it, so the absence must exceed the delay.
        QTest::addColumn<qint64>("absentSeconds");
        QTest::addColumn<bool>("locks");
        QTest::newRow("exactly the delay") << qint64(300) << false;
        QTest::newRow("one second more") << qint64(301) << true;
    }
    void absenceLock()
    {
        QFETCH(qint64, absentSeconds);
        QFETCH(bool, locks);
        Harness h;
        h.preferences.values.insert("autoLockMinutes", 5);
        h.startWithVault();
        AppModel &model = *h.model;
        // Paused 10 s after unlocking, so the idle ticks (every 20 s from the
        // unlock) never see more than the delay since the last activity.
        h.time.advance(10s);
        model.markActivity();
        model.onLifecyclePaused();
        h.time.advance(std::chrono::seconds(absentSeconds));
        // Nothing happens during the pause; the absence is judged on resume.
        QCOMPARE(model.state(), VaultState::unlocked);
        model.onLifecycleResumed();
        QCOMPARE(model.state(), locks ? VaultState::locked : VaultState::unlocked);
    }

    // The desktop session's lock (screen lock, sleep, another session)
    // locks the vault unless the setting is off; on by default.
    void sessionLock_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("locks");
        // With nothing stored the session lock defaults to on.
        QTest::newRow("never set") << QVariant() << true;
        QTest::newRow("on") << QVariant(true) << true;
        QTest::newRow("off") << QVariant(false) << false;
    }
    void sessionLock()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, locks);
        Harness h;
        if (stored.isValid())
            h.preferences.values.insert("lockWithSession", stored);
        h.startWithVault();
        AppModel &model = *h.model;
        QCOMPARE(model.lockWithSession(), locks);
        model.onSessionLocked();
        QCOMPARE(model.state(), locks ? VaultState::locked : VaultState::unlocked);
        model.onSessionLocked(); // locked already, or still off: nothing changes
        QCOMPARE(model.state(), locks ? VaultState::locked : VaultState::unlocked);
    }

    void sessionLockSettingIsKept()
    {
        Harness h;
        h.startWithVault();
        test::run(h.model->setLockWithSession(false));
        // The setting is stored as a bool and takes effect on the very next onSessionLocked.
        QCOMPARE(h.preferences.values.value("lockWithSession"), QVariant(false));
        h.model->onSessionLocked();
        QCOMPARE(h.model->state(), VaultState::unlocked);
        test::run(h.model->setLockWithSession(true));
        QCOMPARE(h.preferences.values.value("lockWithSession"), QVariant(true));
        h.model->onSessionLocked();
        QCOMPARE(h.model->state(), VaultState::locked);
    }

    void resumingWhileLockedDoesNothingAndClearsThePause()
    {
        Harness h;
        h.startWithVault();
        AppModel &model = *h.model;
        // Locking after a pause clears it: the resume an hour later changes nothing, and a resume
        // right after the next unlock does not count that hour.
        model.onLifecyclePaused();
        model.lock();
        h.time.advance(3600s);
        model.onLifecycleResumed();
        QCOMPARE(model.state(), VaultState::locked);
        test::run(model.unlock(QStringLiteral("correct horse")));
        model.onLifecycleResumed(); // the earlier pause was cleared
        QCOMPARE(model.state(), VaultState::unlocked);
    }

    void lockWhileLockedStillNotifies()
    {
        Harness h;
        h.startWithVault();
        h.model->lock();
        // The spy starts after the first lock; a second lock on a locked vault still emits changed
        // exactly once.
        QSignalSpy changed(h.model.get(), &AppModel::changed);
        h.model->lock();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(h.model->state(), VaultState::locked);
    }

    void clipboardIsWipedOnceAfterTheLastCopy()
    {
        Harness h;
        AppModel &model = h.start();
        // The wipe is timed from the last copy: copies at 0 s and 10 s, nothing wiped at 39 s, an
        // empty write at 40 s, and no further write after.
        test::run(model.copySecret(QStringLiteral("first")));
        h.time.advance(10s);
        test::run(model.copySecret(QStringLiteral("second")));
        h.time.advance(29s);
        QCOMPARE(h.clipboard.writes, (QStringList{"first", "second"}));
        h.time.advance(1s);
        QCOMPARE(h.clipboard.writes, (QStringList{"first", "second", ""}));
        h.time.advance(120s);
        QCOMPARE(h.clipboard.writes.size(), 3);
    }

    // The person copied something else meanwhile: the countdown's end leaves
    // their text alone.
    void clipboardWipeLeavesTextCopiedElsewhere()
    {
        Harness h;
        AppModel &model = h.start();
        test::run(model.copySecret(QStringLiteral("secret")));
        // copyElsewhere marks the clipboard as no longer holding this model's text, so the wipe at
        // 30 s writes nothing.
        h.clipboard.copyElsewhere();
        h.time.advance(30s);
        QCOMPARE(h.clipboard.writes, (QStringList{"secret"}));
        QVERIFY(!h.clipboard.ours);
    }

    // A screen or list may still share a decrypted text when the vault locks:
    // its buffer is wiped all the same.
    void lockWipesDecryptedTextsEvenWhereShared()
    {
        Harness h;
        h.startWithVault();
        const QString secret = QStringLiteral("correct-battery-staple-42");
        const QString id = test::run(h.model->saveItem(std::nullopt, h.website(QStringLiteral("Bank"), secret)));
        h.model->lock();
        test::run(h.model->unlock(QStringLiteral("correct horse")));

        // Copies of the model's strings share its buffer; raw points into it, so the loop reads
        // the memory the model held after the lock.
        QString heldByAScreen = h.model->items().find(id)->field(QStringLiteral("password"));
        QString nameHeld = h.model->items().find(id)->name;
        const QChar *raw = heldByAScreen.constData(); // the model's own buffer, shared
        const qsizetype length = heldByAScreen.size();
        QCOMPARE(heldByAScreen, secret);
        h.model->lock();
        for (qsizetype i = 0; i < length; ++i)
            QCOMPARE(raw[i].unicode(), char16_t(0));
        // The held name "Bank" becomes four NUL characters: the wipe reaches every copy sharing a
        // buffer.
        QCOMPARE(nameHeld, QString(4, QChar(0)));
    }

    void pendingClipboardWipeCanRunAtOnce()
    {
        Harness h;
        AppModel &model = h.start();
        model.wipePendingClipboard(); // nothing copied: nothing written
        QVERIFY(h.clipboard.writes.isEmpty());
        test::run(model.copySecret(QStringLiteral("secret")));
        model.wipePendingClipboard(); // e.g. on quit
        QCOMPARE(h.clipboard.writes, (QStringList{"secret", ""}));
        h.time.advance(60s);
        QCOMPARE(h.clipboard.writes.size(), 2); // the timed wipe is gone with it
    }

    void lockDoesNotStopTheClipboardCountdown()
    {
        Harness h;
        h.startWithVault();
        // Locking leaves the pending wipe in place, so it still writes an empty text 30 s after
        // the copy.
        test::run(h.model->copySecret(QStringLiteral("secret")));
        h.model->lock();
        h.time.advance(30s);
        QCOMPARE(h.clipboard.writes.last(), QString());
    }
};

// Runs the slots without a GUI application.
QTEST_GUILESS_MAIN(TestAppModelLifecycle)
#include "tst_app_model_lifecycle.moc"

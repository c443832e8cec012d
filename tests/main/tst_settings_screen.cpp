// The settings tab as a person uses it: pickers (dialog or bottom sheet),
// theme and language, the change of the master password and its failures,
// the sync service address, a new recovery kit.
#include "core/api/api_client.h"
#include "l10n/localization.h"
#include "main/app_harness.h"
#include "ui/screens/change_master_dialog.h"
#include "ui/screens/home_shell.h"
#include "ui/screens/new_password_input.h"
#include "ui/screens/recovery_kit_screen.h"
#include "ui/screens/settings_row.h"
#include "ui/screens/settings_screen.h"
#include "ui/widgets/bottom_sheet.h"
#include "ui/widgets/button.h"
#include "ui/widgets/message_bar.h"
#include "ui/widgets/password_field.h"
#include "ui/widgets/password_prompt_dialog.h"
#include "ui/widgets/switch_toggle.h"

#include <QApplication>
#include <QLineEdit>

using namespace tavlik;
using test::AppHarness;
using test::kMaster;
using test::type;

namespace {

// A long multi-word passphrase. The "changed" row expects success with it, so it passes the
// strength rule that "a" fails.
const QString kNewMaster = QStringLiteral("Purple-Elephant-Kettle-Drum-97");

// An unlocked vault with the settings tab shown.
SettingsScreen *openSettings(AppHarness &h, QSize size = QSize(1280, 820))
{
    // Index 3 is the settings tab, the same index reopenLinked selects. The size picks the layout,
    // so the pickers rows can test both sides of the 840-wide breakpoint.
    return h.openTab<SettingsScreen>(3, size);
}

// The vault linked to an account (as a sign-in leaves it), the app started
// again and unlocked, the settings tab shown.
SettingsScreen *reopenLinked(AppHarness &h)
{
    // The vault is locked before its file is rewritten directly through LocalStore, so the edit is
    // made outside the running session.
    h.app->model().lock();
    LocalStore store(h.vaultFile());
    // test::run drives the asynchronous load to its end; dereferencing its result gives the stored
    // document to edit.
    VaultDocument doc = *test::run(store.load());
    doc.accountEmail = QStringLiteral("alice@example.org");
    test::run(store.save(doc));
    // Starting the harness again makes the app read the edited file. Unlocking with kMaster still
    // works because only the email changed.
    h.start();
    test::run(h.app->model().unlock(kMaster));
    auto *shell = h.root<HomeShell>();
    // The helper returns a pointer, so it cannot use QVERIFY, which returns from a void function.
    // qFatal aborts the run instead.
    if (!shell)
        qFatal("no home shell");
    shell->selectTab(3);
    // Callers replace their earlier SettingsScreen pointer with this one, because the app was
    // started again.
    return qobject_cast<SettingsScreen *>(shell->tab(3));
}

// Dialogs and sheets are searched for by object name under the top-level window, not under the
// screen. A null result means the layer is closed, which the tests poll for after a dismissal.
Overlay *openLayer(QWidget *screen, const QString &name) { return screen->window()->findChild<Overlay *>(name); }

} // namespace

// Each private slot is one Qt Test case. A slot ending in _data supplies rows, and the slot of the
// same name runs once per row. Every case builds its own AppHarness, so nothing carries over
// between cases.
class TestSettingsScreen : public QObject {
    Q_OBJECT
private slots:
    // A choice row opens a dialog from 840 wide and a bottom sheet below;
    // a pick applies, a dismissal changes nothing.
    void pickers_data()
    {
        // "choice" is both the suffix of the option's object name and the number the model stores.
        // "shown" is the text the row displays after the pick.
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("row");
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("shown");
        QTest::newRow("auto-lock, wide") << QSize(1280, 820) << "autoLock" << 15 << "15 min";
        QTest::newRow("auto-lock, narrow") << QSize(420, 820) << "autoLock" << 60 << "60 min";
        // 840 and 839 sit on either side of the breakpoint: at 840 the picker must not be a
        // BottomSheet, at 839 it must be.
        QTest::newRow("clipboard, 840 wide") << QSize(840, 820) << "clipboard" << 120 << "120 s";
        QTest::newRow("secret display, narrow") << QSize(839, 820) << "reveal" << 10 << "10 s";
    }
    void pickers()
    {
        QFETCH(QSize, size);
        QFETCH(QString, row);
        QFETCH(int, choice);
        QFETCH(QString, shown);
        AppHarness h;
        SettingsScreen *settings = openSettings(h, size);
        SettingsRow *choiceRow = settings->row(row);
        // Kept so the Escape dismissal below can be shown to leave the row's value untouched.
        const QString before = choiceRow->value();

        QTest::mouseClick(choiceRow, Qt::LeftButton);
        Overlay *picker = openLayer(settings, QStringLiteral("settingsPicker"));
        QVERIFY(picker);
        // Two booleans are compared. At 1280 wide the picker is not a BottomSheet and the width is
        // at least 840, so both sides are true. At 420 wide both sides are false.
        QCOMPARE(qobject_cast<BottomSheet *>(picker) == nullptr, size.width() >= 840);
        QTest::keyClick(picker, Qt::Key_Escape);
        // Closing is polled rather than checked once, because the layer does not have to vanish in
        // the same event-loop pass as the key press.
        QTRY_VERIFY(!openLayer(settings, QStringLiteral("settingsPicker")));
        QCOMPARE(choiceRow->value(), before);

        QTest::mouseClick(choiceRow, Qt::LeftButton);
        picker = openLayer(settings, QStringLiteral("settingsPicker"));
        QVERIFY(picker);
        // For example, "choice15" is the 15-minute entry of the auto-lock picker.
        auto *option = picker->findChild<SettingsRow *>(QStringLiteral("choice%1").arg(choice));
        QVERIFY(option);
        QTest::mouseClick(option, Qt::LeftButton);
        QTRY_COMPARE(choiceRow->value(), shown);
        const AppModel &model = h.app->model();
        // Each row name maps to its own model getter. Any row other than autoLock and clipboard is
        // read as the reveal duration.
        const int stored = row == u"autoLock"    ? model.autoLockMinutes()
                           : row == u"clipboard" ? model.clipboardSeconds()
                                                 : model.revealSeconds();
        QCOMPARE(stored, choice);
    }

    // Theme and language radio rows follow the model; "System" is the
    // language row while no override is stored, whatever the system's.
    void themeAndLanguage()
    {
        AppHarness h;
        SettingsScreen *settings = openSettings(h);
        AppModel &model = h.app->model();
        // A fresh harness starts with the theme following the system.
        QVERIFY(settings->row(QStringLiteral("theme.system"))->isChecked());
        QTest::mouseClick(settings->row(QStringLiteral("theme.dark")), Qt::LeftButton);
        QCOMPARE(model.themeMode(), AppThemeMode::dark);
        QVERIFY(settings->row(QStringLiteral("theme.dark"))->isChecked());
        QVERIFY(!settings->row(QStringLiteral("theme.system"))->isChecked());

        QVERIFY(settings->row(QStringLiteral("language.system"))->isChecked());
        QVERIFY(!settings->row(QStringLiteral("language.en"))->isChecked());
        // Language names stay in their own language: Dutch reads "Nederlands" here and again after
        // the switch to Italian.
        QCOMPARE(settings->row(QStringLiteral("language.nl"))->title(), QStringLiteral("Nederlands"));
        QTest::mouseClick(settings->row(QStringLiteral("language.it")), Qt::LeftButton);
        QCOMPARE(model.localeOverride(), std::optional<QString>(QStringLiteral("it")));
        // Polled because retranslation follows the override change. The expected text comes from
        // the Italian localization table, not a literal, so wording changes do not break the
        // check.
        QTRY_COMPARE(settings->row(QStringLiteral("changeMaster"))->title(),
                     lookupAppLocalizations(u"it").settingsChangeMaster());
        QCOMPARE(settings->row(QStringLiteral("language.nl"))->title(), QStringLiteral("Nederlands"));
        QTest::mouseClick(settings->row(QStringLiteral("language.system")), Qt::LeftButton);
        // Choosing System clears the override to nullopt instead of storing a language code.
        QCOMPARE(model.localeOverride(), std::nullopt);
        QVERIFY(settings->row(QStringLiteral("language.system"))->isChecked());
        QVERIFY(!settings->row(QStringLiteral("language.it"))->isChecked());
    }

    // The password change: refusals send nothing; a wrong current password
    // and a lost network each get their own text; success changes it.
    void changeMasterPassword_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<bool>("linkedOffline");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("changed");
        // The confirmation differs from the new password only by a trailing "x".
        QTest::newRow("mismatch") << kMaster << kNewMaster << kNewMaster + "x" << false
                                  << "The two entries do not match." << false;
        // A one-character password falls below the 60-bit entropy rule named in the message.
        QTest::newRow("too weak") << kMaster << "a"
                                  << "a" << false << "Choose a password of at least 60 bits of entropy." << false;
        QTest::newRow("wrong current") << "not-the-password" << kNewMaster << kNewMaster << false
                                       << "Incorrect master password." << false;
        // Only this row links the vault, and it links it to an address that cannot answer, so the
        // change fails with the offline text instead of succeeding.
        QTest::newRow("offline") << kMaster << kNewMaster << kNewMaster << true << "Offline. Check your connection."
                                 << false;
        QTest::newRow("changed") << kMaster << kNewMaster << kNewMaster << false << "Master password changed." << true;
    }
    void changeMasterPassword()
    {
        QFETCH(QString, current);
        QFETCH(QString, next);
        QFETCH(QString, confirmation);
        QFETCH(bool, linkedOffline);
        QFETCH(QString, message);
        QFETCH(bool, changed);
        AppHarness h;
        SettingsScreen *settings = openSettings(h);
        if (linkedOffline) {
            // Linked to a service nobody answers at (a closed loopback port).
            h.app->model().setServerUrl(QStringLiteral("http://127.0.0.1:1"));
            settings = reopenLinked(h);
        }
        // The raw file bytes are kept so each refused or failed case can prove the vault file is
        // unchanged byte for byte. The result is an empty array if the file cannot be opened.
        const QByteArray fileBefore = [&] {
            QFile file(h.vaultFile());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();

        QTest::mouseClick(settings->row(QStringLiteral("changeMaster")), Qt::LeftButton);
        auto *dialog = qobject_cast<ChangeMasterDialog *>(openLayer(settings, QStringLiteral("changeMasterDialog")));
        QVERIFY(dialog);
        // Focus lands on the current-password field once the dialog is shown, so this is polled.
        QTRY_COMPARE(QApplication::focusWidget(), dialog->currentField());
        type(dialog->currentField(), current);
        type(dialog->newInput()->field(), next);
        type(dialog->confirmField(), confirmation);
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        // Each row has its own message-bar text, and the dialog closes in every case, including
        // the refusals.
        QTRY_COMPARE(h.app->messageBar().text(), message);
        QTRY_VERIFY(!openLayer(settings, QStringLiteral("changeMasterDialog")));

        // Locking and unlocking again checks which password the stored vault accepts, not just the
        // state held in memory.
        h.app->model().lock();
        if (changed) {
            test::run(h.app->model().unlock(kNewMaster));
            QCOMPARE(h.app->model().state(), VaultState::unlocked);
            // On success the file is expected to differ, so the byte comparison below applies only
            // to the failures.
            return;
        }
        QFile file(h.vaultFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Unchanged bytes, and then a successful unlock with the old password, show that a failure
        // wrote nothing.
        QCOMPARE(file.readAll(), fileBefore);
        test::run(h.app->model().unlock(kMaster));
        QCOMPARE(h.app->model().state(), VaultState::unlocked);
    }

    // The address of one's own service: https, or http to this computer;
    // shown only while no account is linked.
    void serviceAddress()
    {
        AppHarness h;
        SettingsScreen *settings = openSettings(h);
        AppModel &model = h.app->model();
        SettingsRow *server = settings->row(QStringLiteral("server"));
        // isVisibleTo checks visibility relative to the screen, so it holds whether or not the
        // window itself is shown.
        QVERIFY(server->isVisibleTo(settings));
        QCOMPARE(server->subtitle(), api::defaultServiceAddress());

        QTest::mouseClick(server, Qt::LeftButton);
        Overlay *dialog = openLayer(settings, QStringLiteral("serverDialog"));
        QVERIFY(dialog);
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("serverField"));
        // Plain http to a remote host is refused: the message appears, the dialog stays open and
        // the model keeps the default address.
        type(field, QStringLiteral("http://sync.example.org"));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(h.app->messageBar().text(),
                 QStringLiteral("The address must start with https:// (http:// only for this computer)."));
        QVERIFY(openLayer(settings, QStringLiteral("serverDialog")));
        QCOMPARE(model.serverUrl(), api::defaultServiceAddress());

        type(field, QStringLiteral("http://127.0.0.1:8787/"));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(!openLayer(settings, QStringLiteral("serverDialog")));
        QCOMPARE(model.serverUrl(), QStringLiteral("http://127.0.0.1:8787"));
        QCOMPARE(h.preferences.values.value(QStringLiteral("serverUrl")).toString(),
                 QStringLiteral("http://127.0.0.1:8787"));
        // The row's subtitle follows the stored address, so this is polled.
        QTRY_COMPARE(server->subtitle(), QStringLiteral("http://127.0.0.1:8787"));

        // Emptied: back to the build's address.
        QTest::mouseClick(server, Qt::LeftButton);
        dialog = openLayer(settings, QStringLiteral("serverDialog"));
        field = dialog->findChild<QLineEdit *>(QStringLiteral("serverField"));
        // The dialog opens prefilled with the address now in use.
        QCOMPARE(field->text(), QStringLiteral("http://127.0.0.1:8787"));
        field->clear();
        // Confirming an empty field goes back to the default address and removes the preference
        // key instead of storing an empty string.
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(model.serverUrl(), api::defaultServiceAddress());
        QVERIFY(!h.preferences.values.contains(QStringLiteral("serverUrl")));

        // A linked vault keeps its service: the row goes.
        settings = reopenLinked(h);
        QVERIFY(!settings->row(QStringLiteral("server"))->isVisibleTo(settings));
        QCOMPARE(settings->row(QStringLiteral("account"))->title(), QStringLiteral("Signed in: alice@example.org"));
        // Waits until syncing() is false before the case ends.
        QTRY_VERIFY(!h.app->model().syncing());
    }

    // A new kit: the master password first; a wrong one opens nothing, the
    // right one opens the kit screen (the kit is the vault's once confirmed).
    void newRecoveryKit()
    {
        AppHarness h;
        SettingsScreen *settings = openSettings(h);
        // std::optional equality also covers a vault with no recovery data: two empty values
        // compare equal.
        const std::optional<QString> oldRecovery = h.app->model().doc()->vaultKeyRecovery;
        // The wrong password is tried first. Each pass clicks the newKit row again and answers a
        // fresh prompt.
        for (const QString &password : {QStringLiteral("wrong-password"), kMaster}) {
            QTest::mouseClick(settings->row(QStringLiteral("newKit")), Qt::LeftButton);
            PasswordPromptDialog *prompt = nullptr;
            // The assignment sits inside the polled condition, so findChild is retried until a
            // prompt exists. The doubled parentheses mark the assignment as intended.
            QTRY_VERIFY((prompt = settings->window()->findChild<PasswordPromptDialog *>()));
            type(prompt->field(), password);
            QTest::keyClick(prompt->field(), Qt::Key_Return);
            // Only the wrong pass checks for the error and for the absence of a kit screen. The
            // kMaster pass is checked after the loop.
            if (password != kMaster) {
                QTRY_COMPARE(h.app->messageBar().text(), QStringLiteral("Incorrect master password."));
                QVERIFY(!h.top<RecoveryKitScreen>());
            }
        }
        QTRY_VERIFY(h.top<RecoveryKitScreen>());
        QCOMPARE(h.app->model().doc()->vaultKeyRecovery, oldRecovery); // not yet the vault's
    }

    // The biometric switch follows and sets the model.
    void biometricsSwitch()
    {
        AppHarness h;
        SettingsScreen *settings = openSettings(h);
        QVERIFY(!settings->biometricsSwitch()->isChecked());
        // Clicking the row and clicking the switch itself both toggle the same model setting.
        QTest::mouseClick(settings->row(QStringLiteral("biometrics")), Qt::LeftButton);
        QTRY_VERIFY(h.app->model().biometricsEnabled());
        QVERIFY(settings->biometricsSwitch()->isChecked());
        QTest::mouseClick(settings->biometricsSwitch(), Qt::LeftButton);
        QTRY_VERIFY(!h.app->model().biometricsEnabled());
    }

    // "Lock when the screen locks" is on at first; off, a session lock
    // from the desktop leaves the vault open; on again, it locks it and the
    // settings page (which shows vault contents) closes.
    void lockWithSessionSwitch()
    {
        AppHarness h;
        SettingsScreen *settings = openSettings(h);
        QVERIFY(settings->lockWithSessionSwitch()->isChecked());
        // The accessible name is what assistive tools read for the switch.
        QCOMPARE(settings->lockWithSessionSwitch()->accessibleName(), QStringLiteral("Lock when the screen locks"));
        QTest::mouseClick(settings->row(QStringLiteral("lockWithSession")), Qt::LeftButton);
        QTRY_VERIFY(!h.app->model().lockWithSession());
        QVERIFY(!settings->lockWithSessionSwitch()->isChecked());
        // Turning it off stores a false bool under the "lockWithSession" preference.
        QCOMPARE(h.preferences.values.value(QStringLiteral("lockWithSession")), QVariant(false));
        // h.sessionLock stands in for the desktop's session lock. With the setting off, the vault
        // is still unlocked right after the call.
        h.sessionLock.lockSession();
        QCOMPARE(h.app->model().state(), VaultState::unlocked);
        QTest::mouseClick(settings->lockWithSessionSwitch(), Qt::LeftButton);
        QTRY_VERIFY(h.app->model().lockWithSession());
        h.sessionLock.lockSession();
        QCOMPARE(h.app->model().state(), VaultState::locked);
    }
};

// QTEST_MAIN supplies main() and the application object, then runs every slot. The .moc include
// provides the Q_OBJECT code for a class defined in a .cpp file.
QTEST_MAIN(TestSettingsScreen)
#include "tst_settings_screen.moc"

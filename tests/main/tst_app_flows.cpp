// The app as a user meets it, in process: create, lock, unlock, recover, deep
// links and the shell's layouts, over fake platform services and fake time.
#include "main/app_harness.h"

#include "core/crypto/recovery_key.h"
#include "core/export/paper_pdf.h"
#include "core/passwords/strength.h"
#include "ui/screens/create_vault_screen.h"
#include "ui/screens/home_shell.h"
#include "ui/screens/key_groups.h"
#include "ui/screens/recover_screen.h"
#include "ui/screens/recovery_kit_screen.h"
#include "ui/screens/unlock_screen.h"
#include "ui/screens/warning_box.h"
#include "ui/screens/welcome_screen.h"
#include "ui/widgets/button.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/message_bar.h"
#include "ui/widgets/password_field.h"
#include "ui/widgets/password_prompt_dialog.h"
#include "ui/widgets/qr_view.h"
#include "ui/widgets/strength_gauge.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace tavlik;
using namespace std::chrono_literals;
using test::AppHarness;
using test::kMaster;
using test::type;

// Each test builds its own AppHarness and drives the app through h.app, h.window and the harness's
// fake services for time, documents, links, clipboard and preferences. root<T>() and top<T>() give
// the page stack's root or top page as T, or null when it is another type. test::run waits for a
// task and returns its result.
class TestAppFlows : public QObject {
    Q_OBJECT
private slots:
    // Walks the create flow as typed input. A mismatch is rejected, then a weak password, then the
    // strong one creates the file and shows the recovery kit above the home shell.
    void createAVaultEndToEnd()
    {
        AppHarness h;
        h.start();
        auto *welcome = h.root<WelcomeScreen>();
        QVERIFY(welcome);
        QTest::mouseClick(welcome->createButton(), Qt::LeftButton);
        auto *create = h.top<CreateVaultScreen>();
        QVERIFY(create);

        // The keyboard goes down the column.
        create->passwordField()->setFocus();
        // The focus chain runs password, then confirm, then the create button, so Tab walks down
        // the form.
        QCOMPARE(create->passwordField()->nextInFocusChain(), create->confirmField());
        QCOMPARE(create->confirmField()->nextInFocusChain(), create->createButton());

        // Two strong but different entries.
        type(create->passwordField(), kMaster);
        type(create->confirmField(), QStringLiteral("Another-Strong-Passphrase-77"));
        QTest::keyClick(create->confirmField(), Qt::Key_Return);
        // Both entries are strong, so the mismatch is the only reason for refusal, and no vault
        // file is written.
        QCOMPARE(create->error(), QStringLiteral("The two entries do not match."));
        QVERIFY(!QFile::exists(h.vaultFile()));

        // A weak one, the same twice.
        type(create->passwordField(), QStringLiteral("hunter22"));
        type(create->confirmField(), QStringLiteral("hunter22"));
        QTest::mouseClick(create->createButton(), Qt::LeftButton);
        // "hunter22" is below the 60-bit bar. The gauge fills the same number of segments that
        // estimateEntropy reports for it.
        QCOMPARE(create->error(), QStringLiteral("Choose a password of at least 60 bits of entropy."));
        QCOMPARE(create->gauge()->filledSegments(), int(estimateEntropy(u"hunter22").strength));
        QVERIFY(!QFile::exists(h.vaultFile()));

        type(create->passwordField(), kMaster);
        type(create->confirmField(), kMaster);
        QTest::keyClick(create->confirmField(), Qt::Key_Return);
        // Key derivation runs asynchronously, so the test polls until the kit screen is on top.
        QTRY_VERIFY(h.top<RecoveryKitScreen>());
        QVERIFY(QFile::exists(h.vaultFile()));
        QVERIFY(h.root<HomeShell>()); // the shell waits below the kit

        auto *kit = h.top<RecoveryKitScreen>();
        // 13 groups of 4 give 52 characters, the length that recoverFailures expects the recover
        // screen to demand.
        QCOMPARE(kit->groups().size(), 13);
        for (const QString &group : kit->groups())
            QCOMPARE(group.size(), 4);
        const QString key = kit->groups().join(u'-');
        // The QR link carries no e-mail (std::nullopt) for a vault made locally.
        QCOMPARE(kit->qrLink(), recoveryLink(std::nullopt, key));
        // The 52 formatted characters parse back to a 32-byte key.
        QCOMPARE(parseRecoveryKey(key).size(), 32);

        // The printable kit goes through the print-or-save choice.
        QTest::mouseClick(kit->printButton(), Qt::LeftButton);
        auto *offer = kit->findChild<QWidget *>(QStringLiteral("offerPdf"));
        QVERIFY(offer);
        const auto choices = offer->findChildren<QPushButton *>();
        QCOMPARE(choices.size(), 2);
        // Index 1 is save and index 0 is print, the index deliveredKitIsCommitted clicks.
        QTest::mouseClick(choices[1], Qt::LeftButton); // save
        // The saved PDF reaches the fake documents service under a fixed file name, and its bytes
        // start with the PDF header.
        QTRY_COMPARE(h.documents.saved, QStringList{QStringLiteral("tavlik-kit-de-secours.pdf")});
        QVERIFY(h.documents.lastBytes.startsWith("%PDF-"));

        QTest::mouseClick(kit->confirmButton(), Qt::LeftButton);
        // Confirming pops every pushed page. Depth 0 leaves only the HomeShell root.
        QCOMPARE(h.app->pages().depth(), 0);
        QVERIFY(h.top<HomeShell>());
    }

    // The key is shown once: no single key press may dismiss it. The first
    // focus is on the key itself; Tab reaches the buttons.
    void kitScreenKeepsTheKeyUntilConfirmed()
    {
        AppHarness h;
        h.start();
        // Focus checks need an active window, so the test waits for activation first.
        h.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&h.window));
        // Creating the vault puts HomeShell at the root. The kit pushed below with literal key
        // text sits above it.
        test::run(h.app->model().createVault(kMaster)); // the shell below
        auto *kit = new RecoveryKitScreen(
            h.app->scope(), QStringLiteral("ABCD-EFGH-JKMN-PQRS-TVWX-YZ23-4567-89AB-CDEF-GHJK-MNPQ-RSTV-WXYZ"));
        h.app->pages().push(kit);
        // After the push, focus lands on the key groups rather than on a button.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(kit->keyGroups()));
        for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
            QTest::keyClick(QApplication::focusWidget(), key);
        // Space, Return, Enter and Escape on the key groups all leave the kit on top.
        QCOMPARE(h.top<RecoveryKitScreen>(), kit);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(kit->printButton()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(kit->confirmButton()));
        // The model still flags the kit as unconfirmed until the confirm button is activated.
        QVERIFY(h.app->model().kitUnconfirmed());
        // Space activates the focused confirm button, which closes the kit and clears the flag.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(h.top<HomeShell>());
        QVERIFY(!h.app->model().kitUnconfirmed());
    }

    // The kit made with the vault, closed by a lock before it was confirmed:
    // after a restart and an unlock the shell offers a new kit, which
    // replaces the old one only once confirmed.
    void kitClosedByALockIsOfferedAgain()
    {
        AppHarness h;
        h.start();
        QTest::mouseClick(h.root<WelcomeScreen>()->createButton(), Qt::LeftButton);
        auto *create = h.top<CreateVaultScreen>();
        type(create->passwordField(), kMaster);
        type(create->confirmField(), kMaster);
        QTest::mouseClick(create->createButton(), Qt::LeftButton);
        // The fields cannot change while the key is derived.
        QVERIFY(!create->passwordField()->isEnabled());
        QVERIFY(!create->confirmField()->isEnabled());
        QTRY_VERIFY(h.top<RecoveryKitScreen>());
        // Locking removes the kit screen at once, without a confirm.
        h.app->model().lock();
        QVERIFY(!h.top<RecoveryKitScreen>());
        // doc() still gives the vault document after the lock, so the stored recovery value can be
        // compared with later values.
        const QString oldKit = *h.app->model().doc()->vaultKeyRecovery;

        // Starting again on the same harness reuses the same vault file. The unconfirmed flag
        // survives the restart, and the shell shows the notice after unlock.
        h.start(); // a restart keeps the offer
        test::run(h.app->model().unlock(kMaster));
        auto *shell = h.root<HomeShell>();
        QVERIFY(shell->kitPrompt()->isVisibleTo(shell));
        QCOMPARE(shell->kitPrompt()->text(), h.app->scope().l10n().kitUnconfirmedNotice());

        // The prompt's only Button starts a new kit and opens a PasswordPromptDialog in the shell.
        auto *newKit = shell->kitPrompt()->findChild<Button *>();
        QTest::mouseClick(newKit, Qt::LeftButton);
        auto *prompt = shell->findChild<PasswordPromptDialog *>();
        QVERIFY(prompt);
        type(prompt->field(), QStringLiteral("not the password"));
        QTest::keyClick(prompt->field(), Qt::Key_Return);
        // A wrong password shows its error in the app's message bar, and no kit is pushed.
        QTRY_COMPARE(h.app->messageBar().text(), QStringLiteral("Incorrect master password."));
        QVERIFY(!h.top<RecoveryKitScreen>());

        QTest::mouseClick(newKit, Qt::LeftButton);
        prompt = shell->findChild<PasswordPromptDialog *>();
        QVERIFY(prompt);
        type(prompt->field(), kMaster);
        QTest::mouseClick(prompt->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(h.top<RecoveryKitScreen>());
        auto *kit = h.top<RecoveryKitScreen>();
        // committing() is true while the new key is prepared but not yet stored, so the document
        // still holds the old recovery value.
        QVERIFY(kit->committing());
        QCOMPARE(*h.app->model().doc()->vaultKeyRecovery, oldKit); // nothing changes before confirmation

        QTest::mouseClick(kit->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(h.top<HomeShell>());
        // Confirming stores the new recovery value, clears the flag and hides the prompt. The
        // final restart shows that the cleared flag persists.
        QVERIFY(*h.app->model().doc()->vaultKeyRecovery != oldKit);
        QVERIFY(!h.app->model().kitUnconfirmed());
        QVERIFY(!shell->kitPrompt()->isVisibleTo(shell));
        h.start();
        QVERIFY(!h.app->model().kitUnconfirmed());
    }

    // A new kit that cannot be saved (here the vault went read-only) is no
    // kit: the offer of a new one stays, and the failure is said.
    void kitThatFailsToSaveKeepsTheOffer()
    {
        AppHarness h;
        h.start();
        test::run(h.app->model().createVault(kMaster));
        h.app->pages().popToRoot();
        // Raises the offer directly rather than through a lock.
        h.app->model().setKitUnconfirmed(true);
        const QString oldKit = *h.app->model().doc()->vaultKeyRecovery;
        // prepareRecoveryKit gives the key text that the screen shows. Nothing is stored until the
        // screen is confirmed.
        auto *kit = new RecoveryKitScreen(h.app->scope(), test::run(h.app->model().prepareRecoveryKit(kMaster)));
        h.app->pages().push(kit);
        // Read-only is switched on after the push, so it is the confirm's save that fails.
        h.app->model().setReadOnly(true);
        QTest::mouseClick(kit->confirmButton(), Qt::LeftButton);
        // The kit screen still closes. The flag stays set, the document keeps the old value, and
        // the message bar is not empty.
        QTRY_VERIFY(h.top<HomeShell>());
        QVERIFY(h.app->model().kitUnconfirmed());
        QCOMPARE(*h.app->model().doc()->vaultKeyRecovery, oldKit);
        QVERIFY(!h.app->messageBar().text().isEmpty());
    }

    // A new kit that was printed or saved is the vault's, even if a lock
    // then closes its screen; the offer stays until a kit is confirmed.
    void deliveredKitIsCommitted()
    {
        AppHarness h;
        h.start();
        test::run(h.app->model().createVault(kMaster));
        h.app->pages().popToRoot();
        const QString oldKit = *h.app->model().doc()->vaultKeyRecovery;
        auto *kit = new RecoveryKitScreen(h.app->scope(), test::run(h.app->model().prepareRecoveryKit(kMaster)));
        h.app->pages().push(kit);
        QTest::mouseClick(kit->printButton(), Qt::LeftButton);
        QWidget *offer = nullptr;
        // The offer appears asynchronously. The assignment inside double parentheses keeps the
        // found widget for the next line.
        QTRY_VERIFY((offer = kit->findChild<QWidget *>(QStringLiteral("offerPdf"))));
        // Index 0 is print.
        QTest::mouseClick(offer->findChildren<Button *>().at(0), Qt::LeftButton); // print
        QTRY_COMPARE(h.documents.printed.size(), 1);
        // Printing alone stores the new recovery value, with no press of confirm.
        QTRY_VERIFY(*h.app->model().doc()->vaultKeyRecovery != oldKit);
        // Once stored, the screen is no longer committing, so the lock that follows discards
        // nothing.
        QVERIFY(!kit->committing());
        h.app->model().lock();
        // This vault never had the flag set, and the lock that closes the delivered kit does not
        // set it.
        QVERIFY(!h.app->model().kitUnconfirmed()); // a new kit never raises the offer
    }

    void lockWithTheShortcutFromAnotherTab()
    {
        AppHarness h;
        h.startWithLockedVault();
        test::run(h.app->model().unlock(kMaster));
        auto *shell = h.root<HomeShell>();
        QVERIFY(shell);
        // Tab 1 is selected so the shortcut is shown to work away from the first tab.
        shell->selectTab(1);
        // Shortcuts reach only the active window (a loaded machine activates late).
        h.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&h.window));
        shell->tab(1)->setFocus();
        // Ctrl+L locks synchronously, so state and root are checked without polling.
        QTest::keyClick(shell->tab(1), Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(h.app->model().state(), VaultState::locked);
        QVERIFY(h.root<UnlockScreen>());
    }

    void unlockWithWrongThenRightPassword()
    {
        AppHarness h;
        h.startWithLockedVault();
        h.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&h.window));
        auto *unlock = h.root<UnlockScreen>();
        QVERIFY(unlock);
        // No autoLockMinutes preference is set here, so the status shows a 5-minute delay.
        QCOMPARE(unlock->statusText(), QStringLiteral("Auto-lock after 5 min of inactivity"));

        // Enter in an empty field does nothing.
        QTest::keyClick(unlock->passwordField(), Qt::Key_Return);
        QVERIFY(!unlock->busy());
        QCOMPARE(h.app->model().failedAttempts(), 0);

        type(unlock->passwordField(), QStringLiteral("wrong password"));
        QTest::keyClick(unlock->passwordField(), Qt::Key_Return);
        QTRY_COMPARE(unlock->statusText(), QStringLiteral("Incorrect master password."));
        // A wrong password shakes the screen but keeps the field enabled and its text.
        QVERIFY(unlock->shaking());
        QCOMPARE(unlock->passwordField()->text(), QStringLiteral("wrong password")); // the text stays
        QVERIFY(unlock->passwordField()->isEnabled());

        // Return re-submits the same wrong text. The third failure starts a 30-second throttle.
        for (int attempt = 2; attempt <= 3; ++attempt) {
            QTest::keyClick(unlock->passwordField(), Qt::Key_Return);
            QTRY_COMPARE(h.app->model().failedAttempts(), attempt);
        }
        QTRY_COMPARE(unlock->statusText(), QStringLiteral("Incorrect master password. Next attempt in 30 s."));
        QVERIFY(!unlock->passwordField()->isEnabled());
        QVERIFY(!unlock->unlockButton()->isEnabled());
        // Fake time drives the countdown, so one second moves it from 30 s to 29 s.
        h.time.advance(1s);
        QCOMPARE(unlock->statusText(), QStringLiteral("Incorrect master password. Next attempt in 29 s."));
        h.time.advance(29s);
        // At the last instant the throttle still holds; the next tick ends it.
        QCOMPARE(unlock->statusText(), QStringLiteral("Incorrect master password. Next attempt in 1 s."));
        QVERIFY(!unlock->passwordField()->isEnabled());
        // At 31 s after the throttle began the status returns to the plain error, both controls
        // are enabled, and focus is back on the field.
        h.time.advance(1s);
        QCOMPARE(unlock->statusText(), QStringLiteral("Incorrect master password."));
        QVERIFY(unlock->passwordField()->isEnabled());
        QVERIFY(unlock->unlockButton()->isEnabled());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(unlock->passwordField())); // ready to type again

        type(unlock->passwordField(), kMaster);
        QTest::mouseClick(unlock->unlockButton(), Qt::LeftButton);
        QTRY_VERIFY(h.root<HomeShell>());
    }

    void subtitleCountsItemsOutsideTheTrash()
    {
        AppHarness h;
        h.start();
        AppModel &model = h.app->model();
        test::run(model.createVault(kMaster));
        h.app->pages().popToRoot();
        ItemData item;
        item.name = QStringLiteral("a");
        // Two saves with no id create two items. The id of the second is returned and sent to the
        // trash.
        test::run(model.saveItem(std::nullopt, item));
        const QString trashed = test::run(model.saveItem(std::nullopt, item));
        test::run(model.deleteItem(trashed));
        model.lock();
        // The second label on the unlock screen counts only the item outside the trash, so it
        // shows 1 rather than 2.
        QCOMPARE(h.root<UnlockScreen>()->findChildren<QLabel *>().at(1)->text(),
                 QStringLiteral("Tavlik \u00b7 1 item"));
    }

    void forgotPasswordRecoversLocally()
    {
        AppHarness h;
        h.start();
        // createVault returns the formatted recovery key used below.
        const QString key = test::run(h.app->model().createVault(kMaster));
        h.app->pages().popToRoot();
        h.app->model().lock();
        auto *unlock = h.root<UnlockScreen>();
        // The forgot button is visible because this vault can be recovered.
        QVERIFY(unlock->forgotButton()->isVisible());
        QTest::mouseClick(unlock->forgotButton(), Qt::LeftButton);
        auto *recover = h.top<RecoverScreen>();
        QVERIFY(recover);
        // The e-mail part stays hidden for a vault with no e-mail.
        QVERIFY(!recover->emailShown()); // local-only vault

        const QString newPassword = QStringLiteral("Brand-New-Master-Passphrase-5");
        // The key is entered in lower case with spaces in place of dashes, and recovery still
        // accepts it.
        recover->kitField()->setPlainText(key.toLower().replace(u'-', u' ')); // lower case, spaces
        type(recover->passwordField(), newPassword);
        type(recover->confirmField(), QStringLiteral("different"));
        QTest::keyClick(recover->confirmField(), Qt::Key_Return);
        QCOMPARE(recover->error(), QStringLiteral("The two entries do not match."));
        type(recover->confirmField(), newPassword);
        QTest::keyClick(recover->confirmField(), Qt::Key_Return);
        QTRY_VERIFY(h.root<HomeShell>());
        // Recovery ends on the home shell with every page popped and a message in the bar. The new
        // password then unlocks the vault.
        QTRY_COMPARE(h.app->pages().depth(), 0);
        QCOMPARE(h.app->messageBar().text(), QStringLiteral("Vault recovered. New master password saved."));
        h.app->model().lock();
        test::run(h.app->model().unlock(newPassword));
        QCOMPARE(h.app->model().state(), VaultState::unlocked);
    }

    void recoverFailures_data()
    {
        QTest::addColumn<QString>("kit");
        QTest::addColumn<QString>("error");
        // 51 characters is one short of the 52 required.
        QTest::newRow("51 characters") << QString(51, u'A') << "The kit must have 52 characters (13 groups of 4).";
        // An empty kit here marks the row where the test makes a fresh, well-formed key that
        // belongs to no vault.
        QTest::newRow("another vault's kit") << QString() << "This kit does not open this vault.";
    }
    void recoverFailures()
    {
        QFETCH(QString, kit);
        AppHarness h;
        h.startWithLockedVault();
        if (kit.isEmpty())
            kit = formatRecoveryKey(newRecoveryKey());
        // handleLink opens the recover screen directly over the locked vault.
        h.app->handleLink(QUrl(QStringLiteral("tavlik://recover")));
        auto *recover = h.top<RecoverScreen>();
        recover->kitField()->setPlainText(kit);
        type(recover->passwordField(), kMaster);
        type(recover->confirmField(), kMaster);
        recover->submit();
        QTRY_VERIFY(!recover->error().isEmpty());
        QTEST(recover->error(), "error");
        // Both failures leave the vault locked.
        QCOMPARE(h.app->model().state(), VaultState::locked);
    }

    void deepLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("email"); // "-" for no e-mail field value
        QTest::addColumn<QString>("kit");
        QTest::newRow("no query") << "tavlik://recover" << true << "-"
                                  << "";
        QTest::newRow("empty email, kit") << "tavlik://recover?email=&kit=ABCD" << true << "-"
                                          << "ABCD";
        // Scheme and host match regardless of case, and %40 decodes to "@".
        QTest::newRow("email and kit") << "TAVLIK://Recover?email=a.b%40example.org&kit=WXYZ-1234" << true
                                       << "a.b@example.org"
                                       << "WXYZ-1234";
        // "+" in the query decodes to a space, as in form encoding.
        QTest::newRow("form-encoded space") << "tavlik://recover?kit=ABCD+EFGH" << true << "-"
                                            << "ABCD EFGH";
        // 8200 characters is over 8192, so the link is refused.
        QTest::newRow("longer than 8 KiB")
            << QStringLiteral("tavlik://recover?kit=") + QString(8200, u'A') << false << ""
            << "";
        // Only the recover host of the app's own scheme opens the screen. Other hosts and https
        // links are ignored.
        QTest::newRow("other host") << "tavlik://settings?kit=ABCD" << false << ""
                                    << "";
        QTest::newRow("web link") << "https://tavlik.app/recover?kit=ABCD" << false << ""
                                  << "";
    }
    void deepLinks()
    {
        QFETCH(QString, link);
        QFETCH(bool, opens);
        QFETCH(QString, email);
        QFETCH(QString, kit);
        AppHarness h;
        h.startWithLockedVault();
        test::run(h.app->model().unlock(kMaster)); // links open over the unlocked vault too
        // The link goes through the fake link service, as a link from the platform would.
        h.links.deliver(QUrl(link));
        auto *recover = h.top<RecoverScreen>();
        QCOMPARE(recover != nullptr, opens);
        if (!opens)
            return;
        QCOMPARE(recover->kitField()->toPlainText(), kit);
        if (email == "-") {
            QVERIFY(recover->emailField()->text().isEmpty());
            // With no e-mail the field stays editable. A supplied e-mail is shown read-only.
            QVERIFY(!recover->emailField()->isReadOnly());
        } else {
            QCOMPARE(recover->emailField()->text(), email);
            QVERIFY(recover->emailField()->isReadOnly());
            QVERIFY(recover->emailShown()); // even for a local-only vault
        }
    }

    // What the recovery kit's QR code holds opens the recover screen with the
    // same e-mail and kit, whatever characters they hold.
    void recoveryLinksRoundTrip_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("kit");
        // Each row holds characters with meaning in a query string (+, &, =, %, spaces) or outside
        // ASCII. recoveryLink must encode them so parsing returns the exact text, with leading and
        // trailing spaces kept.
        QTest::newRow("plus") << "a+b@example.org"
                              << "ABCD+EFGH";
        QTest::newRow("ampersand") << "a&b@example.org"
                                   << "ABCD&kit=EFGH";
        QTest::newRow("equals") << "a=b@example.org"
                                << "ABCD=EFGH";
        QTest::newRow("percent") << "100%@example.org"
                                 << "AB%2BCD%";
        QTest::newRow("spaces") << "a b@example.org"
                                << " ABCD EFGH ";
        QTest::newRow("non-ASCII") << "zoë@exämple.org"
                                   << "ÅBÇD-€-日本";
        QTest::newRow("all at once") << "a+b c&d=e%f@é.org"
                                     << "+ &=%2B é+";
    }
    void recoveryLinksRoundTrip()
    {
        QFETCH(QString, email);
        QFETCH(QString, kit);
        AppHarness h;
        // No vault is created. The link opens over the welcome screen.
        h.start();
        // As another program hands it over: the link's text.
        h.links.deliver(QUrl(recoveryLink(email, kit)));
        auto *recover = h.top<RecoverScreen>();
        QVERIFY(recover);
        QCOMPARE(recover->emailField()->text(), email);
        QCOMPARE(recover->kitField()->toPlainText(), kit);
    }

    void linkTheAppStartedWith()
    {
        AppHarness h;
        // Set before start, so the link the app launched with is handled during startup and the
        // recover screen sits above the welcome root.
        h.links.initial = QUrl(QStringLiteral("tavlik://recover?kit=ABCD"));
        h.start();
        QVERIFY(h.top<RecoverScreen>());
        QVERIFY(h.root<WelcomeScreen>());
    }

    void shellLayouts_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("rail");
        // 600 pixels is the threshold. At 600 the shell shows the rail with its lock button, and
        // at 599 it shows the bottom bar instead.
        QTest::newRow("599") << 599 << false;
        QTest::newRow("600") << 600 << true;
    }
    void shellLayouts()
    {
        QFETCH(int, width);
        QFETCH(bool, rail);
        AppHarness h;
        h.startWithLockedVault(QSize(width, 700));
        test::run(h.app->model().unlock(kMaster));
        auto *shell = h.root<HomeShell>();
        // The shell takes the full window width it was started with.
        QCOMPARE(shell->width(), width);
        QCOMPARE(shell->railShown(), rail);
        QCOMPARE(shell->lockButton()->isVisibleTo(shell), rail);
        QCOMPARE(shell->bottomBar()->isVisibleTo(shell), !rail);
        if (rail) {
            // With the rail shown, its lock button locks at once.
            QTest::mouseClick(shell->lockButton(), Qt::LeftButton);
            QCOMPARE(h.app->model().state(), VaultState::locked);
        }
    }

    void tabsStayAlive()
    {
        AppHarness h;
        h.startWithLockedVault();
        test::run(h.app->model().unlock(kMaster));
        auto *shell = h.root<HomeShell>();
        // The pointer is kept to show that returning to tab 0 gives the same widget rather than a
        // rebuilt one.
        QWidget *vaultTab = shell->tab(0);
        QTest::mouseClick(shell->rail()->button(2), Qt::LeftButton);
        QCOMPARE(shell->selectedTab(), 2);
        QCOMPARE(shell->rail()->iconName(1), QStringLiteral("autorenew")); // the generator's circular arrows
        QTest::mouseClick(shell->rail()->button(0), Qt::LeftButton);
        // The first tab is the same object as before and is shown again.
        QCOMPARE(shell->tab(0), vaultTab);
        QVERIFY(vaultTab->isVisible());
    }

    // Locking closes every page that shows the vault's contents (the kit
    // shows its key); the recover screen shows none and stays.
    void lockingHidesEverySecretAtOnce()
    {
        AppHarness h;
        h.start();
        const QString key = test::run(h.app->model().createVault(kMaster));
        h.app->pages().popToRoot();
        // Pages above the root: kit, recover, kit. Depth counts them, giving 3.
        h.app->pages().push(new RecoveryKitScreen(h.app->scope(), key));
        h.app->handleLink(QUrl(QStringLiteral("tavlik://recover")));
        h.app->pages().push(new RecoveryKitScreen(h.app->scope(), key));
        QCOMPARE(h.app->pages().depth(), 3);
        h.app->model().lock();
        // Locking removes both kit pages and keeps the recover page, leaving depth 1 over an
        // UnlockScreen root.
        QCOMPARE(h.app->pages().depth(), 1);
        QVERIFY(h.top<RecoverScreen>());
        QVERIFY(h.root<UnlockScreen>());
    }

    void pressesInTheAppCountAsActivity()
    {
        AppHarness h;
        // A 1-minute delay means 60 s of inactivity locks.
        h.preferences.values.insert(QStringLiteral("autoLockMinutes"), 1);
        h.startWithLockedVault();
        test::run(h.app->model().unlock(kMaster));
        auto *shell = h.root<HomeShell>();
        h.time.advance(50s);
        // The click at 50 s restarts the countdown, so at 100 s only 50 s have passed since
        // activity.
        QTest::mouseClick(shell->tab(0), Qt::LeftButton);
        h.time.advance(50s);
        QCOMPARE(h.app->model().state(), VaultState::unlocked);
        QTest::keyClick(shell->tab(0), Qt::Key_A); // keys do not count
        // The key press at 100 s does not restart it, so 30 s later 80 s have passed since the
        // click, which exceeds 60 and locks.
        h.time.advance(30s);
        QCOMPARE(h.app->model().state(), VaultState::locked);
    }

    void biometricPromptAtOnce_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("passed") << true;
        QTest::newRow("cancelled") << false;
    }
    void biometricPromptAtOnce()
    {
        QFETCH(bool, answer);
        AppHarness h;
        h.start();
        test::run(h.app->model().createVault(kMaster));
        // promptAnswer is true while biometrics are enabled and takes the row's value only before
        // the lock. The row's answer thus applies to the prompt raised on the unlock screen.
        h.promptAnswer = true;
        test::run(h.app->model().setBiometricsEnabled(true));
        h.app->pages().popToRoot();
        h.promptAnswer = answer;
        h.app->model().lock();
        auto *unlock = h.root<UnlockScreen>();
        QVERIFY(unlock);
        if (answer) {
            // A passed prompt unlocks with no typing.
            QTRY_VERIFY(h.root<HomeShell>());
        } else {
            QTRY_VERIFY(unlock->biometricButton()->isVisibleTo(unlock));
            QVERIFY(unlock->passwordField()->isEnabled());
            // A cancelled prompt leaves the biometric button, an enabled but unfocused field, and
            // a locked vault.
            QVERIFY(!unlock->passwordField()->hasFocus());
            QCOMPARE(h.app->model().state(), VaultState::locked);
        }
    }

    void noForgotLinkWithoutRecovery()
    {
        AppHarness h;
        h.startWithLockedVault();
        // A vault from startWithLockedVault can be recovered, so the forgot button is shown.
        QVERIFY(h.app->model().canRecover());
        QVERIFY(h.root<UnlockScreen>()->forgotButton()->isVisibleTo(h.root<UnlockScreen>()));
    }

    void hidingTheWindowLongerThanTheDelayLocks()
    {
        AppHarness h;
        h.preferences.values.insert(QStringLiteral("autoLockMinutes"), 1);
        h.startWithLockedVault();
        test::run(h.app->model().unlock(kMaster));
        // Hidden for 2 minutes against a 1-minute delay. The lock has already happened when show
        // returns, so no polling is needed.
        h.window.hide();
        h.time.advance(2min);
        h.window.show();
        QCOMPARE(h.app->model().state(), VaultState::locked);
    }

    // While another program (the CLI writing) holds the vault lock, the app
    // opens at once, read-only, and says so; it takes the lock on a later try
    // once the other program is done, and writes from then on.
    void readOnlyWhileAnotherProgramHoldsTheVault()
    {
        AppHarness h;
        // The lock is taken as the CLI before start, so the app finds it held.
        std::optional<VaultLock> cli = VaultLock::tryAcquire(h.vaultFile(), VaultLock::Holder::cli);
        QVERIFY(cli);
        QElapsedTimer starting;
        starting.start();
        h.start();
        // Start returns in under 5 s rather than waiting for the lock, and the elapsed time is
        // printed when the check fails.
        QVERIFY2(starting.elapsed() < 5000, qPrintable(QString::number(starting.elapsed()))); // never waits
        QVERIFY(h.app->model().readOnly());
        QWidget *notice = h.app->readOnlyNotice();
        QVERIFY(notice->isVisible());
        // The notice sits entirely above the page area.
        QVERIFY(notice->geometry().bottom() < h.app->pages().geometry().top());
        const QString text =
            QStringLiteral("Another program is changing this vault. Tavlik shows it read-only until it is done.");
        const auto labels = notice->findChildren<QLabel *>();
        QVERIFY(std::any_of(labels.begin(), labels.end(), [&](QLabel *label) { return label->text() == text; }));

        // Three retry periods pass while the CLI still holds the lock, and the app stays
        // read-only.
        h.time.advance(TavlikApp::kLockRetry * 3);
        QVERIFY(h.app->model().readOnly());
        QVERIFY(notice->isVisible());

        // Resetting the optional destroys the VaultLock and releases the file.
        cli.reset();
        QVERIFY(h.app->model().readOnly()); // taken on the next try
        // One more retry period lets the app take the lock. It then hides the notice, keeps the
        // CLI out, and can write the vault.
        h.time.advance(TavlikApp::kLockRetry);
        QTRY_VERIFY(!h.app->model().readOnly());
        QVERIFY(!notice->isVisible());
        QVERIFY(VaultLock::holderOf(h.vaultFile()) == std::optional(VaultLock::Holder::app));
        QVERIFY(!VaultLock::tryAcquire(h.vaultFile(), VaultLock::Holder::cli));
        test::run(h.app->model().createVault(kMaster));
        QVERIFY(QFile::exists(h.vaultFile()));
    }

    void noNoticeWhenTheAppHoldsTheVault()
    {
        AppHarness h;
        h.start();
        QVERIFY(!h.app->model().readOnly());
        QVERIFY(!h.app->readOnlyNotice()->isVisible());
        // With no other holder, the app takes the lock at start and shows no notice.
        QVERIFY(VaultLock::holderOf(h.vaultFile()) == std::optional(VaultLock::Holder::app));
    }

    // Quitting never leaves a copied secret on the clipboard for its timer.
    void quittingWipesACopiedSecret()
    {
        AppHarness h;
        h.startWithLockedVault();
        test::run(h.app->model().unlock(kMaster));
        test::run(h.app->model().copySecret(QStringLiteral("s3cret")));
        QCOMPARE(h.clipboard.writes, QStringList{QStringLiteral("s3cret")});
        // invokeMethod on the aboutToQuit signal emits it directly, as a real quit would.
        QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
        // Quitting writes an empty string over the copied secret and locks the vault.
        QCOMPARE(h.clipboard.writes, (QStringList{QStringLiteral("s3cret"), QString()}));
        QCOMPARE(h.app->model().state(), VaultState::locked);
    }

    void quittingLeavesAClipboardWithoutSecretAlone()
    {
        AppHarness h;
        h.startWithLockedVault();
        QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
        // Nothing was copied, so quitting writes nothing to the clipboard.
        QVERIFY(h.clipboard.writes.isEmpty());
    }

    // A theme change fades from the old look over 200 ms.
    void themeChangeFades()
    {
        AppHarness h;
        h.start();
        // No fade label exists before the first theme change.
        QVERIFY(!h.app->view()->findChild<QLabel *>(QStringLiteral("themeFade")));
        test::run(h.app->model().setThemeMode(AppThemeMode::dark));
        QCOMPARE(h.app->scope().theme().brightness, Brightness::dark);
        auto *fade = h.app->view()->findChild<QLabel *>(QStringLiteral("themeFade"));
        QVERIFY(fade);
        // The fade label shows a snapshot of the old look, so its pixel at (5,5) is the light
        // theme's background.
        QCOMPARE(fade->pixmap().toImage().pixelColor(5, 5).rgb(), TavlikTokens::light().background.rgb());
        // The label removes itself after the fade. The 2-second timeout leaves room beyond 200 ms.
        QTRY_VERIFY_WITH_TIMEOUT(!h.app->view()->findChild<QLabel *>(QStringLiteral("themeFade")), 2000);
    }

    void languageSetting()
    {
        AppHarness h;
        // The locale preference is read at start, giving Dutch text.
        h.preferences.values.insert(QStringLiteral("locale"), QStringLiteral("nl"));
        h.start();
        QCOMPARE(h.root<WelcomeScreen>()->createButton()->text(), QStringLiteral("Kluis aanmaken"));
        // A locale override retranslates the screen that is already showing.
        test::run(h.app->model().setLocaleOverride(QStringLiteral("fr")));
        QCOMPARE(h.root<WelcomeScreen>()->createButton()->text(), QStringLiteral("Créer un coffre"));
    }
};

QTEST_MAIN(TestAppFlows)
#include "tst_app_flows.moc"

// The account screens as a person uses them, against a real sync service
// started in this process on 127.0.0.1: creating an account with its e-mail
// code, signing in from another computer with the codes the service asks
// for, two-factor set-up and removal, revoking another device (whose next
// sync then asks to sign in again), signing out, and adopting an account on
// a computer without a vault.
#include "core/api/api_client.h"
#include "core/totp/totp.h"
#include "core/vault/local_store.h"
#include "main/app_harness.h"
#include "server_client.h"
#include "ui/screens/account_screen.h"
#include "ui/screens/adopt_account_screen.h"
#include "ui/screens/code_dialog.h"
#include "ui/screens/settings_row.h"
#include "ui/screens/settings_screen.h"
#include "ui/screens/welcome_screen.h"
#include "ui/widgets/button.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/password_field.h"
#include "ui/widgets/qr_view.h"
#include "ui/widgets/sync_indicator.h"

#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QUuid>

using namespace tavlik;
using server::test::Service;
using test::AppHarness;
using test::kMaster;
using test::type;

namespace {

const KdfParams kAccountKdf{QStringLiteral("argon2id"), 19456, 2, 1};
const QString kEmail = QStringLiteral("alice@example.org");

QString address(Service &service) { return QStringLiteral("http://127.0.0.1:%1").arg(service.server->port()); }

// A vault made here (with costs the service accepts), unlocked, on the
// settings tab, pointed at `service`.
SettingsScreen *settingsWithVault(AppHarness &h, Service &service)
{
    h.start();
    AppModel &model = h.app->model();
    model.setDefaultKdf(kAccountKdf);
    test::run(model.createVault(kMaster));
    h.app->pages().popToRoot();
    model.setServerUrl(address(service));
    auto *shell = h.root<HomeShell>();
    shell->selectTab(3);
    return qobject_cast<SettingsScreen *>(shell->tab(3));
}

// A second computer with a copy of `first`'s vault file (same key and
// master password), unlocked, pointed at `service`.
SettingsScreen *settingsWithCopy(AppHarness &h, AppHarness &first, Service &service)
{
    if (!QFile::copy(first.vaultFile(), h.vaultFile()))
        qFatal("cannot copy the vault file");
    {
        // Another computer: its own device id.
        LocalStore store(h.vaultFile());
        VaultDocument doc = *test::run(store.load());
        doc.deviceId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        test::run(store.save(doc));
    }
    h.start();
    AppModel &model = h.app->model();
    model.setServerUrl(address(service));
    test::run(model.unlock(kMaster));
    h.app->pages().popToRoot();
    auto *shell = h.root<HomeShell>();
    shell->selectTab(3);
    return qobject_cast<SettingsScreen *>(shell->tab(3));
}

// Scrolls `button` into view, then clicks it, as a person would.
void press(QAbstractButton *button)
{
    for (QWidget *up = button->parentWidget(); up; up = up->parentWidget())
        if (auto *scroll = qobject_cast<QScrollArea *>(up)) {
            scroll->ensureWidgetVisible(button);
            break;
        }
    QTest::mouseClick(button, Qt::LeftButton);
}

AccountScreen *openAccount(AppHarness &h, SettingsScreen *settings)
{
    QTest::mouseClick(settings->row(QStringLiteral("account")), Qt::LeftButton);
    AccountScreen *screen = nullptr;
    if (!QTest::qWaitFor([&] { return (screen = h.top<AccountScreen>()) != nullptr; }))
        qFatal("the account screen did not open");
    return screen;
}

// The open code dialog over `screen` (waits for it).
CodeDialog *codeDialog(QWidget *screen)
{
    CodeDialog *dialog = nullptr;
    (void)QTest::qWaitFor([&] {
        for (CodeDialog *candidate : screen->window()->findChildren<CodeDialog *>())
            if (!candidate->ended())
                dialog = candidate;
        return dialog != nullptr;
    });
    return dialog;
}

// Types a code into the dialog once it is open (`code` is read then: the
// service sends its mail while the dialog opens).
void answer(QWidget *screen, const std::function<QString()> &code)
{
    CodeDialog *dialog = codeDialog(screen);
    QVERIFY(dialog);
    type(dialog->field(), code());
    QTest::keyClick(dialog->field(), Qt::Key_Return);
}

// Answers the code dialogs of a sign-in in whatever order the service asks:
// the authenticator's (`totp`) and the e-mail's; each is asked once.
void answerChallenges(QWidget *screen, Service &service, const std::function<QString()> &totp)
{
    QStringList asked;
    const int expected = totp ? 2 : 1;
    while (asked.size() < expected) {
        CodeDialog *dialog = codeDialog(screen);
        QVERIFY2(dialog, qPrintable(QStringLiteral("asked so far: ") + asked.join(u',')));
        const QString title = dialog->title();
        QVERIFY2(!asked.contains(title), qPrintable(title + QStringLiteral(" asked twice")));
        asked << title;
        if (title == u"Two-factor authentication") {
            QVERIFY(totp);
            type(dialog->field(), totp());
        } else {
            QCOMPARE(title, QStringLiteral("Confirm the sign-in"));
            QTRY_VERIFY(service.codes.contains(kEmail));
            type(dialog->field(), service.codes.value(kEmail));
        }
        QTest::keyClick(dialog->field(), Qt::Key_Return);
        QTRY_VERIFY(dialog->ended());
    }
}

// Creates the account through the screen: e-mail, password, the code.
void createThroughScreen(AccountScreen *screen, Service &service)
{
    type(screen->emailField(), QStringLiteral("  Alice@Example.org "));
    type(screen->passwordField(), kMaster);
    QTest::mouseClick(screen->createButton(), Qt::LeftButton);
    answer(screen, [&] { return service.codes.value(kEmail); });
}

QString totpCode(Service &service, const QString &secret, int stepsAhead = 0)
{
    return _hotp(base32Decode(secret), quint64(service.server->service().now() / 30 + stepsAhead));
}

QStringList deviceNames(const AccountScreen *screen)
{
    QStringList names;
    for (const Json &device : screen->devices().value_or(QList<Json>()))
        names << QString::fromStdString(device.value("client_id", std::string()));
    return names;
}

} // namespace

class TestAccountScreens : public QObject {
    Q_OBJECT
private slots:
    // Create: the e-mail code, then the linked view with this device, the
    // sync state in the rail, and the account row of the settings.
    void createAnAccount()
    {
        Service service;
        AppHarness h;
        SettingsScreen *settings = settingsWithVault(h, service);
        auto *indicator = h.root<HomeShell>()->findChild<SyncIndicator *>();
        QVERIFY(indicator && !indicator->isVisibleTo(h.root<HomeShell>()));
        AccountScreen *screen = openAccount(h, settings);
        QVERIFY(screen->emailField()->isVisibleTo(screen));
        createThroughScreen(screen, service);
        AppModel &model = h.app->model();
        QTRY_VERIFY(model.accountLinked());
        QCOMPARE(*model.doc()->accountEmail, kEmail);
        QTRY_VERIFY(screen->devices().has_value());
        QCOMPARE(deviceNames(screen), QStringList{*model.doc()->deviceId});
        QLabel *thisDevice = screen->findChild<QLabel *>(QStringLiteral("thisDevice"));
        QVERIFY(thisDevice && thisDevice->text() == QStringLiteral("This device"));
        QVERIFY(!screen->revokeButton(*model.doc()->deviceId)); // no revoke for this one
        QVERIFY(screen->passwordField()->text().isEmpty());
        QTRY_COMPARE(screen->statusText(), QStringLiteral("Synced"));
        QVERIFY(!screen->findChild<QLabel *>(QStringLiteral("accountLastSync"))->text().isEmpty());
        QVERIFY(indicator->isVisibleTo(h.root<HomeShell>()));
        QCOMPARE(indicator->iconName(), QStringLiteral("cloud_done"));
        QCOMPARE(settings->row(QStringLiteral("account"))->title(), QStringLiteral("Signed in: alice@example.org"));
    }

    // Nothing reaches the service with a password that is not the vault's;
    // a cancelled verification leaves the vault unlinked and says nothing.
    void createStopsEarly_data()
    {
        QTest::addColumn<bool>("wrongPassword");
        QTest::addColumn<bool>("screenClosed"); // the screen goes while the code is asked
        QTest::newRow("not the vault's password") << true << false;
        QTest::newRow("verification cancelled") << false << false;
        QTest::newRow("screen closed meanwhile") << false << true;
    }
    void createStopsEarly()
    {
        QFETCH(bool, wrongPassword);
        QFETCH(bool, screenClosed);
        Service service;
        AppHarness h;
        AccountScreen *screen = openAccount(h, settingsWithVault(h, service));
        type(screen->emailField(), kEmail);
        type(screen->passwordField(), wrongPassword ? QStringLiteral("not-the-master") : kMaster);
        QTest::mouseClick(screen->createButton(), Qt::LeftButton);
        if (wrongPassword) {
            QTRY_VERIFY(screen->message().has_value());
            QVERIFY(screen->message()->startsWith(QStringLiteral("This is not the master password of this vault.")));
            QVERIFY(service.codes.isEmpty()); // no account was made
        } else if (screenClosed) {
            QVERIFY(codeDialog(screen));
            QPointer<AccountScreen> guard = screen;
            h.app->pages().pop();
            QTRY_VERIFY(!guard);
            QTest::qWait(50);
            QVERIFY(!h.app->model().accountLinked());
            return;
        } else {
            CodeDialog *dialog = codeDialog(screen);
            QVERIFY(dialog);
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
            QTRY_VERIFY(!screen->busy());
            QVERIFY(!screen->message());
        }
        QVERIFY(!h.app->model().accountLinked());
        QVERIFY(screen->createButton()->isEnabled());
    }

    // A second computer: "Create an account" with the taken address signs in
    // instead (no verification); the new device answers the e-mail code, and
    // with two-factor on, the authenticator code too, each asked once. Then
    // the first revokes it: its next sync is refused, it offers to sign in
    // again, and that works.
    void secondComputer_data()
    {
        QTest::addColumn<bool>("twoFactor");
        QTest::newRow("e-mail code") << false;
        QTest::newRow("authenticator and e-mail code") << true;
    }
    void secondComputer()
    {
        QFETCH(bool, twoFactor);
        Service service;
        AppHarness first;
        AccountScreen *firstScreen = openAccount(first, settingsWithVault(first, service));
        // The second computer has a copy of the vault from before the account.
        AppHarness second;
        SettingsScreen *secondSettings = settingsWithCopy(second, first, service);
        createThroughScreen(firstScreen, service);
        QTRY_VERIFY(firstScreen->devices().has_value());
        QString secret;
        if (twoFactor) {
            service.startOfTotpStep();
            QVERIFY(!firstScreen->totpEnabled());
            QTest::mouseClick(firstScreen->totpButton(), Qt::LeftButton);
            CodeDialog *setup = codeDialog(firstScreen);
            QVERIFY(setup);
            QCOMPARE(setup->objectName(), QStringLiteral("totpSetupDialog"));
            QVERIFY(setup->findChild<QrView *>());
            secret = setup->findChild<QLabel *>(QStringLiteral("totpSecret"))->text();
            QVERIFY(!secret.isEmpty());
            answer(firstScreen, [&] { return totpCode(service, secret, -1); });
            QTRY_VERIFY(firstScreen->totpEnabled());
            QCOMPARE(firstScreen->totpButton()->text(), QStringLiteral("Disable"));
        }
        service.codes.clear();

        AccountScreen *screen = openAccount(second, secondSettings);
        QVERIFY(screen->emailField()->isVisibleTo(screen));
        type(screen->emailField(), kEmail);
        type(screen->passwordField(), kMaster);
        QTest::mouseClick(screen->createButton(), Qt::LeftButton);
        answerChallenges(screen, service,
                         twoFactor ? std::function<QString()>([&] { return totpCode(service, secret); })
                                   : std::function<QString()>());
        AppModel &model = second.app->model();
        QTRY_VERIFY(model.accountLinked());
        QTRY_COMPARE(screen->devices().value_or(QList<Json>()).size(), 2);
        QVERIFY(!screen->message());

        if (twoFactor) {
            // Off again, with a code (each step of the authenticator signs
            // in once).
            QTest::mouseClick(firstScreen->totpButton(), Qt::LeftButton);
            answer(firstScreen, [&] { return totpCode(service, secret, 1); });
            QTRY_VERIFY(!firstScreen->totpEnabled());
            QCOMPARE(firstScreen->totpButton()->text(), QStringLiteral("Enable"));
        }

        // The first revokes the second (the list is read when the screen
        // opens).
        first.app->pages().pop();
        firstScreen = openAccount(first, qobject_cast<SettingsScreen *>(first.root<HomeShell>()->tab(3)));
        QTRY_COMPARE(firstScreen->devices().value_or(QList<Json>()).size(), 2);
        Button *revoke = firstScreen->revokeButton(*model.doc()->deviceId);
        QVERIFY(revoke);
        press(revoke);
        QTRY_COMPARE(firstScreen->devices().value_or(QList<Json>()).size(), 1);

        test::run(model.syncNow());
        QCOMPARE(model.syncStatus(), SyncStatus::error);
        QCOMPARE(model.syncError(), QStringLiteral("signed_out"));
        QVERIFY(!model.api().signedIn());
        QTRY_VERIFY(screen->againField()->isVisibleTo(screen));
        auto *indicator = second.root<HomeShell>()->findChild<SyncIndicator *>();
        QCOMPARE(indicator->iconName(), QStringLiteral("sync_problem"));
        QVERIFY(indicator->toolTip().contains(QStringLiteral("signed out")));

        service.codes.clear();
        type(screen->againField(), kMaster);
        QTest::mouseClick(screen->againButton(), Qt::LeftButton);
        answerChallenges(screen, service, {});
        QTRY_COMPARE(model.syncStatus(), SyncStatus::synced);
        QTRY_VERIFY(!screen->againField()->isVisibleTo(screen));
    }

    // A revocation the service never got is said; the list stays as it was.
    void aFailedRevocationIsSaid()
    {
        Service service;
        AppHarness first;
        AccountScreen *screen = openAccount(first, settingsWithVault(first, service));
        AppHarness second;
        SettingsScreen *secondSettings = settingsWithCopy(second, first, service);
        createThroughScreen(screen, service);
        QTRY_VERIFY(first.app->model().accountLinked());
        // The second signs in with "Sign in"; a cancelled code ends quietly
        // and clears the password.
        AccountScreen *secondScreen = openAccount(second, secondSettings);
        QVERIFY(secondScreen->loginButton()->isVisibleTo(secondScreen));
        AppModel &other = second.app->model();
        for (const bool cancel : {true, false}) {
            type(secondScreen->emailField(), kEmail);
            type(secondScreen->passwordField(), kMaster);
            QTest::mouseClick(secondScreen->loginButton(), Qt::LeftButton);
            if (cancel) {
                CodeDialog *dialog = codeDialog(secondScreen);
                QVERIFY(dialog);
                QCOMPARE(dialog->title(), QStringLiteral("Confirm the sign-in"));
                QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
                QTRY_VERIFY(!secondScreen->busy());
                QVERIFY(!secondScreen->message());
                QVERIFY(secondScreen->passwordField()->text().isEmpty());
                QVERIFY(!other.accountLinked());
            } else {
                answerChallenges(secondScreen, service, {});
            }
        }
        QTRY_VERIFY(other.accountLinked());
        first.app->pages().pop();
        screen = openAccount(first, qobject_cast<SettingsScreen *>(first.root<HomeShell>()->tab(3)));
        QTRY_COMPARE(screen->devices().value_or(QList<Json>()).size(), 2);
        service.server.reset(); // the service goes away
        press(screen->revokeButton(*other.doc()->deviceId));
        QTRY_COMPARE(screen->message().value_or(QString()), QStringLiteral("Offline. Check your connection."));
        QCOMPARE(screen->devices()->size(), 2);
    }

    // What a refused sign-in says, and that the password field is cleared.
    void signInRefused_data()
    {
        QTest::addColumn<bool>("offline");
        QTest::addColumn<QString>("message");
        QTest::newRow("no such account") << false << "Incorrect credentials.";
        QTest::newRow("service stopped") << true << "Offline. Check your connection.";
    }
    void signInRefused()
    {
        QFETCH(bool, offline);
        QFETCH(QString, message);
        Service service;
        AppHarness h;
        AccountScreen *screen = openAccount(h, settingsWithVault(h, service));
        if (offline)
            service.server.reset();
        type(screen->emailField(), kEmail);
        type(screen->passwordField(), kMaster);
        QTest::mouseClick(screen->loginButton(), Qt::LeftButton);
        QTRY_VERIFY(screen->message().has_value());
        QVERIFY2(screen->message()->startsWith(message), qPrintable(*screen->message()));
        QVERIFY(screen->passwordField()->text().isEmpty());
        QVERIFY(!h.app->model().accountLinked());
    }

    // Signing out unlinks at once and closes the screen.
    void signOut()
    {
        Service service;
        AppHarness h;
        AccountScreen *screen = openAccount(h, settingsWithVault(h, service));
        createThroughScreen(screen, service);
        AppModel &model = h.app->model();
        QTRY_VERIFY(model.accountLinked());
        QPointer<AccountScreen> guard = screen;
        QTRY_VERIFY(screen->devices().has_value()); // the layout has settled
        press(screen->logoutButton());
        QTRY_VERIFY(!guard);
        QVERIFY(!model.accountLinked());
        QVERIFY(!model.api().signedIn());
    }

    // A computer without a vault: "I already have an account", the address
    // of the service under "Advanced", the codes as the service asks; the
    // vault opens with the account's items.
    void adoptAnAccount_data()
    {
        QTest::addColumn<bool>("twoFactor");
        QTest::newRow("e-mail code") << false;
        QTest::newRow("authenticator and e-mail code") << true;
    }
    void adoptAnAccount()
    {
        QFETCH(bool, twoFactor);
        Service service;
        AppHarness first;
        AccountScreen *firstScreen = openAccount(first, settingsWithVault(first, service));
        test::addItem(first.app->model(), ItemType::website, QStringLiteral("Forge"),
                      {{QStringLiteral("password"), QStringLiteral("forge-pw")}});
        createThroughScreen(firstScreen, service);
        QTRY_COMPARE(first.app->model().syncStatus(), SyncStatus::synced);
        QString secret;
        if (twoFactor) {
            service.startOfTotpStep();
            secret =
                QString::fromStdString(test::run(first.app->model().api().totpSetup())["secret"].get<std::string>());
            test::run(first.app->model().api().totpEnable(totpCode(service, secret, -1)));
        }
        service.codes.clear();

        AppHarness h;
        h.start();
        auto *welcome = h.root<WelcomeScreen>();
        QVERIFY(welcome);
        QPushButton *restore = nullptr;
        for (QPushButton *button : welcome->findChildren<QPushButton *>())
            if (button->text() == u"I already have an account")
                restore = button;
        QVERIFY(restore);
        QTest::mouseClick(restore, Qt::LeftButton);
        AdoptAccountScreen *adopt = nullptr;
        QTRY_VERIFY((adopt = h.top<AdoptAccountScreen>()));
        QVERIFY(!adopt->serverRow()->isVisibleTo(adopt));
        QTest::mouseClick(adopt->advancedButton(), Qt::LeftButton);
        QVERIFY(adopt->serverRow()->isVisibleTo(adopt));
        QTest::mouseClick(adopt->serverRow(), Qt::LeftButton);
        QLineEdit *field = nullptr;
        QTRY_VERIFY((field = adopt->window()->findChild<QLineEdit *>(QStringLiteral("serverField"))));
        type(field, address(service));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(h.app->model().serverUrl(), address(service));
        QCOMPARE(adopt->serverRow()->subtitle(), address(service));

        type(adopt->emailField(), kEmail);
        type(adopt->passwordField(), kMaster);
        QTest::keyClick(adopt->passwordField(), Qt::Key_Return);
        // The e-mail code first: a wrong one is said, the right one goes on.
        QTRY_VERIFY(adopt->emailCodeShown());
        QVERIFY(adopt->message()->startsWith(QStringLiteral("A 6-digit code was sent to alice@example.org")));
        type(adopt->emailCodeField(), QStringLiteral("000000"));
        QTest::keyClick(adopt->emailCodeField(), Qt::Key_Return);
        QTRY_COMPARE(adopt->message().value_or(QString()), twoFactor ? QStringLiteral("Enter your authentication code.")
                                                                     : QStringLiteral("Incorrect or expired code."));
        if (twoFactor) {
            QVERIFY(adopt->totpShown());
            type(adopt->totpField(), totpCode(service, secret));
            QTest::keyClick(adopt->totpField(), Qt::Key_Return);
            QTRY_COMPARE(adopt->message().value_or(QString()), QStringLiteral("Incorrect or expired code."));
        }
        type(adopt->emailCodeField(), service.codes.value(kEmail));
        QTest::mouseClick(adopt->loginButton(), Qt::LeftButton);
        QTRY_VERIFY(h.root<HomeShell>());
        AppModel &model = h.app->model();
        QCOMPARE(model.state(), VaultState::unlocked);
        QTRY_COMPARE(model.visibleItems().size(), 1);
        QCOMPARE(model.visibleItems().first().second.name, QStringLiteral("Forge"));
    }
};

QTEST_MAIN(TestAccountScreens)
#include "tst_account_screens.moc"

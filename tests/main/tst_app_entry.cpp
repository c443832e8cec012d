/*
 * Tests the two startup entry points on a real QMainWindow. prepareWindow titles the window, gives
 * it a minimum size and a default size bounded by the screen, and centres it. startApp builds a
 * TavlikApp as a child of the window over fake preferences, a fake clipboard, a SecureStore on an
 * in-memory keychain and a refusing callback. The last test points XDG_DATA_HOME at a temporary
 * directory, which puts the vault file under it, then creates a vault and checks that the running
 * app holds the vault lock.
 */
#include "main/app_entry.h"
#include "main/tavlik_app.h"
#include "support/fake_platform.h"
#include "ui/app_scope/page_stack.h"
#include "ui/screens/welcome_screen.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

using namespace tavlik;

namespace {

// Answers every request with false, so whatever startApp asks through this callback is refused.
QCoro::Task<bool> refuse(QString) { co_return false; }

} // namespace

class TestAppEntry : public QObject {
    Q_OBJECT
private slots:
    void preparesTheMainWindow()
    {
        QMainWindow window;
        prepareWindow(window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QCOMPARE(window.windowTitle(), QStringLiteral("Tavlik"));
        QCOMPARE(window.minimumSize(), QSize(720, 560));
        const QRect available = window.screen()->availableGeometry();
        // The default size is 1280x820 clamped to the available area. For example, a 1024x768
        // available area gives 1024x768, and a larger screen gives exactly 1280x820.
        QCOMPARE(window.size(), QSize(1280, 820).boundedTo(available.size()));
        // Centred up to the window frame's margins.
        const QPoint offset = window.geometry().center() - available.center();
        // Allows 4 pixels of drift on each axis and prints the offset when the check fails.
        QVERIFY2(qAbs(offset.x()) <= 4 && qAbs(offset.y()) <= 4,
                 qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
    }

    void cannotShrinkBelowTheMinimum()
    {
        QMainWindow window;
        prepareWindow(window);
        // Qt clamps a resize below the minimum size set by prepareWindow, so asking for 300x200
        // yields 720x560.
        window.resize(300, 200);
        QCOMPARE(window.size(), QSize(720, 560));
    }

    void startsTheModelOverTheApplicationDataDirectory()
    {
        QTemporaryDir home;
        // Must be set before startApp along with the application name on the next line, because
        // the expected vault path is this directory plus "Tavlik".
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        QCoreApplication::setApplicationName(QStringLiteral("Tavlik"));
        test::FakePreferences preferences;
        test::FakeClipboard clipboard;
        QHash<QString, QString> entries;
        SecureStore secure(std::make_unique<test::MemoryKeychain>(entries));

        QMainWindow window;
        startApp(window, {preferences, clipboard, secure, &refuse});
        QVERIFY(window.isVisible());
        auto *app = window.findChild<TavlikApp *>();
        QVERIFY(app);
        // The model starts asynchronously, so the state is polled. An empty data directory leads
        // to noVault and the welcome screen as root.
        QTRY_COMPARE(app->model().state(), VaultState::noVault);
        QVERIFY(qobject_cast<WelcomeScreen *>(app->pages().root()));

        // Called before createVault, so this setting is in place when the vault is made.
        app->model().setDefaultKdf({QStringLiteral("argon2id"), 64, 1, 1});
        auto creating = app->model().createVault(QStringLiteral("pw"));
        // createVault returns a task that is polled until it completes, not awaited.
        QTRY_VERIFY(creating.isReady());
        const QString vaultFile = home.path() + QStringLiteral("/Tavlik/vault.json");
        QVERIFY(QFile::exists(vaultFile));
        // The running app keeps the vault lock, so the CLI cannot write beside it.
        QVERIFY(!VaultLock::tryAcquire(vaultFile, VaultLock::Holder::cli));
        // Because the app holds the lock, the model is writable.
        QVERIFY(!app->model().readOnly());
    }
};

QTEST_MAIN(TestAppEntry)
#include "tst_app_entry.moc"

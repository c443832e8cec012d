// The system tray: closing the window ends the app unless "Keep running in
// the tray" is on where the desktop has a tray; then it locks at once and the
// tray brings the window back, locks or quits.
#include "main/app_harness.h"
#include "main/app_tray.h"
#include "ui/screens/settings_row.h"
#include "ui/screens/settings_screen.h"
#include "ui/widgets/switch_toggle.h"

#include <QAction>
#include <QMenu>

using namespace tavlik;
using namespace tavlik::test;

class TestAppTray : public QObject {
    Q_OBJECT
private slots:
    void closingTheWindow_data()
    {
        QTest::addColumn<bool>("systemTray");
        QTest::addColumn<bool>("keepInTray");
        QTest::addColumn<bool>("keptRunning");
        QTest::newRow("no tray, setting off") << false << false << false;
        QTest::newRow("no tray, setting on (left from another desktop)") << false << true << false;
        QTest::newRow("tray, setting off (the default)") << true << false << false;
        QTest::newRow("tray, setting on") << true << true << true;
    }
    void closingTheWindow()
    {
        QFETCH(bool, systemTray);
        QFETCH(bool, keepInTray);
        QFETCH(bool, keptRunning);
        AppHarness h;
        h.systemTray = systemTray;
        if (keepInTray)
            h.preferences.values.insert(QStringLiteral("keepInTray"), true);
        h.start();
        QCOMPARE(bool(h.app->tray()), systemTray);
        run(h.app->model().createVault(kMaster));
        QCOMPARE(h.app->model().state(), VaultState::unlocked);

        // A refused close keeps the app; an accepted one lets it end.
        QCOMPARE(h.window.close(), !keptRunning);
        QVERIFY(!h.window.isVisible());
        QCOMPARE(h.app->model().state(), keptRunning ? VaultState::locked : VaultState::unlocked);
    }

    void trayMenu()
    {
        AppHarness h;
        h.systemTray = true;
        h.preferences.values.insert(QStringLiteral("keepInTray"), true);
        h.start();
        AppTray *tray = h.app->tray();
        QVERIFY(tray);
        QCOMPARE(tray->openAction()->text(), QStringLiteral("Open Tavlik"));
        QCOMPARE(tray->lockAction()->text(), QStringLiteral("Lock"));
        QCOMPARE(tray->quitAction()->text(), QStringLiteral("Quit"));
        QVERIFY(!tray->lockAction()->isEnabled()); // nothing to lock yet

        run(h.app->model().createVault(kMaster));
        QVERIFY(tray->lockAction()->isEnabled());
        tray->lockAction()->trigger();
        QCOMPARE(h.app->model().state(), VaultState::locked);
        QVERIFY(!tray->lockAction()->isEnabled());

        h.window.close();
        QVERIFY(!h.window.isVisible());
        tray->openAction()->trigger();
        QVERIFY(h.window.isVisible());

        QCOMPARE(h.quits, 0);
        tray->quitAction()->trigger();
        QCOMPARE(h.quits, 1);

        run(h.app->model().setLocaleOverride(QStringLiteral("fr")));
        QTRY_COMPARE(tray->openAction()->text(), QStringLiteral("Ouvrir Tavlik"));
        QCOMPARE(tray->quitAction()->text(), QStringLiteral("Quitter"));
    }

    // The switch is offered only where there is a tray; it is off at first
    // and kept in the preferences.
    void settingsSwitch()
    {
        {
            AppHarness h;
            auto *settings = h.openTab<SettingsScreen>(3);
            QVERIFY(!settings->keepInTraySwitch());
            QVERIFY(!settings->row(QStringLiteral("keepInTray")));
        }
        AppHarness h;
        h.systemTray = true;
        auto *settings = h.openTab<SettingsScreen>(3);
        SwitchToggle *toggle = settings->keepInTraySwitch();
        QVERIFY(toggle);
        QVERIFY(!toggle->isChecked());
        QCOMPARE(toggle->accessibleName(), QStringLiteral("Keep running in the tray"));
        QTest::mouseClick(settings->row(QStringLiteral("keepInTray")), Qt::LeftButton);
        QTRY_VERIFY(h.app->model().keepInTray());
        QVERIFY(toggle->isChecked());
        QCOMPARE(h.preferences.values.value(QStringLiteral("keepInTray")), QVariant(true));
        QVERIFY(!h.window.close());
        QCOMPARE(h.app->model().state(), VaultState::locked);
    }
};

QTEST_MAIN(TestAppTray)
#include "tst_app_tray.moc"

#include "ui/app_scope/appearance.h"
#include "ui/ui_harness.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "ui/fake_color_scheme.h"

using namespace tavlik;

class TestAppearance : public QObject {
    Q_OBJECT
private slots:
    void themeModeAndDesktopSwitchLive()
    {
        test::UiHarness h;
        test::FakeColorScheme desktop;
        desktop.value = Brightness::dark;
        auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
        AppearanceFollower follower(h.scope, &desktop, app, {QStringLiteral("en-US")});
        QCOMPARE(h.scope.theme().brightness, Brightness::dark); // system mode: the desktop is dark
        QCOMPARE(app->palette().color(QPalette::Window), TavlikTokens::dark().background);

        QSignalSpy restyled(&h.scope, &AppScope::themeChanged);
        desktop.set(Brightness::light);
        QCOMPARE(h.scope.theme().brightness, Brightness::light);
        QCOMPARE(restyled.count(), 1);
        QVERIFY(app->styleSheet().contains(TavlikTokens::light().primary.name()));

        test::run(h.model.setThemeMode(AppThemeMode::dark));
        QCOMPARE(h.scope.theme().brightness, Brightness::dark);
        desktop.set(Brightness::light); // the explicit mode wins over the desktop
        QCOMPARE(h.scope.theme().brightness, Brightness::dark);
        test::run(h.model.setThemeMode(AppThemeMode::system));
        QCOMPARE(h.scope.theme().brightness, Brightness::light);
    }

    void languageFollowsTheSettingThenTheSystem()
    {
        test::UiHarness h;
        AppearanceFollower follower(h.scope, nullptr, nullptr, {QStringLiteral("de-DE"), QStringLiteral("it-IT")});
        QCOMPARE(h.scope.l10n().localeName(), QStringLiteral("it"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Annulla"));
        QSignalSpy relabelled(&h.scope, &AppScope::languageChanged);
        test::run(h.model.setLocaleOverride(QStringLiteral("nl")));
        QCOMPARE(h.scope.l10n().localeName(), QStringLiteral("nl"));
        QCOMPARE(h.scope.l10n().cancel(), QStringLiteral("Annuleren"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Annuleren"));
        QCOMPARE(relabelled.count(), 1);
        test::run(h.model.setLocaleOverride(std::nullopt));
        QCOMPARE(h.scope.l10n().localeName(), QStringLiteral("it"));
    }

    void germanAloneGivesFrench()
    {
        test::UiHarness h;
        AppearanceFollower follower(h.scope, nullptr, nullptr, {QStringLiteral("de")});
        QCOMPARE(h.scope.l10n().localeName(), QStringLiteral("fr"));
        QCOMPARE(h.scope.l10n().cancel(), QStringLiteral("Annuler"));
    }
};

QTEST_MAIN(TestAppearance)
#include "tst_appearance.moc"

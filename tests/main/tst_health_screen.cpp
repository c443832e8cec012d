// The health tab: tiles and their colours, the lists opening items, the
// breach check against a range service in the test, and the analysis run
// only when the items change.
#include "main/app_harness.h"
#include "support/fake_http_server.h"
#include "ui/screens/health_screen.h"
#include "ui/screens/home_shell.h"
#include "ui/screens/item_detail_view.h"
#include "ui/widgets/button.h"

#include <QCryptographicHash>
#include <QFrame>

using namespace tavlik;
using test::AppHarness;
using test::kMaster;

namespace {

// A password the fake proxy below reports as breached.
const QString kBreached = QStringLiteral("password123");

// Uppercase hex SHA-1 of the UTF-8 bytes, the 40-character form that the range check splits into a
// 5-character prefix sent to the service and a 35-character suffix matched in its answer.
QByteArray sha1Hex(const QString &text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex().toUpper();
}

// The health screen is tab 2; the default 1280×820 size is wide enough for four tile columns.
HealthScreen *openHealth(AppHarness &h, QSize size = QSize(1280, 820)) { return h.openTab<HealthScreen>(2, size); }

QString addWebsite(AppModel &model, const QString &name, const QString &password)
{
    return test::addItem(model, ItemType::website, name, {{QStringLiteral("password"), password}});
}

// Returns the stylesheet of the frame named "tile-<set>"; the tests find a tile's colour by
// looking for the colour token's name inside that text.
QString tileStyle(HealthScreen *health, const char *set)
{
    return health->findChild<QFrame *>(QStringLiteral("tile-") + QLatin1String(set))->styleSheet();
}

} // namespace

class TestHealthScreen : public QObject {
    Q_OBJECT
private slots:
    void anEmptyVaultIsAllGood()
    {
        AppHarness h;
        HealthScreen *health = openHealth(h);
        // Index 0 counts compromised items, 1 reused and 2 weak, as the tests below bear out; an
        // empty vault has zero in every tile.
        QCOMPARE(health->counts(), (QList<int>{0, 0, 0, 0}));
        QVERIFY(health->allGoodShown());
        // With nothing to check, the breach check button is disabled.
        QVERIFY(!health->checkButton()->isEnabled());
        // A tile with no findings keeps the plain surface colour.
        QVERIFY(tileStyle(health, "weak").contains(h.app->scope().tokens().surface.name()));
    }

    // Two items sharing a weak password are reused and weak; the lists open
    // the items; the tiles take the set's colours.
    void sharedWeakPasswords()
    {
        AppHarness h;
        HealthScreen *health = openHealth(h);
        AppModel &model = h.app->model();
        // Forum and Shop share "abc", so each counts as both reused and weak; the long mixed
        // password for Bank counts in neither, giving {0, 2, 2, 0}.
        const QString forum = addWebsite(model, QStringLiteral("Forum"), QStringLiteral("abc"));
        addWebsite(model, QStringLiteral("Shop"), QStringLiteral("abc"));
        addWebsite(model, QStringLiteral("Bank"), QStringLiteral("Zq8#vL2!pR7@wX4$mK9&"));
        QTRY_COMPARE(health->counts(), (QList<int>{0, 2, 2, 0}));
        QVERIFY(!health->allGoodShown());
        QVERIFY(health->checkButton()->isEnabled());
        QVERIFY(tileStyle(health, "weak").contains(h.app->scope().tokens().warningSoft.name()));
        QVERIFY(tileStyle(health, "old").contains(h.app->scope().tokens().surface.name()));
        QCOMPARE(health->rows(QStringLiteral("weak")).size(), 2);
        QCOMPARE(health->rows(QStringLiteral("compromised")).size(), 0);

        HealthItemRow *row = nullptr;
        // The reused list holds both sharing items; the row is picked by id so the click opens
        // Forum specifically.
        for (HealthItemRow *candidate : health->rows(QStringLiteral("reused")))
            if (candidate->id() == forum)
                row = candidate;
        QVERIFY(row);
        QTest::mouseClick(row, Qt::LeftButton);
        // Clicking a row pushes the item's detail screen on top.
        auto *detail = h.top<ItemDetailScreen>();
        QVERIFY(detail);
        QCOMPARE(detail->view()->itemId(), forum);
    }

    // The breach check through the chosen service's proxy; a failed check
    // says offline and keeps what an earlier one found.
    void breachCheck()
    {
        const QByteArray hash = sha1Hex(kBreached);
        bool failing = false;
        // The proxy returns 500 while failing is set; otherwise it answers with "suffix:42" only
        // when the request ends with the password's 5-character prefix, so only kBreached is
        // found.
        test::FakeHttpServer proxy([&](const test::HttpRequest &request) {
            if (failing)
                return test::HttpResponse{500};
            const QByteArray body = request.target.endsWith(hash.left(5)) ? hash.mid(5) + ":42\r\n" : QByteArray();
            return test::HttpResponse{200, "text/plain", body};
        });
        // The public service always fails with 503; it must go unused while the proxy works.
        test::FakeHttpServer publicService([](const test::HttpRequest &) { return test::HttpResponse{503}; });
        AppHarness h;
        HealthScreen *health = openHealth(h);
        health->setPublicRangeUrl(publicService.url(QStringLiteral("/range")));
        AppModel &model = h.app->model();
        model.setServerUrl(proxy.url(QStringLiteral("/")).toString());
        const QString leaked = addWebsite(model, QStringLiteral("Old mail"), kBreached);
        addWebsite(model, QStringLiteral("Bank"), QStringLiteral("Zq8#vL2!pR7@wX4$mK9&"));

        QTest::mouseClick(health->checkButton(), Qt::LeftButton);
        // The check runs asynchronously; the compromised count reaching 1 marks its end.
        QTRY_COMPARE(health->counts().first(), 1);
        QVERIFY(health->checkButton()->isEnabled());
        const QList<HealthItemRow *> rows = health->rows(QStringLiteral("compromised"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first()->id(), leaked);
        QCOMPARE(rows.first()->subtitle(), h.app->scope().l10n().healthBreachFound());
        QVERIFY(tileStyle(health, "compromised").contains(h.app->scope().tokens().dangerSoft.name()));
        QVERIFY(health->message().isEmpty());
        // A working proxy means the public service was never asked.
        QVERIFY(publicService.requests().isEmpty());
        QStringList targets;
        for (const test::HttpRequest &request : proxy.requests())
            targets << QString::fromLatin1(request.target);
        // Only the 5-character prefix appears in the path, never the whole hash; on failure the
        // message lists every target the proxy saw.
        QVERIFY2(targets.contains(QStringLiteral("/v1/breach/range/") + QString::fromLatin1(hash.left(5))),
                 qPrintable(targets.join(u' ')));

        // Now the proxy fails; the public service is then tried (it fails too), so the screen says
        // offline but keeps the count found earlier.
        failing = true;
        QTest::mouseClick(health->checkButton(), Qt::LeftButton);
        QTRY_COMPARE(health->message(), QStringLiteral("Offline. Check your connection."));
        QCOMPARE(health->counts().first(), 1);
        QVERIFY(!publicService.requests().isEmpty());

        // The earlier result no longer counts an item moved to the trash.
        test::run(model.deleteItem(leaked));
        // The kept result is filtered by the current items, so trashing the leaked item drops it
        // from the count and the list.
        QTRY_COMPARE(health->counts().first(), 0);
        QVERIFY(health->rows(QStringLiteral("compromised")).isEmpty());
    }

    // The analysis runs again when the items change, not on every refresh.
    void analysisFollowsTheItemsOnly()
    {
        AppHarness h;
        HealthScreen *health = openHealth(h);
        AppModel &model = h.app->model();
        addWebsite(model, QStringLiteral("Forum"), QStringLiteral("abc"));
        // Theme and clipboard changes refresh the app but leave the items alone, so the analysis
        // count must not move.
        const int afterSave = health->analyses();
        test::run(model.setThemeMode(AppThemeMode::dark));
        test::run(model.setClipboardSeconds(60));
        QCOMPARE(health->analyses(), afterSave);
        QCOMPARE(health->counts(), (QList<int>{0, 0, 1, 0}));
        addWebsite(model, QStringLiteral("Shop"), QStringLiteral("abc"));
        // A second item sharing "abc" changes the items, so exactly one more analysis runs and
        // both become reused.
        QCOMPARE(health->analyses(), afterSave + 1);
        QCOMPARE(health->counts(), (QList<int>{0, 2, 2, 0}));
    }

    // While another tab is shown the analysis and its rows wait; showing the
    // tab brings them up to date at once.
    void hiddenTabWaitsUntilShown()
    {
        AppHarness h;
        HealthScreen *health = openHealth(h);
        AppModel &model = h.app->model();
        const int before = health->analyses();
        auto *shell = h.root<HomeShell>();
        // Showing tab 0 hides the health screen; item changes made meanwhile are deferred and not
        // analysed.
        shell->selectTab(0);
        QVERIFY(!health->isVisible());
        addWebsite(model, QStringLiteral("Forum"), QStringLiteral("abc"));
        addWebsite(model, QStringLiteral("Shop"), QStringLiteral("abc"));
        QCOMPARE(health->analyses(), before);
        QVERIFY(health->rows(QStringLiteral("reused")).isEmpty());
        // Reselecting the tab runs one analysis covering both additions, not one per change.
        shell->selectTab(2);
        QVERIFY(health->isVisible());
        QCOMPARE(health->analyses(), before + 1);
        QCOMPARE(health->counts(), (QList<int>{0, 2, 2, 0}));
        QCOMPARE(health->rows(QStringLiteral("reused")).size(), 2);
    }

    void tilesInFourOrTwoColumns_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("wide") << 1280 << 4;
        QTest::newRow("narrow") << 420 << 2;
    }
    // The width alone chooses the tile layout, 4 columns at 1280 and 2 at 420; the wait covers the
    // relayout after resizing.
    void tilesInFourOrTwoColumns()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        AppHarness h;
        HealthScreen *health = openHealth(h, QSize(width, 820));
        QTRY_COMPARE(health->columns(), columns);
    }
};

QTEST_MAIN(TestHealthScreen)
#include "tst_health_screen.moc"

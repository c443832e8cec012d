#include "main/app_entry.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTest>

class TestAppEntry : public QObject {
    Q_OBJECT
private slots:
    void preparesTheMainWindow()
    {
        QMainWindow window;
        tavlik::startApp(window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QCOMPARE(window.windowTitle(), QStringLiteral("Tavlik"));
        QCOMPARE(window.minimumSize(), QSize(720, 560));
        const QRect available = window.screen()->availableGeometry();
        QCOMPARE(window.size(), QSize(1280, 820).boundedTo(available.size()));
        // Centred up to the window frame's margins.
        const QPoint offset = window.geometry().center() - available.center();
        QVERIFY2(qAbs(offset.x()) <= 4 && qAbs(offset.y()) <= 4,
                 qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
        QVERIFY(window.centralWidget());
    }

    void cannotShrinkBelowTheMinimum()
    {
        QMainWindow window;
        tavlik::startApp(window);
        window.resize(300, 200);
        QCOMPARE(window.size(), QSize(720, 560));
    }
};

QTEST_MAIN(TestAppEntry)
#include "tst_app_entry.moc"

#include "host/linux/clipboard.h"
#include "host/linux/polkit_prompt.h"
#include "support/test_support.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>

using namespace tavlik;

class TestLinuxServices : public QObject {
    Q_OBJECT
private slots:
    void copiedSecretsAreMarkedForClipboardManagers()
    {
        DesktopClipboard clipboard;
        test::run(clipboard.setText(QStringLiteral("hunter2")));
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        QCOMPARE(data->text(), QStringLiteral("hunter2"));
        QCOMPARE(data->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
        test::run(clipboard.setText(QString()));
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
    }

    void withoutPolkitTheSystemPromptSaysNo()
    {
        // No system bus here (or no polkit, or our action not installed):
        // the answer is a quick false, never an exception.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tavlik-test-system-bus");
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!test::run(polkitAuthenticate(QStringLiteral("Unlock your Tavlik vault"))));
        QVERIFY(clock.elapsed() < 2000);
    }
};

QTEST_MAIN(TestLinuxServices)
#include "tst_linux_services.moc"

#include "host/linux/document_output.h"
#include "host/linux/single_instance.h"
#include "support/test_support.h"

#include "core/errors.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tavlik;

class TestDesktopHost : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    void linkAmongTheArguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("link");
        QTest::newRow("none") << QStringList{"tavlik"} << "";
        QTest::newRow("recovery link") << QStringList{"tavlik", "tavlik://recover?kit=AB"} << "tavlik://recover?kit=AB";
        QTest::newRow("upper-case scheme") << QStringList{"tavlik", "-x", "TAVLIK://recover"} << "tavlik://recover";
        QTest::newRow("web link is not ours") << QStringList{"tavlik", "https://example.org"} << "";
    }
    void linkAmongTheArguments() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, link);
        const auto found = SingleInstance::linkIn(arguments);
        QCOMPARE(found ? found->toString() : QString(), link);
    }

    // A second start hands its link to the first and is told to leave.
    void secondStartHandsOverItsLink() {
        const QString socket = dir_.filePath(QStringLiteral("one.socket"));
        SingleInstance first({QStringLiteral("tavlik")}, socket);
        QVERIFY(first.claim());
        QCOMPARE(QFileInfo(socket).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup |
                                                    QFile::WriteGroup),
                 QFile::Permissions());
        QSignalSpy links(&first, &DeepLinks::linkReceived);
        QSignalSpy activations(&first, &SingleInstance::activationRequested);

        SingleInstance second({QStringLiteral("tavlik"), QStringLiteral("tavlik://recover?email=a%40b.c&kit=ABCD")},
                              socket);
        QVERIFY(!second.claim());
        QTRY_COMPARE(links.count(), 1);
        QCOMPARE(links.at(0).at(0).toUrl(), QUrl(QStringLiteral("tavlik://recover?email=a%40b.c&kit=ABCD")));
        QCOMPARE(activations.count(), 1);

        SingleInstance third({QStringLiteral("tavlik")}, socket);
        QVERIFY(!third.claim());
        QTRY_COMPARE(activations.count(), 2);
        QCOMPARE(links.count(), 1); // no link, only the window
    }

    void staleSocketOfACrashedRunIsReplaced() {
        const QString socket = dir_.filePath(QStringLiteral("stale.socket"));
        QFile stale(socket);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        SingleInstance instance({QStringLiteral("tavlik")}, socket);
        QVERIFY(instance.claim());
    }

    void documentsAreWrittenForTheOwnerOnly() {
        const QString path = dir_.filePath(QStringLiteral("kit.pdf"));
        DesktopDocumentOutput::writePrivateFile(path, "%PDF-1.4 test");
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("%PDF-1.4 test"));
        QCOMPARE(file.permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFile::Permissions());
        QVERIFY(test::thrown<IoError>(
            [] { DesktopDocumentOutput::writePrivateFile(QStringLiteral("/nonexistent/dir/x.pdf"), "x"); }));
    }

    // The PDF goes to CUPS as it is, the names as arguments (never a shell line).
    void printingSendsThePdfToCups() {
        const QString bin = dir_.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        const QString record = dir_.filePath(QStringLiteral("lp-record"));
        QFile lp(bin + QStringLiteral("/lp"));
        QVERIFY(lp.open(QIODevice::WriteOnly));
        lp.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.args'\ncat > '%1.data'\n").arg(record).toUtf8());
        lp.close();
        lp.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.toUtf8() + ':' + path);
        DesktopDocumentOutput::sendToPrinter("%PDF-1.4 bytes", QStringLiteral("Office $(rm -rf x)"),
                                             QStringLiteral("tavlik-kit-de-secours.pdf"));
        qputenv("PATH", path);
        QFile args(record + QStringLiteral(".args"));
        QVERIFY(args.open(QIODevice::ReadOnly));
        QCOMPARE(args.readAll(), QByteArray("-d\nOffice $(rm -rf x)\n-t\ntavlik-kit-de-secours.pdf\n"));
        QFile data(record + QStringLiteral(".data"));
        QVERIFY(data.open(QIODevice::ReadOnly));
        QCOMPARE(data.readAll(), QByteArray("%PDF-1.4 bytes"));
    }
};

QTEST_MAIN(TestDesktopHost)
#include "tst_desktop_host.moc"

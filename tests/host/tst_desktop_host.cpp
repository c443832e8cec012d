#include "host/linux/document_output.h"
#include "host/linux/single_instance.h"
#include "support/stderr_capture.h"
#include "support/test_support.h"

#include "core/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace tavlik;

namespace {

// The mode is set with chmod after writing, because the mode a new file gets depends on the umask.
// A failed check here returns only from this helper, but the test is still marked failed.
void writeWithMode(const QString &path, const QByteArray &bytes, mode_t mode)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// Returns an empty array when the file cannot be opened, so a missing file never matches the
// expected content.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestDesktopHost : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    void linkAmongTheArguments_data()
    {
        // Only an argument with the tavlik scheme, in either case, is taken, and it comes back
        // lower-cased. Options such as -x and web links are passed over.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("link");
        QTest::newRow("none") << QStringList{"tavlik"} << "";
        QTest::newRow("recovery link") << QStringList{"tavlik", "tavlik://recover?kit=AB"} << "tavlik://recover?kit=AB";
        QTest::newRow("upper-case scheme") << QStringList{"tavlik", "-x", "TAVLIK://recover"} << "tavlik://recover";
        QTest::newRow("web link is not ours") << QStringList{"tavlik", "https://example.org"} << "";
    }
    void linkAmongTheArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, link);
        const auto found = SingleInstance::linkIn(arguments);
        QCOMPARE(found ? found->toString() : QString(), link);
    }

    // A second start hands its link to the first and is told to leave.
    void secondStartHandsOverItsLink()
    {
        const QString socket = dir_.filePath(QStringLiteral("one.socket"));
        SingleInstance first({QStringLiteral("tavlik")}, socket);
        QVERIFY(first.claim());
        // Neither group nor others may read or write the socket.
        QCOMPARE(QFileInfo(socket).permissions() &
                     (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
                 QFile::Permissions());
        QSignalSpy links(&first, &DeepLinks::linkReceived);
        QSignalSpy activations(&first, &SingleInstance::activationRequested);

        SingleInstance second({QStringLiteral("tavlik"), QStringLiteral("tavlik://recover?email=a%40b.c&kit=ABCD")},
                              socket);
        // The second start cannot claim the socket while the first holds it. Its link crosses the
        // socket asynchronously, so QTRY_COMPARE runs the event loop until the link arrives.
        QVERIFY(!second.claim());
        QTRY_COMPARE(links.count(), 1);
        QCOMPARE(links.at(0).at(0).toUrl(), QUrl(QStringLiteral("tavlik://recover?email=a%40b.c&kit=ABCD")));
        QCOMPARE(activations.count(), 1);

        // A start with no link still asks for activation but adds no link.
        SingleInstance third({QStringLiteral("tavlik")}, socket);
        QVERIFY(!third.claim());
        QTRY_COMPARE(activations.count(), 2);
        QCOMPARE(links.count(), 1); // no link, only the window
    }

    // Links carry recovery keys: the socket goes only to a runtime folder that
    // no one else can enter; without one, every start runs alone.
    void socketOnlyInAPrivateRuntimeFolder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("private folder") << "folder" << 0700 << true;
        QTest::newRow("not set") << "unset" << 0 << false;
        QTest::newRow("relative path") << "relative" << 0 << false;
        QTest::newRow("missing") << "missing" << 0 << false;
        QTest::newRow("a file") << "file" << 0600 << false;
        QTest::newRow("symbolic link to a private folder") << "link" << 0700 << false;
        QTest::newRow("group may enter") << "folder" << 0710 << false;
        QTest::newRow("others may read") << "folder" << 0704 << false;
        QTest::newRow("shared like /tmp") << "folder" << 01777 << false;
        QTest::newRow("another user's") << "foreign" << 0700 << false;
    }
    void socketOnlyInAPrivateRuntimeFolder()
    {
        QFETCH(QString, kind);
        QFETCH(int, mode);
        QFETCH(bool, accepted);
        // The folder is named after the data tag, so each row gets its own folder inside dir_.
        const QString folder = dir_.filePath(QStringLiteral("runtime-%1").arg(QTest::currentDataTag()));
        const QByteArray encoded = QFile::encodeName(folder);
        // The link and foreign rows also need a real folder: one to point a link at, and one to
        // give away.
        if (kind == u"folder" || kind == u"link" || kind == u"foreign") {
            QVERIFY(QDir().mkpath(folder));
            QCOMPARE(::chmod(encoded.constData(), mode_t(mode)), 0);
        }
        if (kind == u"file")
            writeWithMode(folder, "", mode_t(mode));
        if (kind == u"foreign") {
            // Giving a folder to another user id needs root, so other users skip this row.
            if (::geteuid() != 0)
                QSKIP("needs root to give a folder to another user");
            QCOMPARE(::chown(encoded.constData(), 65534, 65534), 0);
        }
        QString runtime = folder;
        if (kind == u"link") {
            runtime = folder + QStringLiteral("-link");
            QVERIFY(QFile::link(folder, runtime));
        }
        if (kind == u"relative")
            runtime = QStringLiteral("runtime");

        // The old value is saved and restored right after defaultSocketPath runs, so the checks
        // below see the original environment.
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        if (kind == u"unset")
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        // Collects what defaultSocketPath writes to stderr. On acceptance that is nothing; on
        // refusal it is a tavlik: message that says it is running without a socket.
        test::StderrCapture errors;
        const std::optional<QString> socket = SingleInstance::defaultSocketPath();
        const QByteArray said = errors.text();
        qputenv("XDG_RUNTIME_DIR", saved);

        QCOMPARE(socket.has_value(), accepted);
        if (accepted) {
            QCOMPARE(QFileInfo(*socket).absolutePath(), folder);
            QVERIFY(said.isEmpty());
        } else {
            QVERIFY2(said.startsWith("tavlik: ") && said.contains("running without"), said.constData());
        }
    }

    // Without a socket each start runs alone, with its own link.
    void withoutASocketEveryStartRuns()
    {
        const QUrl link(QStringLiteral("tavlik://recover?kit=ABCD"));
        // With no socket path, claim succeeds for both starts, and the second keeps its own link
        // for initialLink.
        SingleInstance first({QStringLiteral("tavlik")}, std::nullopt);
        QVERIFY(first.claim());
        SingleInstance second({QStringLiteral("tavlik"), link.toString()}, std::nullopt);
        QVERIFY(second.claim());
        QCOMPARE(second.initialLink(), std::optional(link));
    }

    void staleSocketOfACrashedRunIsReplaced()
    {
        const QString socket = dir_.filePath(QStringLiteral("stale.socket"));
        // A plain empty file left at the socket path must not stop claim from succeeding.
        QFile stale(socket);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        SingleInstance instance({QStringLiteral("tavlik")}, socket);
        QVERIFY(instance.claim());
    }

    // Documents hold secrets: owner-only from the first byte whatever the
    // umask, and never written through a symbolic link someone planted.
    void documentsAreWrittenForTheOwnerOnly_data()
    {
        QTest::addColumn<QString>("planted"); // what waits at the destination
        QTest::addColumn<bool>("written");
        QTest::newRow("new file") << "" << true;
        QTest::newRow("over a file others may read") << "readable file" << true;
        QTest::newRow("over a symbolic link") << "link" << true; // the link goes, its target stays
        QTest::newRow("symbolic link at the temporary") << "temporary link" << false;
    }
    void documentsAreWrittenForTheOwnerOnly()
    {
        QFETCH(QString, planted);
        QFETCH(bool, written);
        const QString path = dir_.filePath(QStringLiteral("kit-%1.pdf").arg(QTest::currentDataTag()));
        const QString target = dir_.filePath(QStringLiteral("target-%1").arg(QTest::currentDataTag()));
        // The target starts at mode 0644 with known text and is checked in every row, so any write
        // through a planted link would show.
        writeWithMode(target, "untouched", 0644);
        if (planted == u"readable file")
            writeWithMode(path, "old", 0644);
        if (planted == u"link")
            QVERIFY(QFile::link(target, path));
        if (planted == u"temporary link")
            QVERIFY(QFile::link(target, path + QStringLiteral(".tmp")));

        // With umask 0, nothing masks the new file's mode, so the 0600 check below passes only if
        // the write sets the mode itself. umask returns the old mask, which is restored right
        // after.
        const mode_t savedUmask = ::umask(0);
        const bool refused =
            test::thrown<IoError>([&] { DesktopDocumentOutput::writePrivateFile(path, "%PDF-1.4 test"); }).has_value();
        ::umask(savedUmask);
        QCOMPARE(!refused, written);
        QCOMPARE(contents(target), QByteArray("untouched"));
        if (!written)
            return;
        struct stat info {};
        // lstat is used rather than stat, so a link left at path fails S_ISREG instead of being
        // followed.
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &info), 0);
        QVERIFY(S_ISREG(info.st_mode));
        // The 07777 mask keeps the setuid, setgid and sticky bits as well as the permissions, so
        // any extra bit fails the check.
        QCOMPARE(info.st_mode & 07777, mode_t(0600));
        QCOMPARE(contents(path), QByteArray("%PDF-1.4 test"));
    }

    void documentsInAMissingFolderFail()
    {
        QVERIFY(test::thrown<IoError>(
            [] { DesktopDocumentOutput::writePrivateFile(QStringLiteral("/nonexistent/dir/x.pdf"), "x"); }));
    }

    // The PDF goes to CUPS as it is, the names as arguments (never a shell line).
    void printingSendsThePdfToCups()
    {
        // A fake lp, placed first on PATH, writes each argument on its own line to the .args file
        // and its standard input to the .data file.
        const QString bin = dir_.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        const QString record = dir_.filePath(QStringLiteral("lp-record"));
        QFile lp(bin + QStringLiteral("/lp"));
        QVERIFY(lp.open(QIODevice::WriteOnly));
        lp.write(
            QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.args'\ncat > '%1.data'\n").arg(record).toUtf8());
        lp.close();
        lp.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.toUtf8() + ':' + path);
        // The printer name holds shell syntax. The expected arguments show it arrives as one
        // literal argument and is never run by a shell.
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

// The moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestDesktopHost)
#include "tst_desktop_host.moc"

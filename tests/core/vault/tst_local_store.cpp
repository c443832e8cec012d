#include "core/errors.h"
#include "core/vault/local_store.h"
#include "support/test_support.h"
#include "vault_fixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace tavlik;

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

int modeOf(const QString &path)
{
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return int(info.st_mode & 0777);
}

} // namespace

class TestLocalStore : public QObject {
    Q_OBJECT
private slots:
    void missingOrBlankFileMeansNoVault_data()
    {
        QTest::addColumn<bool>("create");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("missing") << false << QByteArray();
        QTest::newRow("empty") << true << QByteArray();
        QTest::newRow("blanks") << true << QByteArray(" \n\t\r\n ");
        QTest::newRow("no-break space") << true << QByteArray("\xc2\xa0\n");
    }
    void missingOrBlankFileMeansNoVault()
    {
        QFETCH(bool, create);
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("vault.json"));
        if (create)
            writeFile(path, content);
        LocalStore store(path);
        QVERIFY(!test::run(store.load()));
        QVERIFY(!store.holdsUnreadableFile());
    }

    void saveThenLoadRoundTrips()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("vault.json"));
        LocalStore store(path);
        const VaultDocument doc = test::sampleDocument(5, 9);
        test::run(store.save(doc));
        const std::optional<VaultDocument> loaded = test::run(LocalStore(path).load());
        QVERIFY(loaded);
        QVERIFY(*loaded == doc);
        QCOMPARE(readFile(path), QByteArray::fromStdString(doc.toJson().dump()));
        QVERIFY(!QFile::exists(path + QStringLiteral(".tmp")));
    }

    void createsMissingDirectoriesPrivately()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a/b/vault.json"));
        test::run(LocalStore(path).save(test::sampleDocument(1)));
        QVERIFY(QFile::exists(path));
        QCOMPARE(modeOf(path), 0600);
        QCOMPARE(modeOf(dir.filePath(QStringLiteral("a/b"))), 0700);
        QCOMPARE(modeOf(dir.filePath(QStringLiteral("a"))), 0700);
    }

    void leftoverTemporaryFileIsIgnoredAndReplaced()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("vault.json"));
        LocalStore store(path);
        test::run(store.save(test::sampleDocument(2, 1)));
        writeFile(path + QStringLiteral(".tmp"), QByteArray("{\"format\":\"norvask-loc"));
        ::chmod(QFile::encodeName(path + QStringLiteral(".tmp")).constData(), 0644);
        QCOMPARE(test::run(store.load())->revision, 1);
        test::run(store.save(test::sampleDocument(2, 2)));
        QCOMPARE(test::run(store.load())->revision, 2);
        QCOMPARE(modeOf(path), 0600);
    }

    void failedSaveKeepsThePreviousFile_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("disk full") << "full";
        QTest::newRow("cannot create temporary") << "directory";
    }
    void failedSaveKeepsThePreviousFile()
    {
        QFETCH(QString, fault);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("vault.json"));
        LocalStore store(path);
        test::run(store.save(test::sampleDocument(3, 1)));
        const QByteArray before = readFile(path);

        const QString temporary = path + QStringLiteral(".tmp");
        if (fault == u"full") // every write to the temporary file fails with ENOSPC
            QVERIFY(QFile::link(QStringLiteral("/dev/full"), temporary));
        else
            QVERIFY(QDir().mkdir(temporary));

        const auto error = test::thrown<IoError>([&] { test::run(store.save(test::sampleDocument(3, 2))); });
        QVERIFY(error);
        QVERIFY2(QString::fromUtf8(error->what()).contains(temporary), error->what());
        QCOMPARE(readFile(path), before);
        QCOMPARE(test::run(store.load())->revision, 1);
    }

    void unreadableFileIsMovedAsideNotOverwritten_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("truncated JSON") << QByteArray("{\"format\":\"norvask-local-vault\",\"kdf\":");
        QTest::newRow("other format") << QByteArray(R"({"format":"something else"})");
        QTest::newRow("not an object") << QByteArray("[1,2,3]");
        QTest::newRow("invalid UTF-8") << QByteArray("{\"format\":\"\xff\"}");
    }
    void unreadableFileIsMovedAsideNotOverwritten()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("vault.json"));
        writeFile(path, content);
        LocalStore store(path);
        bool failed = false;
        try {
            test::run(store.load());
        } catch (const std::exception &) {
            failed = true;
        }
        QVERIFY(failed);
        QVERIFY(store.holdsUnreadableFile());

        test::run(store.save(test::sampleDocument(1)));
        QVERIFY(!store.holdsUnreadableFile());
        const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("vault.json.unreadable-*")});
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readFile(dir.filePath(aside.first())), content);
        QVERIFY(test::run(store.load()));
    }

    void killedWhileSavingAlwaysLeavesACompleteFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("vault.json"));
        const int items = 200;
        test::run(LocalStore(path).save(test::sampleDocument(items)));
        qint64 lastRevision = 0;
        int advanced = 0;
        int interrupted = 0; // kills that landed inside a save
        int rounds = 0;
        // At least 120 kills, and enough of them inside a save to matter.
        for (; rounds < 120 || (interrupted < 5 && rounds < 600); ++rounds) {
            QProcess child;
            child.start(QStringLiteral(TAVLIK_SAVE_LOOP), {path, QString::number(items)});
            // Let it finish one save and time it, then kill it at a random
            // moment of one of the next saves.
            QVERIFY(child.waitForReadyRead(30000));
            QElapsedTimer saveTime;
            saveTime.start();
            child.readAll();
            QVERIFY(child.waitForReadyRead(30000));
            const qint64 oneSaveUs = qMax<qint64>(saveTime.nsecsElapsed() / 1000, 100);
            QThread::usleep(QRandomGenerator::global()->bounded(oneSaveUs * 2));
            child.kill();
            QVERIFY(child.waitForFinished(10000));

            interrupted += QFile::exists(path + QStringLiteral(".tmp"));
            const std::optional<VaultDocument> doc = test::run(LocalStore(path).load());
            QVERIFY(doc);
            QCOMPARE(doc->entries.size(), items);
            QVERIFY(doc->revision >= 2);
            advanced += doc->revision != lastRevision;
            lastRevision = doc->revision;
        }
        qInfo("%d of %d kills interrupted a save", interrupted, rounds);
        QVERIFY(advanced > 10); // the kills really landed at different moments
        QVERIFY(interrupted >= 5);
    }
};

QTEST_GUILESS_MAIN(TestLocalStore)
#include "tst_local_store.moc"

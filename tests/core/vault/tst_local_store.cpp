/*
 * Exercises LocalStore's file handling of a vault document: load treats a missing or blank file as
 * no vault, save goes through a `.tmp` sibling so that a failed or killed save leaves the previous
 * file whole, and an unreadable file is moved aside by the next save. It also checks the 0600 file
 * and 0700 directory permissions, the refusal of planted symbolic links, the holder a VaultLock
 * records, and peekVaultKdf reading kdf parameters from the head of a file. Saves are coroutine
 * tasks driven to completion by test::run. The ordering tests expect the store to queue them, so
 * that each save lands in the order asked and load waits for the saves already asked for.
 */
#include "core/errors.h"
#include "core/json.h"
#include "core/vault/local_store.h"
#include "core/vault/vault_lock.h"
#include "support/test_support.h"
#include "vault_fixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace tavlik;

namespace {

// An unopenable file yields an empty array, so a missing file and an empty one compare equal here.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // QVERIFY returns only from this helper, so a failed open records a failure while the calling
    // test goes on.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Every write past `bytes` fails (EFBIG) while it lives: a full disk.
class FileSizeLimit {
public:
    // Only the soft limit is lowered and the hard limit is kept, so the destructor can raise it
    // back to the saved value.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // SIGXFSZ would end the whole test process by default; while it is ignored, a write past
        // the limit fails with EFBIG instead.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

// Keeps only the permission bits. If stat fails, `info` stays zeroed and 0 comes back, so a
// missing path fails any comparison with 0600 or 0700.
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
    // Four rows: no file at all, an empty file, ASCII blanks only, and a no-break space followed
    // by a newline. Every one must load as no vault.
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
        // A blank file is not flagged as unreadable, so the next save has nothing to move aside.
        QVERIFY(!store.holdsUnreadableFile());
    }

    void saveThenLoadRoundTrips()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("vault.json"));
        LocalStore store(path);
        const VaultDocument doc = test::sampleDocument(5, 9);
        test::run(store.save(doc));
        // Loads through a fresh store, so nothing held by `store` can supply the answer.
        const std::optional<VaultDocument> loaded = test::run(LocalStore(path).load());
        QVERIFY(loaded);
        QVERIFY(*loaded == doc);
        // The file is exactly the compact dump of toJson(), with no indentation or trailing
        // newline added.
        QCOMPARE(readFile(path), QByteArray::fromStdString(doc.toJson().dump()));
        QVERIFY(!QFile::exists(path + QStringLiteral(".tmp")));
    }

    // The derivation is read from the head of a saved file; anything else
    // gives no hint (the load still decides).
    void kdfIsPeekedFromTheHeadOfTheFile_data()
    {
        QTest::addColumn<QByteArray>("content"); // "" saves a sample vault
        QTest::addColumn<bool>("found");
        QTest::newRow("saved vault") << QByteArray() << true;
        // The "-" row writes no file at all.
        QTest::newRow("no file") << QByteArray("-") << false;
        QTest::newRow("not JSON") << QByteArray("\"kdf\":{\"m\":") << false;
        // The 5000 leading spaces push a valid kdf object past the head that the peek reads, so
        // even well-formed JSON gives no hint.
        QTest::newRow("kdf beyond the head") << QByteArray(5000, ' ') + R"({"kdf":{"m":64,"t":1,"p":1}})" << false;
        // A number sent as a string is refused, not converted.
        QTest::newRow("mistyped kdf") << QByteArray(R"({"kdf":{"m":"64","t":1,"p":1}})") << false;
    }
    void kdfIsPeekedFromTheHeadOfTheFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, found);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("vault.json"));
        VaultDocument doc = test::sampleDocument(3);
        // Non-default parameters, so a match proves they came from the file and were not filled in
        // from defaults.
        doc.kdf = KdfParams{QStringLiteral("argon2id"), 1024, 2, 3};
        if (content.isEmpty())
            test::run(LocalStore(path).save(doc));
        else if (content != "-")
            writeFile(path, content);
        const std::optional<KdfParams> kdf = peekVaultKdf(path);
        QCOMPARE(bool(kdf), found);
        if (found)
            QVERIFY(*kdf == doc.kdf);
    }

    void kdfIsNotPeekedThroughALink()
    {
        QTemporaryDir dir;
        const QString saved = dir.filePath(QStringLiteral("saved.json"));
        test::run(LocalStore(saved).save(test::sampleDocument(1)));
        const QString path = dir.filePath(QStringLiteral("vault.json"));
        QVERIFY(QFile::link(saved, path));
        // The target is a readable vault, so the refusal at the link below comes from the link
        // itself.
        QVERIFY(peekVaultKdf(saved));
        QVERIFY(!peekVaultKdf(path));
    }

    void createsMissingDirectoriesPrivately()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a/b/vault.json"));
        test::run(LocalStore(path).save(test::sampleDocument(1)));
        QVERIFY(QFile::exists(path));
        // Each missing directory on the way is created with 0700, and the vault file is created
        // with 0600.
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
        // A truncated leftover with wider permissions. The load must ignore it, and the next save
        // must replace it without taking over its 0644 mode.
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
        // "full" caps file size at 100 bytes so the write fails. "directory" puts a directory
        // where the temporary file must be created.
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
        std::optional<FileSizeLimit> full;
        if (fault == u"full")
            full.emplace(100); // the document is far larger
        else
            QVERIFY(QDir().mkdir(temporary));

        const auto error = test::thrown<IoError>([&] { test::run(store.save(test::sampleDocument(3, 2))); });
        // The limit is lifted before the checks, so nothing the test writes afterwards is cut off
        // at 100 bytes.
        full.reset();
        QVERIFY(error);
        // The error must name the temporary path that failed.
        QVERIFY2(QString::fromUtf8(error->what()).contains(temporary), error->what());
        // The previous vault keeps its exact bytes.
        QCOMPARE(readFile(path), before);
        QCOMPARE(test::run(store.load())->revision, 1);
    }

    // Another user of a shared folder plants links beside the vault; nothing is
    // ever written or read through them.
    void plantedSymbolicLinksAreRefused_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("temporary") << ".tmp";
        QTest::newRow("lock") << ".lock";
        // The empty suffix plants the link at the vault path itself, with no vault saved first.
        QTest::newRow("vault file") << "";
    }
    void plantedSymbolicLinksAreRefused()
    {
        QFETCH(QString, planted);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("vault.json"));
        const QString victim = dir.filePath(QStringLiteral("victim"));
        writeFile(victim, QByteArray("precious"));
        LocalStore store(path);
        // For the `.tmp` and `.lock` rows a real vault exists beside the planted link.
        if (!planted.isEmpty())
            test::run(store.save(test::sampleDocument(2, 1)));
        QVERIFY(QFile::link(victim, path + planted));

        if (planted == u".lock") {
            // Acquiring through a planted lock link throws instead of returning an empty optional.
            const auto error = test::thrown<IoError>([&] { VaultLock::tryAcquire(path, VaultLock::Holder::cli); });
            QVERIFY(error);
            QVERIFY2(QString::fromUtf8(error->what()).contains(QStringLiteral("symbolic link")), error->what());
        } else if (planted == u".tmp") {
            // The save fails, and revision 1 still loads from the untouched vault.
            QVERIFY(test::thrown<IoError>([&] { test::run(store.save(test::sampleDocument(2, 2))); }));
            QCOMPARE(test::run(store.load())->revision, 1);
        } else {
            QVERIFY(test::thrown<IoError>([&] { test::run(store.load()); }));
        }
        // Whatever the row, the link target keeps its content.
        QCOMPARE(readFile(victim), QByteArray("precious"));
    }

    void lockNamesItsHolder()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sub/vault.json"));
        // Before any lock exists, holderOf reports no holder, even though `sub` has not been
        // created yet.
        QVERIFY(!VaultLock::holderOf(path));
        {
            std::optional<VaultLock> app = VaultLock::tryAcquire(path, VaultLock::Holder::app);
            QVERIFY(app);
            QCOMPARE(modeOf(dir.filePath(QStringLiteral("sub"))), 0700);
            QCOMPARE(modeOf(VaultLock::lockFileOf(path)), 0600);
            // A second acquirer gets an empty optional at once instead of waiting.
            QVERIFY(!VaultLock::tryAcquire(path, VaultLock::Holder::cli)); // held: refused at once
            QCOMPARE(VaultLock::holderOf(path), VaultLock::Holder::app);
        }
        // Leaving the scope destroyed the app's lock, which frees it for the cli holder.
        QVERIFY(VaultLock::tryAcquire(path, VaultLock::Holder::cli));
        QCOMPARE(VaultLock::holderOf(path), VaultLock::Holder::cli);
    }

    void unreadableFileIsMovedAsideNotOverwritten_data()
    {
        // Each row fails in a different way: truncated JSON, another format, a JSON array, and an
        // invalid UTF-8 byte.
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
        // Rows fail with different exception types, so any std::exception counts.
        try {
            test::run(store.load());
        } catch (const std::exception &) {
            failed = true;
        }
        QVERIFY(failed);
        QVERIFY(store.holdsUnreadableFile());

        // This save moves the unreadable file to `vault.json.unreadable-*` before writing. Exactly
        // one such file must remain, holding the original bytes.
        test::run(store.save(test::sampleDocument(1)));
        QVERIFY(!store.holdsUnreadableFile());
        const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("vault.json.unreadable-*")});
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readFile(dir.filePath(aside.first())), content);
        QVERIFY(test::run(store.load()));
    }

    // Saves run on the writer thread: the caller's loop goes on meanwhile,
    // and saves asked for one after another land in that order even when an
    // earlier one has much more to write.
    void savesLeaveTheLoopAndLandInOrder()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("vault.json"));
        LocalStore store(path);
        std::vector<QCoro::Task<>> saves;
        for (int round = 0; round < 6; ++round) {
            // Rounds 0 to 4 save 3000, 2500, 2000, 1500 and 1000 entries, and round 5 saves just
            // 1. The last save is the smallest and would finish first if saves overlapped, so
            // finding revision 5 with one entry proves they ran in order.
            VaultDocument doc = test::sampleDocument(round == 5 ? 1 : 3000 - round * 500);
            doc.revision = round;
            saves.push_back(store.save(doc));
        }
        // The first task is not yet complete when save() returns, so its writing happens off the
        // caller's thread.
        QVERIFY(!saves.front().isReady()); // not written on the caller's thread
        for (QCoro::Task<> &save : saves)
            test::run(std::move(save));
        const std::optional<VaultDocument> loaded = test::run(store.load());
        QVERIFY(loaded);
        QCOMPARE(loaded->revision, 5);
        QCOMPARE(loaded->entries.size(), 1);
    }

    // load() reads what the saves already asked for wrote, not an older file.
    void loadWaitsForTheSavesAskedFor()
    {
        QTemporaryDir dir;
        LocalStore store(dir.filePath(QStringLiteral("vault.json")));
        VaultDocument doc = test::sampleDocument(2000);
        doc.revision = 42;
        // The save task is not awaited before load runs, yet load must see revision 42.
        QCoro::Task<> save = store.save(doc);
        const std::optional<VaultDocument> loaded = test::run(store.load());
        QVERIFY(loaded);
        QCOMPARE(loaded->revision, 42);
        test::run(std::move(save));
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
            // One save's duration in microseconds, with a floor of 100. The random sleep of 0 to
            // twice that lands the kill anywhere in the next save or two. For example, a 3 ms save
            // gives a sleep of 0 to 6 ms.
            const qint64 oneSaveUs = qMax<qint64>(saveTime.nsecsElapsed() / 1000, 100);
            QThread::usleep(QRandomGenerator::global()->bounded(oneSaveUs * 2));
            child.kill();
            QVERIFY(child.waitForFinished(10000));

            // A leftover `.tmp` shows that the kill cut a save short; the bool adds 0 or 1.
            interrupted += QFile::exists(path + QStringLiteral(".tmp"));
            const std::optional<VaultDocument> doc = test::run(LocalStore(path).load());
            QVERIFY(doc);
            // A complete vault always has all 200 entries, whenever the kill landed.
            QCOMPARE(doc->entries.size(), items);
            QVERIFY(doc->revision >= 2);
            // Counts the rounds whose revision differs from the previous round's.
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

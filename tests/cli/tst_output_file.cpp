// Files tavlik-cli writes (exports, printed vaults) hold secrets: readable by
// the owner only from their first byte, whatever the umask, and never written
// through a symbolic link someone planted.
#include "core/app_model/app_model_harness.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace tavlik;

namespace {

// The master password the harness vault is created with; exportTo also feeds it to the CLI as the
// first line of stdin.
const QString kMaster = QStringLiteral("Correct-Horse-Battery-Staple-42");

// Sets the mode with chmod after writing, so the planted file's permissions do not depend on the
// test's own umask.
void writeWithMode(const QString &path, const QByteArray &bytes, mode_t mode)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// Returns an empty array when the file cannot be opened, so comparing a missing file against
// expected bytes fails instead of passing by accident.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestOutputFile : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString vault_;

    // "tavlik-cli export PATH --force" run with umask 0; its exit code.
    int exportTo(const QString &path)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", dir_.path());
        env.insert("XDG_CONFIG_HOME", dir_.path() + "/config");
        process.setProcessEnvironment(env);
        // With umask 0 nothing is masked off, so a 0600 result can only come from the mode the CLI
        // itself chooses.
        const mode_t savedUmask = ::umask(0); // the child starts with it
        process.start(QStringLiteral(TAVLIK_CLI), {"--vault", vault_, "--password-stdin", "export", path, "--force"});
        // The zero umask stays in place until the child has started, and only then is the saved
        // one restored.
        process.waitForStarted();
        ::umask(savedUmask);
        // Two stdin lines: the master password that opens the vault, then the export passphrase.
        process.write((kMaster + QStringLiteral("\nexport-passphrase\n")).toUtf8());
        // Closing the write channel gives the CLI end of input instead of leaving it waiting for
        // more lines.
        process.closeWriteChannel();
        // exportTo returns an int and cannot use QVERIFY, so qFatal aborts the run rather than
        // returning a stale exit code.
        if (!process.waitForFinished(60000))
            qFatal("tavlik-cli did not finish");
        return process.exitCode();
    }

private slots:
    void initTestCase()
    {
        // The harness creates a vault under kMaster, and the copy inside dir_ is the one the CLI
        // opens.
        test::Harness harness;
        harness.startWithVault(kMaster);
        vault_ = dir_.filePath(QStringLiteral("vault/vault.json"));
        QVERIFY(QDir().mkpath(QFileInfo(vault_).absolutePath()));
        QVERIFY(QFile::copy(harness.vaultPath(), vault_));
    }

    void exportsAreForTheOwnerOnly_data()
    {
        QTest::addColumn<QString>("planted"); // what waits at the destination
        QTest::addColumn<bool>("written");
        QTest::newRow("new file") << "" << true;
        QTest::newRow("over a file others may read") << "readable file" << true;
        QTest::newRow("over a symbolic link") << "link" << true; // the link goes, its target stays
        QTest::newRow("symbolic link at the temporary") << "temporary link" << false;
    }
    void exportsAreForTheOwnerOnly()
    {
        QFETCH(QString, planted);
        QFETCH(bool, written);
        // Each row's data tag becomes part of its export and target names, so rows cannot see each
        // other's leftovers.
        const QString path = dir_.filePath(QStringLiteral("export-%1.tvk").arg(QTest::currentDataTag()));
        const QString target = dir_.filePath(QStringLiteral("target-%1").arg(QTest::currentDataTag()));
        // Every row's target holds known bytes and is readable by others; afterwards each row
        // checks that nothing was written through to it.
        writeWithMode(target, "untouched", 0644);
        if (planted == u"readable file")
            writeWithMode(path, "old", 0644);
        if (planted == u"link")
            QVERIFY(QFile::link(target, path));
        if (planted == u"temporary link")
            QVERIFY(QFile::link(target, path + QStringLiteral(".tmp")));

        QCOMPARE(exportTo(path) == 0, written);
        QCOMPARE(contents(target), QByteArray("untouched"));
        if (!written)
            return;
        struct stat info {};
        // lstat rather than stat, so a symbolic link left at the path is seen as a link and fails
        // S_ISREG instead of being followed.
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &info), 0);
        QVERIFY(S_ISREG(info.st_mode));
        // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
        // file type, so exactly 0600 is required.
        QCOMPARE(info.st_mode & 07777, mode_t(0600));
        // More than 100 bytes shows that an export was really written and not just an empty file
        // with the right mode.
        QVERIFY(contents(path).size() > 100);
    }
};

QTEST_GUILESS_MAIN(TestOutputFile)
#include "tst_output_file.moc"

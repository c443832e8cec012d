// tavlik-cli --version reports the project's version from the build.
#include <QProcess>
#include <QTest>

class TestCliVersion : public QObject {
    Q_OBJECT
private slots:
    void versionIsTheProjectVersion()
    {
        QProcess process;
        process.start(QStringLiteral(TAVLIK_CLI), {QStringLiteral("--version")});
        // A false from the sixty-second wait fails the test instead of leaving it hanging.
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        // Adjacent string literals join the build's version macro into the exact expected line,
        // trailing newline included, so any extra output fails.
        QCOMPARE(process.readAllStandardOutput(), QByteArray("tavlik-cli " TAVLIK_PROJECT_VERSION "\n"));
        QCOMPARE(process.readAllStandardError(), QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestCliVersion)
#include "tst_cli_version.moc"

// Two tavlik-server processes on one database (the SQLite file of one data
// directory, or under with_postgres.sh one PostgreSQL database with a shared
// key file): two devices push at the same base through different processes
// at once; exactly one push is taken, the other is told it is stale, and
// nothing is lost once it pushes again.

#include "server_client.h"

#include "core/json.h"

#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace tavlik;
using tavlik::server::test::ScratchDatabase;

namespace {

// The configuration file of both processes: the data directory, and the
// scratch database when there is one (its password comes from the
// environment, as in production).
QString writeConfig(const QTemporaryDir &dir, const ScratchDatabase &database)
{
    // Both processes are given this one file, so they share the data directory, the key file and,
    // when set, the database.
    const QString config = dir.filePath(QStringLiteral("server.ini"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write the configuration");
    QString text = QStringLiteral("[server]\ndata=%1\ndevelopment=true\nkey_file=%2\n")
                       .arg(dir.filePath(QStringLiteral("data")),
                            tavlik::server::test::makeKeyFile(dir.filePath(QStringLiteral("shared.key"))));
    // Only a scratch database with a URL adds a database line; otherwise the file names just the
    // data directory and the key file.
    if (!database.url().isEmpty())
        text += QStringLiteral("database=%1\n").arg(database.url());
    file.write(text.toUtf8());
    return config;
}

// Two different free ports (both probes are open at once).
std::pair<quint16, quint16> freePorts()
{
    // Both probes listen at the same time, so the system cannot hand out the same port twice. Each
    // port is free again once the probes are destroyed on return, which is why waitListening can
    // find it taken.
    QTcpServer one;
    QTcpServer two;
    one.listen(QHostAddress::LocalHost, 0);
    two.listen(QHostAddress::LocalHost, 0);
    return {one.serverPort(), two.serverPort()};
}

// A server child process whose stderr is gathered into log; the readiness checks and the e-mail
// code lookup all read that log.
struct Process {
    QProcess process;
    quint16 port = 0;
    QByteArray log;

    Process()
    {
        // Separate channels keep stdout out of log, so only stderr text is matched.
        process.setProcessChannelMode(QProcess::SeparateChannels);
        // The log only grows while an event loop runs, such as inside qWaitFor or QTRY_VERIFY,
        // because this slot is driven by readyRead.
        QObject::connect(&process, &QProcess::readyReadStandardError,
                         [this] { log += process.readAllStandardError(); });
    }
    void launch(const QString &config, quint16 chosen)
    {
        port = chosen;
        process.start(
            QStringLiteral(TAVLIK_SERVER_BIN),
            {QStringLiteral("--config"), config, QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port)});
    }
    // Readiness is judged solely from the server's own line on stderr, not by connecting to the
    // port.
    bool listening() const { return log.contains("listening on"); }
    // Another program may take the chosen port first: then once more on
    // another one.
    bool waitListening(const QString &config)
    {
        // At most five launches, each given up to ten seconds to report that it listens.
        for (int attempt = 0; attempt < 5; ++attempt) {
            // qWaitFor also returns true when the process has exited, so listening() is checked
            // again to tell success from an early exit.
            if (QTest::qWaitFor([this] { return listening() || process.state() == QProcess::NotRunning; }, 10000) &&
                listening())
                return true;
            // Only a failure to bind earns a retry; a timeout or any other exit ends the wait at
            // once.
            if (!log.contains("cannot listen"))
                return false;
            // The old process must be gone and its log cleared, or its "cannot listen" line would
            // match again on the next try.
            process.waitForFinished(1000);
            log.clear();
            // A fresh port is taken from a short-lived probe, which is closed before launch so the
            // server can bind it.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            const quint16 next = probe.serverPort();
            probe.close();
            launch(config, next);
        }
        return false;
    }
    // A polite stop first; if the process has not exited after three seconds it is killed.
    ~Process()
    {
        process.terminate();
        if (!process.waitForFinished(3000))
            process.kill();
    }
    // Scans the whole log and keeps the last six-digit match, so the newest code wins. A log with
    // "e-mail code for x: 111111" and later "...: 222222" gives "222222"; a log with none gives an
    // empty string.
    QString lastCode() const
    {
        const QRegularExpression code(QStringLiteral("e-mail code for [^:]+: (\\d{6})"));
        QString found;
        for (auto match = code.globalMatch(QString::fromUtf8(log)); match.hasNext();)
            found = match.next().captured(1);
        return found;
    }
};

} // namespace

class TestServerProcesses : public QObject {
    Q_OBJECT
private slots:
    // Two first starts on one empty data directory at the same moment: both
    // make (or find) the schema and serve.
    void twoFirstStartsAtOnce()
    {
        // Three rounds, each with a new directory and database, repeat the race of two first
        // starts.
        for (int round = 0; round < 3; ++round) {
            QTemporaryDir dir;
            ScratchDatabase database;
            const QString config = writeConfig(dir, database);
            Process first;
            Process second;
            // Both are launched before either is waited on, so their startups overlap.
            const auto [firstPort, secondPort] = freePorts();
            first.launch(config, firstPort);
            second.launch(config, secondPort);
            QVERIFY2(first.waitListening(config), first.log.constData());
            QVERIFY2(second.waitListening(config), second.log.constData());
        }
    }

    // Logs in through the second process with a code the first one printed, then races pushes
    // through both processes round by round.
    void twoProcessesOnePushWins()
    {
        QTemporaryDir dir;
        ScratchDatabase database;
        const QString config = writeConfig(dir, database);
        // The second starts once the first listens (two first starts at
        // the same moment are the next test).
        Process first;
        Process second;
        const auto [firstPort, secondPort] = freePorts();
        first.launch(config, firstPort);
        QVERIFY2(first.waitListening(config), first.log.constData());
        second.launch(config, secondPort);
        QVERIFY2(second.waitListening(config), second.log.constData());

        QNetworkAccessManager http;
        // Posts JSON under /v1 on the given port, adding a bearer token only when one is passed;
        // the caller owns the reply until wait takes it.
        const auto send = [&http](quint16 port, const QString &path, const Json &body, const QString &token = {}) {
            QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/v1%2").arg(port).arg(path)));
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
            if (!token.isEmpty())
                request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
            const std::string text = dumpJson(body);
            return http.post(request, QByteArray(text.data(), qsizetype(text.size())));
        };
        // Runs a local loop until the reply finishes or twenty seconds pass. The isFinished check
        // matters because a reply may already be done, as the second of two concurrent pushes
        // often is. An unparsable body becomes an empty object, and a "data" envelope is
        // unwrapped.
        const auto wait = [](QNetworkReply *reply) {
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(20000, &loop, &QEventLoop::quit);
            if (!reply->isFinished())
                loop.exec();
            Json body = parseJson(reply->readAll()).value_or(Json::object());
            reply->deleteLater();
            return body.contains("data") ? body["data"] : body;
        };
        const Json kdf{{"algo", "argon2id"}, {"m", 65536}, {"t", 3}, {"p", 4}};
        const Json device{{"name", "n"}, {"platform", "linux"}, {"client_id", "c1"}};
        wait(send(first.port, QStringLiteral("/auth/register"),
                  Json{{"email", "a@example.org"},
                       {"auth_key", "a2V5a2V5a2V5a2V5"},
                       {"kdf", kdf},
                       {"kdf_salt", "c2FsdA=="},
                       {"device", device}}));
        // The code appears only on the first process's stderr; QTRY_VERIFY spins the event loop so
        // that output can arrive in log.
        QTRY_VERIFY(!first.lastCode().isEmpty());
        Json login{{"email", "a@example.org"}, {"auth_key", "a2V5a2V5a2V5a2V5"}, {"device", device}};
        login["code"] = toStd(first.lastCode());
        // Logging in through the other process with that code only works if both processes see one
        // account store.
        const Json signedIn = wait(send(second.port, QStringLiteral("/auth/login"), login));
        const QString token = fromStd(signedIn["tokens"]["access_token"].get<std::string>());

        // One item whose id and blob are the same text, pushed on top of revision base.
        const auto pushOf = [](const QString &id, qint64 base) {
            return Json{{"base_revision", base},
                        {"items", Json::array({Json{{"id", toStd(id)}, {"blob", toStd(id)}}})}};
        };
        // Rounds of two pushes at once at the same base, through different
        // processes.
        constexpr int kRounds = 8;
        // head is the revision both pushes of a round are based on; it grows by two each round.
        qint64 head = 0;
        for (int round = 0; round < kRounds; ++round) {
            const QString firstId = QStringLiteral("first-%1").arg(round);
            const QString secondId = QStringLiteral("second-%1").arg(round);
            // Both requests are sent before either is awaited, so they are in flight at the same
            // time.
            QNetworkReply *one = send(first.port, QStringLiteral("/vault/items"), pushOf(firstId, head), token);
            QNetworkReply *two = send(second.port, QStringLiteral("/vault/items"), pushOf(secondId, head), token);
            const Json a = wait(one);
            const Json b = wait(two);
            // Both answers must carry head + 1: the taken push created it, and the stale one is
            // told of it.
            QVERIFY2(a["revision"] == head + 1 && b["revision"] == head + 1, dumpJson(a).c_str());
            // Exactly one side is stale, never both and never neither.
            QVERIFY(a.value("stale", false) != b.value("stale", false));
            const Json &stale = a.value("stale", false) ? a : b;
            // The stale side learns about exactly one newer item: the winner's.
            QCOMPARE(stale["newer_items"].size(), size_t(1));

            // The stale side pushes again on top.
            const QString again = a.value("stale", false) ? firstId : secondId;
            QVERIFY(wait(send(first.port, QStringLiteral("/vault/items"), pushOf(again, head + 1),
                              token))["revision"] == head + 2);
            head += 2;
        }
        // The pull goes through the second process from revision 0 and must see every item of both
        // sides, 2 × 8 = 16, at the final head.
        QNetworkRequest pull(QUrl(QStringLiteral("http://127.0.0.1:%1/v1/vault/items?since=0").arg(second.port)));
        pull.setRawHeader("Authorization", "Bearer " + token.toLatin1());
        const Json all = wait(http.get(pull));
        QCOMPARE(all["items"].size(), size_t(2 * kRounds));
        QVERIFY(all["revision"] == head);
    }

    // The backup and restore commands: a copy taken while the service runs
    // restores into an empty data directory, a second restore needs
    // --force, and a service on the copy knows the account.
    void backupAndRestoreCommands()
    {
        // Registers an account on a running server, backs it up while that server still serves,
        // and restores the backup into a second directory that a new server then uses.
        QTemporaryDir dir;
        ScratchDatabase database;
        const QString config = writeConfig(dir, database);
        Process running;
        // Only the first of the two free ports is used.
        running.launch(config, freePorts().first);
        QVERIFY2(running.waitListening(config), running.log.constData());
        QNetworkAccessManager http;
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/v1/auth/register").arg(running.port)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        const Json kdf{{"algo", "argon2id"}, {"m", 65536}, {"t", 3}, {"p", 4}};
        const std::string body =
            dumpJson(Json{{"email", "a@example.org"},
                          {"auth_key", "a2V5a2V5a2V5a2V5"},
                          {"kdf", kdf},
                          {"kdf_salt", "c2FsdA=="},
                          {"device", Json{{"name", "n"}, {"platform", "linux"}, {"client_id", "c"}}}});
        QNetworkReply *reply = http.post(request, QByteArray::fromStdString(body));
        // QTRY_VERIFY spins the event loop until the reply finishes or its timeout expires.
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        reply->deleteLater();

        // Runs the server binary as a one-shot command and returns its exit code, waiting up to
        // thirty seconds. When log is given, it receives the command's stderr.
        const auto run = [](const QStringList &arguments, QByteArray *log = nullptr) {
            QProcess command;
            command.start(QStringLiteral(TAVLIK_SERVER_BIN), arguments);
            command.waitForFinished(30000);
            if (log)
                *log = command.readAllStandardError();
            return command.exitCode();
        };
        const QString backup = dir.filePath(QStringLiteral("copy.backup"));
        QByteArray log;
        // The backup runs while running still holds the database open.
        QCOMPARE(run({QStringLiteral("backup"), backup, QStringLiteral("--config"), config}, &log), 0);
        QVERIFY2(log.contains("rows of"), log.constData());

        // Into a new data directory on SQLite, with the same key file.
        QTemporaryDir other;
        const QString otherConfig = other.filePath(QStringLiteral("server.ini"));
        QFile file(otherConfig);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[server]\ndata=%1\ndevelopment=true\nkey_file=%2\n")
                       .arg(other.filePath(QStringLiteral("data")), dir.filePath(QStringLiteral("shared.key")))
                       .toUtf8());
        file.close();
        // The first restore into the empty directory succeeds. The same restore again is refused
        // with 1 and must mention --force.
        QCOMPARE(run({QStringLiteral("restore"), backup, QStringLiteral("--config"), otherConfig}, &log), 0);
        QCOMPARE(run({QStringLiteral("restore"), backup, QStringLiteral("--config"), otherConfig}, &log), 1);
        QVERIFY2(log.contains("--force"), log.constData());
        QCOMPARE(run({QStringLiteral("restore"), backup, QStringLiteral("--force"), QStringLiteral("--config"),
                      otherConfig}),
                 0);
        // A usage error exits with 2, which is distinct from the 1 of a refused restore.
        QCOMPARE(run({QStringLiteral("restore"), QStringLiteral("--config"), otherConfig}), 2); // no FILE
        // A backup of a data directory that holds no database makes none.
        QTemporaryDir empty;
        // The data directory is given with --data instead of a config file.
        QCOMPARE(run({QStringLiteral("backup"), backup + QStringLiteral(".2"), QStringLiteral("--data"), empty.path()},
                     &log),
                 1);
        QVERIFY2(log.contains("no database") || log.contains("no tavlik-server database"), log.constData());
        // The refused backup must leave nothing behind in the directory it was pointed at.
        QVERIFY(QDir(empty.path()).isEmpty());

        Process restored;
        restored.launch(otherConfig, freePorts().first);
        QVERIFY2(restored.waitListening(otherConfig), restored.log.constData());
        QNetworkRequest again(QUrl(QStringLiteral("http://127.0.0.1:%1/v1/auth/register").arg(restored.port)));
        again.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        // Registering the same e-mail again on the restored server returning 409 proves the
        // account came across in the copy.
        QNetworkReply *taken = http.post(again, QByteArray::fromStdString(body));
        QTRY_VERIFY(taken->isFinished());
        QCOMPARE(taken->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 409); // email_taken
        taken->deleteLater();
    }
};

QTEST_GUILESS_MAIN(TestServerProcesses)
#include "tst_server_processes.moc"

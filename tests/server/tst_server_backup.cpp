// Backups of the service: taken while pushes go on, restored into an empty
// database of the other kind (SQLite to PostgreSQL and back), every item is
// there at its revision; damaged files and full databases are refused
// without touching anything. Run through with_postgres.sh.

#include "server_client.h"

#include "backup.h"

#include <QFutureWatcher>
#include <QNetworkReply>
#include <QtConcurrent>

#include <QTest>

using namespace tavlik;
using namespace tavlik::server;
using namespace tavlik::server::test;

namespace {

// The item ids and revisions a pull from 0 gives (all pages).
QMap<QString, qint64> everything(Service &service, const QString &token, qint64 *head)
{
    QMap<QString, qint64> items;
    qint64 since = 0;
    for (;;) {
        const Answer page =
            service.call("GET", QStringLiteral("/vault/items?since=%1&limit=1000").arg(since), Json(), token);
        if (page.status != 200)
            qFatal("pull failed: %d", page.status);
        const Json data = page.data();
        for (const Json &item : data["items"])
            items.insert(fromStd(item["id"].get<std::string>()), item["revision"].get<qint64>());
        since = data["revision"].get<qint64>();
        if (!data.value("has_more", false))
            break;
    }
    *head = since;
    return items;
}

Json tenItems(int batch)
{
    Json items = Json::array();
    for (int i = 0; i < 10; ++i)
        items.push_back(Json{{"id", toStd(QStringLiteral("b%1-%2").arg(batch).arg(i))},
                             {"blob", toStd(QStringLiteral("sealed-%1-%2").arg(batch).arg(i))}});
    return items;
}

// A first push of ten items.
bool pushTenItems(Service &service, const QString &token)
{
    return service
               .call("POST", QStringLiteral("/vault/items"), Json{{"base_revision", 0}, {"items", tenItems(0)}}, token)
               .status == 200;
}

QByteArray lines(std::initializer_list<const char *> text)
{
    QByteArray all;
    for (const char *line : text)
        all += QByteArray(line) + '\n';
    return all;
}

} // namespace

class TestServerBackup : public QObject {
    Q_OBJECT
private slots:
    void backupWhilePushingRestoresIntoTheOtherKind_data()
    {
        QTest::addColumn<bool>("fromPostgresql");
        QTest::newRow("SQLite into PostgreSQL") << false;
        QTest::newRow("PostgreSQL into SQLite") << true;
    }

    void backupWhilePushingRestoresIntoTheOtherKind()
    {
        QVERIFY2(postgresqlAvailable(), "run through tests/server/with_postgres.sh");
        QFETCH(bool, fromPostgresql);
        QTemporaryDir keys;
        const QString keyFile = keys.filePath(QStringLiteral("server.key"));
        const auto sharedKey = [keyFile](ServerConfig &config) { config.keyFile = keyFile; };
        Service source(sharedKey, fromPostgresql);
        const QString token = access(signedIn(source));
        qint64 head = 0;
        for (int batch = 0; batch < 20; ++batch)
            head = source
                       .call("POST", QStringLiteral("/vault/items"),
                             Json{{"base_revision", head}, {"items", tenItems(batch)}}, token)
                       .data()["revision"]
                       .get<qint64>();

        // Pushes go on while the backup runs on a thread of its own.
        const QString file = keys.filePath(QStringLiteral("service.backup"));
        Database reader(databaseTarget([&] {
            ServerConfig config;
            config.dataDir = source.dir.path();
            config.database = source.database.url();
            config.databasePassword = ScratchDatabase::password();
            return config;
        }()));
        QFuture<qint64> backup = QtConcurrent::run([&reader, &file] { return writeBackup(reader, file); });
        int batch = 20;
        while (!backup.isFinished() || batch < 40) {
            const Answer pushed = source.call("POST", QStringLiteral("/vault/items"),
                                              Json{{"base_revision", head}, {"items", tenItems(batch++)}}, token);
            QCOMPARE(pushed.status, 200);
            head = pushed.data()["revision"].get<qint64>();
        }
        QVERIFY(backup.result() > 200);
        qint64 sourceHead = 0;
        const QMap<QString, qint64> all = everything(source, token, &sourceHead);
        QCOMPARE(all.size(), batch * 10);

        // Into an empty database of the other kind, served with the same key.
        ScratchDatabase target(!fromPostgresql);
        QTemporaryDir targetDir;
        {
            ServerConfig config;
            config.dataDir = targetDir.path();
            config.database = target.url();
            config.databasePassword = ScratchDatabase::password();
            Database database(databaseTarget(config));
            database.migrate();
            QVERIFY(restoreBackup(database, file, false) > 200);
        }
        Service restored(
            [&](ServerConfig &config) {
                config.keyFile = keyFile;
                config.dataDir = targetDir.path();
                config.database = target.url();
            },
            false);
        qint64 restoredHead = 0;
        const QMap<QString, qint64> back = everything(restored, token, &restoredHead);
        // One moment of the source: every item of a revision up to the
        // restored head, at its revision, and nothing after it.
        QVERIFY(restoredHead >= 20 && restoredHead <= sourceHead);
        QMap<QString, qint64> expected;
        for (auto item = all.cbegin(); item != all.cend(); ++item)
            if (item.value() <= restoredHead)
                expected.insert(item.key(), item.value());
        QCOMPARE(back, expected);
        // The restored service takes pushes after its head.
        const Answer next = restored.call("POST", QStringLiteral("/vault/items"),
                                          Json{{"base_revision", restoredHead}, {"items", tenItems(999)}}, token);
        QCOMPARE(next.data()["revision"].get<qint64>(), restoredHead + 1);
        // A new account gets an id after the restored ones.
        QCOMPARE(restored.call("POST", QStringLiteral("/auth/register"), registration("bob@example.org")).status, 200);
    }

    void aDatabaseThatHoldsDataIsReplacedOnlyWhenForced()
    {
        QTemporaryDir keys;
        const auto sharedKey = [&keys](ServerConfig &config) {
            config.keyFile = keys.filePath(QStringLiteral("server.key"));
        };
        Service source(sharedKey);
        const QString token = access(signedIn(source));
        QVERIFY(pushTenItems(source, token));
        const QString file = source.dir.filePath(QStringLiteral("one.backup"));
        const qint64 rows = writeBackup(source.server->database(), file);
        QVERIFY(rows > 13); // the account, its device and session, ten items, attempts
        QCOMPARE(QFile::permissions(file) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

        Service other(sharedKey);
        QCOMPARE(other.call("POST", QStringLiteral("/auth/register"), registration("bob@example.org")).status, 200);
        QVERIFY_THROWS_EXCEPTION(BackupError, restoreBackup(other.server->database(), file, false));
        QCOMPARE(other.call("POST", QStringLiteral("/auth/register"), registration("bob@example.org")).code(),
                 QStringLiteral("email_taken"));
        QCOMPARE(restoreBackup(other.server->database(), file, true), rows);
        qint64 head = 0;
        QCOMPARE(everything(other, token, &head).size(), 10);
        QCOMPARE(head, 1);
        QCOMPARE(other.call("POST", QStringLiteral("/auth/register"), registration("bob@example.org")).status, 200);
    }

    void damagedBackupsChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("content");
        const char *head = R"({"format":"tavlik-server-backup","version":1,"schema":1})";
        const char *account =
            R"({"table":"accounts","row":{"id":7,"email":"x@example.org","auth_hash":"h","kdf":"{}","kdf_salt":"s","verified":1,"vault_key_sealed":null,"vault_key_recovery":null,"recovery_auth_hash":null,"totp_secret":null,"totp_enabled":0,"totp_last_step":0,"revision":0,"created_at":1}})";
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("not a backup") << lines({R"({"format":"something else"})"});
        QTest::newRow("another schema") << lines(
            {R"({"format":"tavlik-server-backup","version":1,"schema":99})", R"({"end":true,"rows":0})"});
        QTest::newRow("cut before its end") << lines({head, account});
        QTest::newRow("cut inside a line") << lines({head}) + QByteArray(account).left(40);
        QTest::newRow("count of rows wrong") << lines({head, account, R"({"end":true,"rows":2})"});
        QTest::newRow("unknown table") << lines({head, R"({"table":"users","row":{}})", R"({"end":true,"rows":1})"});
        QTest::newRow("tables out of order")
            << lines({head, R"({"table":"items","row":{"account_id":7,"id":"a","revision":1,"blob":"b"}})", account,
                      R"({"end":true,"rows":2})"});
        QTest::newRow("a missing column") << lines(
            {head, R"({"table":"items","row":{"account_id":7,"id":"a","revision":1}})", R"({"end":true,"rows":1})"});
        QTest::newRow("a value of the wrong type")
            << lines({head, account, R"({"table":"items","row":{"account_id":7,"id":"a","revision":"1","blob":"b"}})",
                      R"({"end":true,"rows":2})"});
        QTest::newRow("an item of no account")
            << lines({head, R"({"table":"items","row":{"account_id":8,"id":"a","revision":1,"blob":"b"}})",
                      R"({"end":true,"rows":1})"});
        QTest::newRow("lines after the end") << lines({head, R"({"end":true,"rows":0})", account});
    }

    void damagedBackupsChangeNothing()
    {
        QFETCH(QByteArray, content);
        Service service;
        const QString token = access(signedIn(service));
        QVERIFY(pushTenItems(service, token));
        const QString file = service.dir.filePath(QStringLiteral("damaged.backup"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(content);
        out.close();
        QVERIFY_THROWS_EXCEPTION(BackupError, restoreBackup(service.server->database(), file, true));
        qint64 head = 0;
        QCOMPARE(everything(service, token, &head).size(), 10);
        QCOMPARE(head, 1);
    }
};

QTEST_GUILESS_MAIN(TestServerBackup)
#include "tst_server_backup.moc"

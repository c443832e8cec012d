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

QByteArray lines(std::initializer_list<std::string> text)
{
    QByteArray all;
    for (const std::string &line : text)
        all += QByteArray::fromStdString(line) + '\n';
    return all;
}

// Lines of a hand-written backup: account 7 at revision 1 with one item.
std::string headLine() { return dumpJson(Json{{"format", "tavlik-server-backup"}, {"version", 1}, {"schema", 1}}); }

std::string endLine(int rows) { return dumpJson(Json{{"end", true}, {"rows", rows}}); }

Json accountRow(const Json &changes = Json::object())
{
    Json row{{"id", 7},
             {"email", "x@example.org"},
             {"auth_hash", "h"},
             {"kdf", dumpJson(Json{{"algo", "argon2id"}, {"m", 65536}, {"t", 3}, {"p", 4}})},
             {"kdf_salt", "s"},
             {"verified", 1},
             {"vault_key_sealed", nullptr},
             {"vault_key_recovery", nullptr},
             {"recovery_auth_hash", nullptr},
             {"totp_secret", nullptr},
             {"totp_enabled", 0},
             {"totp_last_step", 0},
             {"revision", 1},
             {"created_at", 1}};
    row.update(changes);
    return row;
}

Json itemRow(const Json &changes = Json::object())
{
    Json row{{"account_id", 7}, {"id", "a"}, {"revision", 1}, {"blob", "b"}};
    row.update(changes);
    return row;
}

std::string rowLine(const char *table, const Json &row) { return dumpJson(Json{{"table", table}, {"row", row}}); }
std::string accountLine() { return rowLine("accounts", accountRow()); }
std::string itemLine() { return rowLine("items", itemRow()); }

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
        const QString keyFile = makeKeyFile(keys.filePath(QStringLiteral("server.key")));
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
        const QString keyFile = makeKeyFile(keys.filePath(QStringLiteral("server.key")));
        const auto sharedKey = [keyFile](ServerConfig &config) { config.keyFile = keyFile; };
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

    // The fixture of the damaged backups below is itself a good one.
    void aHandWrittenBackupRestores()
    {
        Service service;
        const QString file = service.dir.filePath(QStringLiteral("hand.backup"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(lines({headLine(), accountLine(), itemLine(), endLine(2)}));
        out.close();
        QCOMPARE(restoreBackup(service.server->database(), file, true), 2);
        QCOMPARE(service.call("POST", QStringLiteral("/auth/register"), registration("x@example.org")).code(),
                 QStringLiteral("email_taken"));
    }

    void damagedBackupsChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("content");
        const std::string head = headLine();
        const std::string account = accountLine();
        const std::string item = itemLine();
        Json otherSchema = parseJson(QByteArray::fromStdString(head)).value();
        otherSchema["schema"] = 99;
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("not a backup") << lines({dumpJson(Json{{"format", "something else"}})});
        QTest::newRow("another schema") << lines({dumpJson(otherSchema), endLine(0)});
        QTest::newRow("cut before its end") << lines({head, account});
        QTest::newRow("cut inside a line") << lines({head}) + QByteArray::fromStdString(account).left(40);
        QTest::newRow("count of rows wrong") << lines({head, account, endLine(2)});
        QTest::newRow("unknown table") << lines(
            {head, dumpJson(Json{{"table", "users"}, {"row", Json::object()}}), endLine(1)});
        QTest::newRow("tables out of order") << lines({head, item, account, endLine(2)});
        Json missing = itemRow();
        missing.erase("blob");
        QTest::newRow("a missing column") << lines({head, account, rowLine("items", missing), endLine(2)});
        QTest::newRow("a value of the wrong type")
            << lines({head, account, rowLine("items", itemRow({{"revision", "1"}})), endLine(2)});
        QTest::newRow("an item of no account")
            << lines({head, account, rowLine("items", itemRow({{"account_id", 8}})), endLine(2)});
        QTest::newRow("an item after its account's revision")
            << lines({head, account, rowLine("items", itemRow({{"revision", 4}})), endLine(2)});
        QTest::newRow("an item id no push takes")
            << lines({head, account, rowLine("items", itemRow({{"id", "a/../b"}})), endLine(2)});
        QTest::newRow("a blob larger than a push takes") << lines(
            {head, account, rowLine("items", itemRow({{"blob", std::string(1024 * 1024 + 1, 'b')}})), endLine(2)});
        QTest::newRow("a NUL in a text") << lines(
            {head, account, rowLine("items", itemRow({{"blob", std::string("a\0b", 3)}})), endLine(2)});
        QTest::newRow("an address not in its stored form")
            << lines({head, rowLine("accounts", accountRow({{"email", "X@Example.org"}})), endLine(1)});
        QTest::newRow("a kdf no client can afford") << lines(
            {head, rowLine("accounts", accountRow({{"kdf", "{\"algo\":\"argon2id\",\"m\":99999999,\"t\":3,\"p\":4}"}})),
             endLine(1)});
        QTest::newRow("a kdf that is not JSON")
            << lines({head, rowLine("accounts", accountRow({{"kdf", "x"}})), endLine(1)});
        QTest::newRow("lines after the end") << lines({head, endLine(0), account});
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

/*
 * Keeps one SQLite connection per thread under a name unique to this Database object, runs
 * prepared statements through it, and applies numbered schema steps. connection() opens and sets
 * up a thread's connection at its first use: WAL journal, foreign keys, full sync. run() prepares,
 * binds positional values and executes, turning any failure into a DatabaseError. migrate() loops;
 * each pass opens a write transaction, reads the highest recorded version and applies the next
 * step, until the recorded version equals the number of steps. Transaction issues BEGIN or BEGIN
 * IMMEDIATE when made and rolls back in its destructor unless commit() ran.
 */
#include "database.h"

#include <QSqlError>
#include <QThread>
#include <QUuid>

namespace tavlik::server {

namespace {

// Numbered schema steps, applied in order and recorded in schema_version.
// Plain SQL that PostgreSQL also takes (no SQLite-only types).
const char *const kMigrations[] = {
    // 1: accounts, devices, sessions, codes, items, attempts
    "CREATE TABLE accounts ("
    " id INTEGER PRIMARY KEY,"
    " email TEXT NOT NULL UNIQUE,"
    " auth_hash TEXT NOT NULL,"
    " kdf TEXT NOT NULL,"
    " kdf_salt TEXT NOT NULL,"
    " verified INTEGER NOT NULL DEFAULT 0,"
    " vault_key_sealed TEXT,"
    " vault_key_recovery TEXT,"
    " recovery_auth_hash TEXT,"
    " totp_secret TEXT,"
    " totp_enabled INTEGER NOT NULL DEFAULT 0,"
    " totp_last_step BIGINT NOT NULL DEFAULT 0,"
    " revision BIGINT NOT NULL DEFAULT 0,"
    " created_at BIGINT NOT NULL);"
    "CREATE TABLE devices ("
    " id TEXT PRIMARY KEY,"
    " account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,"
    " client_id TEXT NOT NULL,"
    " name TEXT NOT NULL,"
    " platform TEXT NOT NULL,"
    " created_at BIGINT NOT NULL,"
    " UNIQUE (account_id, client_id));"
    "CREATE TABLE sessions ("
    " id INTEGER PRIMARY KEY,"
    " account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,"
    " device_id TEXT NOT NULL,"
    " access_hash TEXT NOT NULL UNIQUE,"
    " access_expires BIGINT NOT NULL,"
    " refresh_hash TEXT NOT NULL UNIQUE,"
    " previous_refresh_hash TEXT,"
    " rotated_at BIGINT,"
    " refresh_expires BIGINT NOT NULL,"
    " revoked INTEGER NOT NULL DEFAULT 0,"
    " pending_vault_key TEXT);"
    "CREATE TABLE recovery_tokens ("
    " token_hash TEXT PRIMARY KEY,"
    " account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,"
    " expires BIGINT NOT NULL);"
    "CREATE TABLE email_codes ("
    " account_id INTEGER PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,"
    " client_id TEXT NOT NULL,"
    " code_hash TEXT NOT NULL,"
    " expires BIGINT NOT NULL,"
    " tries INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE items ("
    " account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,"
    " id TEXT NOT NULL,"
    " revision BIGINT NOT NULL,"
    " blob TEXT,"
    " PRIMARY KEY (account_id, id));"
    "CREATE INDEX items_by_revision ON items (account_id, revision);"
    "CREATE TABLE attempts ("
    " key TEXT PRIMARY KEY,"
    " window_start BIGINT NOT NULL,"
    " count INTEGER NOT NULL);",
};

// Turns a failed QtSql call into a DatabaseError carrying `what` and the driver's last error text;
// errors raised here are not marked retryable.
void check(bool ok, const QSqlQuery &query, const char *what)
{
    if (!ok)
        throw DatabaseError(std::string(what) + ": " + query.lastError().text().toStdString());
}

} // namespace

// The prefix holds a fresh UUID because QtSql connection names are process-wide: two Database
// objects, even on the same file, get separate connections.
Database::Database(QString file)
    : file_(std::move(file)),
      prefix_(QStringLiteral("tavlik-db-") + QUuid::createUuid().toString(QUuid::WithoutBraces) + u'-')
{}

Database::~Database()
{
    // Removes every connection this object registered, whichever thread opened it; names made by
    // other Database objects carry another UUID and are left alone.
    for (const QString &name : QSqlDatabase::connectionNames())
        if (name.startsWith(prefix_))
            QSqlDatabase::removeDatabase(name);
}

QSqlDatabase Database::connection()
{
    // One name per thread, the prefix followed by the thread id as a number: a second call on the
    // same thread returns the connection already open, and other threads get their own.
    const QString name = prefix_ + QString::number(quintptr(QThread::currentThreadId()));
    if (QSqlDatabase::contains(name))
        return QSqlDatabase::database(name);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(file_);
    // A locked database is waited on for up to 10000 ms instead of failing at once.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    if (!db.open())
        throw DatabaseError("cannot open the database: " + db.lastError().text().toStdString());
    QSqlQuery setup(db);
    // Switching a new file to WAL can meet another process doing the same:
    // a few tries.
    bool wal = false;
    // Up to 50 tries 20 ms apart, about one second in all, before the check below throws.
    for (int attempt = 0; attempt < 50 && !wal; ++attempt) {
        wal = setup.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        if (!wal)
            QThread::msleep(20);
    }
    check(wal, setup, "journal mode");
    check(setup.exec(QStringLiteral("PRAGMA foreign_keys=ON")), setup, "foreign keys");
    check(setup.exec(QStringLiteral("PRAGMA synchronous=FULL")), setup, "synchronous");
    return db;
}

QSqlQuery Database::run(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(connection());
    check(query.prepare(sql), query, "prepare");
    // Values bind in order to the `?` placeholders of `sql`.
    for (const QVariant &value : values)
        query.addBindValue(value);
    check(query.exec(), query, "statement");
    return query;
}

void Database::migrate()
{
    // Made before the loop so the first SELECT MAX(version) has a table to read.
    run(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"));
    const int known = int(std::size(kMigrations));
    // Each step reads the version inside its own write transaction: another
    // process starting at the same moment may have applied it meanwhile.
    for (;;) {
        Transaction transaction(*this);
        int applied = 0;
        {
            // MAX over an empty table yields one NULL row, which toInt() reads as 0, so a new
            // database starts at version 0.
            QSqlQuery current = run(QStringLiteral("SELECT MAX(version) FROM schema_version"));
            if (current.next())
                applied = current.value(0).toInt();
        }
        // A version above the steps this build knows means a schema it cannot use; nothing is
        // changed.
        if (applied > known)
            throw DatabaseError("the database was made by a newer tavlik-server");
        if (applied == known) {
            transaction.commit();
            return;
        }
        // With one known step: applied 0 gives version 1, kMigrations[0] runs and 1 is recorded;
        // the next pass reads 1 == known and returns.
        const int version = applied + 1;
        // QtSql runs one statement per exec: the step is split at ";".
        for (const QString &statement : QString::fromLatin1(kMigrations[version - 1]).split(u';', Qt::SkipEmptyParts))
            if (!statement.trimmed().isEmpty())
                run(statement);
        // Recorded in the same transaction as the step: a failure rolls back both, so the step
        // runs again next time in full.
        run(QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"), {version});
        transaction.commit();
    }
}

Transaction::Transaction(Database &database, Kind kind) : database_(database)
{
    // BEGIN IMMEDIATE takes SQLite's write lock at once, so the version read in migrate() cannot
    // change before the step is written; plain BEGIN takes no lock until the first read.
    database_.run(kind == Kind::write ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
}

Transaction::~Transaction()
{
    // After commit() there is nothing to roll back.
    if (!open_)
        return;
    try {
        // A destructor must not throw, so a failed ROLLBACK is swallowed.
        database_.run(QStringLiteral("ROLLBACK"));
    } catch (const DatabaseError &) {
        // the connection is broken anyway
    }
}

void Transaction::commit()
{
    database_.run(QStringLiteral("COMMIT"));
    // Cleared only after COMMIT succeeded: when COMMIT throws, the destructor still runs ROLLBACK.
    open_ = false;
}

} // namespace tavlik::server

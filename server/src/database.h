#pragma once

// The service's storage through QtSql: SQLite (WAL) in the data directory,
// or PostgreSQL shared by any number of instances. Every thread gets its own
// connection; the schema is brought up to date by numbered migrations at
// start. Every statement is prepared, with `?` placeholders, in SQL both
// kinds take.

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include <optional>
#include <stdexcept>

namespace tavlik::server {

class DatabaseError : public std::runtime_error {
public:
    explicit DatabaseError(const std::string &what, bool retryable = false)
        : std::runtime_error(what),
          retryable_(retryable)
    {}
    // A serialisation failure or deadlock: running the request again from
    // the start may succeed.
    bool retryable() const { return retryable_; }

private:
    bool retryable_;
};

// Where the data lives. The text form is "sqlite:/absolute/file" or
// "postgresql://user@host:port/name" (with "?sslmode=…" allowed); a
// password is never part of it.
struct DatabaseTarget {
    enum class Kind { sqlite, postgresql };
    Kind kind = Kind::sqlite;
    QString file; // sqlite
    QString host;
    int port = 5432;
    QString name;
    QString user;
    QString password;
    QString sslMode;

    // The target of `url`, or the reason it is not one (in `error`).
    static std::optional<DatabaseTarget> parse(const QString &url, QString *error);
    static DatabaseTarget sqliteFile(const QString &file);
    // The text form, for logs (never with the password).
    QString describe() const;
};

class Database {
public:
    explicit Database(DatabaseTarget target);
    ~Database();

    DatabaseTarget::Kind kind() const { return target_.kind; }
    const DatabaseTarget &target() const { return target_; }

    // Applies the migrations not applied yet, each in its own transaction.
    // Instances starting at once apply each step once.
    void migrate();
    // The number of migrations this build knows.
    static int schemaVersion();
    // This thread's connection (opened at first use).
    QSqlDatabase connection();
    // Closes this thread's connection, so the next statement opens a new
    // one (after a failure that may have broken it).
    void dropConnection();

    // Runs one prepared statement with its values; throws DatabaseError.
    QSqlQuery run(const QString &sql, const QVariantList &values = {});
    // The same in two steps, for a statement run many times.
    QSqlQuery prepare(const QString &sql);
    void exec(QSqlQuery &query, const QVariantList &values);
    // Runs a fixed statement that takes no values and cannot be prepared
    // everywhere (BEGIN, CREATE TABLE); throws DatabaseError.
    void execute(const QString &sql);

    // " FOR UPDATE" where row locks exist (PostgreSQL); SQLite's write
    // transactions hold the one write lock already.
    QString forUpdate() const;

private:
    void applyMigrations();

    DatabaseTarget target_;
    QString prefix_;
};

// A transaction, rolled back unless committed. Writes are serialisable:
// SQLite takes the write lock at the start ("BEGIN IMMEDIATE": one writer at
// a time); PostgreSQL runs them SERIALIZABLE and a conflict fails with a
// retryable DatabaseError. Reads see one consistent state.
class Transaction {
public:
    enum class Kind { read, write };
    explicit Transaction(Database &database, Kind kind = Kind::write);
    ~Transaction();
    void commit();

private:
    Database &database_;
    bool open_ = true;
};

} // namespace tavlik::server

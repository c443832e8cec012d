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
#include <type_traits>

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
// "postgresql://user@host:port/name" (with "sslmode" and "sslrootcert"
// allowed; a server elsewhere than this computer is verified, verify-full,
// unless sslmode says otherwise); a password is never part of it.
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
    QString sslRootCertificate;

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
    // Throws unless the database was made and brought up to date by this
    // build's migrations.
    void requireCurrentSchema();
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
    // Ends a result read row by row; an error met on the way throws (a page
    // is never cut short in silence).
    void finish(QSqlQuery &query);
    // Runs a fixed statement that takes no values and cannot be prepared
    // everywhere (BEGIN, CREATE TABLE); throws DatabaseError.
    void execute(const QString &sql);

    // Runs `body` in a write transaction and commits; a serialisation
    // failure or deadlock rolls back and runs it again from the start (a
    // few times, after a short random pause). `body` must do nothing but
    // database work, and any query it keeps must end with it. What `body`
    // returns is returned; what it throws rolls back and goes on.
    template<typename Body>
    auto write(Body &&body) -> decltype(body());

    // " FOR UPDATE" where row locks exist (PostgreSQL); SQLite's write
    // transactions hold the one write lock already.
    QString forUpdate() const;

private:
    void applyMigrations();
    void pauseBeforeRun(int run);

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

template<typename Body>
auto Database::write(Body &&body) -> decltype(body())
{
    constexpr int kMaxRuns = 10;
    for (int run = 1;; ++run) {
        try {
            Transaction transaction(*this);
            if constexpr (std::is_void_v<decltype(body())>) {
                body();
                transaction.commit();
                return;
            } else {
                auto result = body();
                transaction.commit();
                return result;
            }
        } catch (const DatabaseError &error) {
            if (!error.retryable() || run == kMaxRuns)
                throw;
        }
        pauseBeforeRun(run);
    }
}

} // namespace tavlik::server

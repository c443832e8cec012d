#pragma once

// The service's storage through QtSql: SQLite (WAL) in the data directory.
// Every thread gets its own connection; the schema is brought up to date by
// numbered migrations at start. Every statement is prepared.

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include <stdexcept>

namespace tavlik::server {

class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Database {
public:
    explicit Database(QString file);
    ~Database();

    // Applies the migrations not applied yet, each in its own transaction.
    void migrate();
    // This thread's connection (opened at first use).
    QSqlDatabase connection();

    // Runs one prepared statement with its values; throws DatabaseError.
    QSqlQuery run(const QString &sql, const QVariantList &values = {});

private:
    QString file_;
    QString prefix_;
};

// A transaction, rolled back unless committed. Writes take the write lock
// at the start (SQLite "BEGIN IMMEDIATE": one writer at a time, so pushes
// are serialised); reads see one consistent state.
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

#pragma once

// A database of its own for one service in a test. Under
// tests/server/with_postgres.sh (TAVLIK_TEST_DATABASE_URL names the
// throw-away cluster) it is a new PostgreSQL database, dropped at the end;
// otherwise nothing, and the service keeps its SQLite file.

#include "database.h"

#include <QSqlError>
#include <QUuid>

namespace tavlik::server::test {

inline bool postgresqlAvailable() { return !qEnvironmentVariableIsEmpty("TAVLIK_TEST_DATABASE_URL"); }

class ScratchDatabase {
public:
    // `postgresql`: a PostgreSQL database when the cluster is there.
    explicit ScratchDatabase(bool postgresql = postgresqlAvailable())
    {
        if (!postgresql || !postgresqlAvailable())
            return;
        name_ = QStringLiteral("t_") + QUuid::createUuid().toString(QUuid::Id128);
        admin(QStringLiteral("CREATE DATABASE %1").arg(name_));
        const QString base = qEnvironmentVariable("TAVLIK_TEST_DATABASE_URL");
        url_ = base.left(base.lastIndexOf(u'/') + 1) + name_;
    }
    ~ScratchDatabase()
    {
        if (!name_.isEmpty())
            admin(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(name_));
    }
    ScratchDatabase(const ScratchDatabase &) = delete;
    ScratchDatabase &operator=(const ScratchDatabase &) = delete;

    // The "database" setting (empty: SQLite in the data directory).
    QString url() const { return url_; }
    static QString password() { return qEnvironmentVariable("TAVLIK_DATABASE_PASSWORD"); }

private:
    static void admin(const QString &statement)
    {
        DatabaseTarget target = *DatabaseTarget::parse(qEnvironmentVariable("TAVLIK_TEST_DATABASE_URL"), nullptr);
        target.password = password();
        Database database(target);
        database.execute(statement);
    }

    QString name_;
    QString url_;
};

} // namespace tavlik::server::test

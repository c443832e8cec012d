#pragma once

// Backups of the service's database in one logical format, the same for
// SQLite and PostgreSQL: JSON lines, a head line naming the format and the
// schema, one line per row of each table in a fixed order, an end line with
// the count of rows (a cut file is refused). It holds what the database
// holds, two-factor secrets included, so it is written 0600; the server key
// is not in it (restored elsewhere with another key, sessions and codes end
// and people sign in again).

#include "database.h"

#include <QString>

namespace tavlik::server {

class BackupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes a consistent copy of `database` (one read transaction, so pushes
// may go on meanwhile) to `file` (0600, written aside then renamed).
// Returns the number of rows.
qint64 writeBackup(Database &database, const QString &file);

// Fills `database` from `file` in one transaction. A database that holds
// anything is refused unless `replace`, which empties it in the same
// transaction. Returns the number of rows.
qint64 restoreBackup(Database &database, const QString &file, bool replace);

} // namespace tavlik::server

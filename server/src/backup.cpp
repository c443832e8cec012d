/*
 * Writes and restores the whole database as JSON lines. writeBackup reads every table in tables()
 * order, sorted by each table's key, inside one read transaction. It streams a head line, one
 * {"table","row"} line per row, and an end line with the row count. restoreBackup reads that file
 * through LineReader and checks the head's format, version and schema. It empties the database
 * only when asked, then inserts each row with one prepared statement per table, after bindRow
 * checks its columns and types and checkRow its content. Rows must come in tables() order, because
 * items are checked against the account revisions that accounts rows leave in accountRevisions.
 */
#include "backup.h"

#include "core/errors.h"
#include "core/json.h"
#include "core/private_file.h"
#include "sync_service.h"

#include <QDateTime>
#include <QFile>
#include <QSqlError>

#include <fcntl.h>

namespace tavlik::server {

namespace {

// Written into the head line, and required there on restore before anything in the database is
// touched.
constexpr const char *kFormat = "tavlik-server-backup";
constexpr int kFormatVersion = 1;
// The tables and columns a backup holds (indexes do not count): changes
// with the schema only when a migration changes them.
constexpr int kLayout = 1;
// A row holds at most a 1 MiB blob; a longer line is not ours.
constexpr qint64 kMaxLine = 8ll * 1024 * 1024;

// The integer flag decides how a value is read from a query (toLongLong or toString), and which
// JSON type a restored value must have.
struct Column {
    const char *name;
    bool integer;
};

struct Table {
    const char *name;
    std::vector<Column> columns;
    const char *order; // the primary key, for a stable order
};

// Every table of the schema, parents before children. Names in SQL come
// from here only, never from a file.
const std::vector<Table> &tables()
{
    // Built once on first call. This order is the restore order, and reversed it is the delete
    // order, so children are removed before their parents.
    static const std::vector<Table> all{
        {"accounts",
         {{"id", true},
          {"email", false},
          {"auth_hash", false},
          {"kdf", false},
          {"kdf_salt", false},
          {"verified", true},
          {"vault_key_sealed", false},
          {"vault_key_recovery", false},
          {"recovery_auth_hash", false},
          {"totp_secret", false},
          {"totp_enabled", true},
          {"totp_last_step", true},
          {"revision", true},
          {"created_at", true}},
         "id"},
        {"devices",
         {{"id", false},
          {"account_id", true},
          {"client_id", false},
          {"name", false},
          {"platform", false},
          {"created_at", true}},
         "id"},
        {"sessions",
         {{"id", true},
          {"account_id", true},
          {"device_id", false},
          {"access_hash", false},
          {"access_expires", true},
          {"refresh_hash", false},
          {"previous_refresh_hash", false},
          {"rotated_at", true},
          {"refresh_expires", true},
          {"revoked", true},
          {"pending_vault_key", false}},
         "id"},
        {"recovery_tokens", {{"token_hash", false}, {"account_id", true}, {"expires", true}}, "token_hash"},
        {"email_codes",
         {{"account_id", true}, {"client_id", false}, {"code_hash", false}, {"expires", true}, {"tries", true}},
         "account_id"},
        {"items", {{"account_id", true}, {"id", false}, {"revision", true}, {"blob", false}}, "account_id, id"},
        {"attempts", {{"key", false}, {"window_start", true}, {"count", true}}, "key"},
    };
    return all;
}

// Gives the column names joined in declared order; for items that is "account_id, id, revision,
// blob". Both SELECT and INSERT use it, so query value i and bind position i both belong to
// columns[i].
QString columnList(const Table &table)
{
    QStringList names;
    for (const Column &column : table.columns)
        names.append(QString::fromLatin1(column.name));
    return names.join(QStringLiteral(", "));
}

// Turns a failed prepare or exec into a BackupError that carries the driver's error text.
void check(bool ok, const QSqlQuery &query, const char *what)
{
    if (!ok)
        throw BackupError(std::string(what) + ": " + query.lastError().text().toStdString());
}

// PostgreSQL's identity columns continue after the highest restored id.
void continueIdentities(Database &database)
{
    if (database.kind() != DatabaseTarget::Kind::postgresql)
        return;
    // setval with false makes the next generated id exactly the given value. With MAX(id) 41, the
    // next account gets 42; an empty table starts again at 1.
    for (const char *table : {"accounts", "sessions"})
        database.run(QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', 'id'), "
                                    "COALESCE((SELECT MAX(id) FROM %1), 0) + 1, false)")
                         .arg(QString::fromLatin1(table)));
}

// Probes each table for any single row, and stops at the first table that has one.
bool isEmpty(Database &database)
{
    for (const Table &table : tables())
        if (database.run(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(QString::fromLatin1(table.name))).next())
            return false;
    return true;
}

// Reads the backup line by line, each bounded.
class LineReader {
public:
    explicit LineReader(const QString &path) : path_(path)
    {
        const int fd = openPrivateFile(path, O_RDONLY);
        // AutoCloseHandle hands the descriptor from openPrivateFile to file_, which closes it from
        // then on.
        if (!file_.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            throw BackupError("cannot read " + path.toStdString());
    }

    // The next line as JSON, or nothing at the end of the file.
    std::optional<Json> next()
    {
        if (file_.atEnd())
            return std::nullopt;
        ++number_;
        // Reading one byte past kMaxLine tells the two failures apart. A line without its newline
        // that is longer than kMaxLine is too long. A shorter one is the last line of a file cut
        // in the middle.
        const QByteArray line = file_.readLine(kMaxLine + 1);
        if (!line.endsWith('\n'))
            fail(line.size() > kMaxLine ? "is too long" : "is cut short");
        std::optional<Json> parsed = parseJson(line);
        if (!parsed || !parsed->is_object())
            fail("is not a JSON object");
        return parsed;
    }

    // Every format error ends here with the path and line number, so callers only ever see
    // BackupError.
    [[noreturn]] void fail(const char *what) const
    {
        throw BackupError(QStringLiteral("%1, line %2: %3 (not a backup of tavlik-server, or damaged)")
                              .arg(path_)
                              .arg(number_)
                              .arg(QString::fromLatin1(what))
                              .toStdString());
    }

private:
    QString path_;
    QFile file_;
    qint64 number_ = 0;
};

// Binds values by position, in column order, to match the INSERT's placeholders. Requiring equal
// size and every column present rules out both missing and extra keys. A JSON null binds a typed
// null; an integer column accepts only JSON integers and a text column only strings.
void bindRow(QSqlQuery &insert, const Table &table, const Json &row, const LineReader &reader)
{
    if (!row.is_object() || row.size() != table.columns.size())
        reader.fail("a row does not have the table's columns");
    for (const Column &column : table.columns) {
        const auto value = row.find(column.name);
        if (value == row.end())
            reader.fail("a row does not have the table's columns");
        if (value->is_null())
            insert.addBindValue(column.integer ? QVariant(QMetaType(QMetaType::LongLong))
                                               : QVariant(QMetaType(QMetaType::QString)));
        else if (column.integer && value->is_number_integer())
            insert.addBindValue(value->get<qint64>());
        else if (!column.integer && value->is_string())
            insert.addBindValue(fromStd(value->get_ref<const std::string &>()));
        else
            reader.fail("a value has the wrong type");
    }
}

// What requests would have refused cannot come in through a backup either:
// accounts with an address in its stored form and a kdf any client can
// afford, items with a valid id, a blob within the push limit, and a
// revision no later than their account's (else later pushes would number
// below it and devices would miss them). No text holds a NUL.
void checkRow(const Table &table, const Json &row, QHash<qint64, qint64> &accountRevisions, const LineReader &reader)
{
    // Every string value of every table is scanned, not only the ones checked below.
    for (const auto &[name, value] : row.items())
        if (value.is_string() && value.get_ref<const std::string &>().find('\0') != std::string::npos)
            reader.fail("a text holds a NUL character");
    const std::string_view name = table.name;
    try {
        if (name == "accounts") {
            const std::string &email = row["email"].get_ref<const std::string &>();
            // The address must come back from emailMember unchanged, so only an already stored
            // form is accepted.
            if (toStd(emailMember(Json{{"email", email}})) != email)
                reader.fail("an account's address is not in its stored form");
            const std::optional<Json> kdf = parseJson(QByteArray::fromStdString(row["kdf"].get<std::string>()));
            if (!kdf)
                reader.fail("an account's kdf is not JSON");
            // Called only for the checks it makes; an ApiError it throws is caught below.
            kdfMember(Json{{"kdf", *kdf}});
            if (row["revision"].get<qint64>() < 0)
                reader.fail("an account's revision is below 0");
            // Recorded for the items that follow; accounts come before items, so an item's account
            // is already here.
            accountRevisions.insert(row["id"].get<qint64>(), row["revision"].get<qint64>());
        } else if (name == "items") {
            const qint64 revision = row["revision"].get<qint64>();
            const auto account = accountRevisions.constFind(row["account_id"].get<qint64>());
            // The revision must lie between 1 and the account's revision: with account revision 7,
            // an item at 8 is refused. An item whose account was not in the file is refused as
            // well.
            if (account == accountRevisions.cend() || revision < 1 || revision > account.value())
                reader.fail("an item's revision is not within its account's");
            if (!validItemId(fromStd(row["id"].get<std::string>())))
                reader.fail("an item's id is not valid");
            // A null blob skips this check. The limit is read from a default-constructed
            // ServerConfig.
            if (row["blob"].is_string() &&
                qint64(row["blob"].get_ref<const std::string &>().size()) > ServerConfig().maxBlob)
                reader.fail("an item's blob is larger than a push allows");
        }
    } catch (const ApiError &) {
        // An ApiError thrown by the request-side checks is reported as a line error, like any
        // other.
        reader.fail(name == "accounts" ? "an account's address or kdf is not usable" : "a value is not usable");
    }
}

} // namespace

// One read transaction covers all tables, so the file shows a single state; it commits only after
// the file was written. The count excludes the head and end lines.
qint64 writeBackup(Database &database, const QString &file)
{
    qint64 rows = 0;
    Transaction reading(database, Transaction::Kind::read);
    writePrivateFileWith(file, [&](const PrivateFileSink &sink) {
        std::string buffer;
        const auto put = [&](const Json &line) {
            buffer += dumpJson(line);
            buffer += '\n';
            // The buffer is handed to the sink once it passes 1 MiB, so memory stays near that
            // plus one line.
            if (buffer.size() > 1024 * 1024) {
                sink(buffer);
                buffer.clear();
            }
        };
        Json head = Json::object();
        head["format"] = kFormat;
        head["version"] = kFormatVersion;
        head["schema"] = kLayout;
        // Informational only: restore reads format, version and schema, not this field.
        head["made_at"] = toStd(QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
        put(head);
        for (const Table &table : tables()) {
            // Ordering by the key makes the same contents give the same file.
            QSqlQuery query = database.run(
                QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                    .arg(columnList(table), QString::fromLatin1(table.name), QString::fromLatin1(table.order)));
            while (query.next()) {
                Json row = Json::object();
                for (int i = 0; i < int(table.columns.size()); ++i) {
                    const QVariant value = query.value(i);
                    // A null stays a JSON null, so restore binds a null rather than 0 or an empty
                    // string.
                    if (value.isNull())
                        row[table.columns[i].name] = nullptr;
                    else if (table.columns[i].integer)
                        row[table.columns[i].name] = value.toLongLong();
                    else
                        row[table.columns[i].name] = toStd(value.toString());
                }
                Json line = Json::object();
                line["table"] = table.name;
                line["row"] = std::move(row);
                put(line);
                ++rows;
            }
            database.finish(query);
        }
        Json end = Json::object();
        end["end"] = true;
        end["rows"] = rows;
        put(end);
        // Writes out the remainder, which holds at least the end line.
        sink(buffer);
    });
    reading.commit();
    return rows;
}

qint64 restoreBackup(Database &database, const QString &file, bool replace)
{
    LineReader reader(file);
    const std::optional<Json> head = reader.next();
    // A missing or foreign head is a format error; a known head with another version or schema
    // gets its own message below.
    if (!head || head->value("format", Json()) != kFormat)
        reader.fail("no backup head");
    if (head->value("version", Json()) != kFormatVersion || head->value("schema", Json()) != kLayout)
        throw BackupError("the backup was made by another version of tavlik-server (its schema is not this one's)");

    // The emptying, the inserts and the identity reset all happen before the single commit at the
    // end, after the last check has passed.
    Transaction writing(database);
    if (!isEmpty(database)) {
        if (!replace)
            throw BackupError("the database is not empty: give --force to replace what it holds");
        // Reverse order deletes children before parents.
        for (auto table = tables().rbegin(); table != tables().rend(); ++table)
            database.run(QStringLiteral("DELETE FROM %1").arg(QString::fromLatin1(table->name)));
    }

    // Indexed like tables(), so inserts[current] matches tables()[current] and is reused for each
    // row of that table.
    std::vector<QSqlQuery> inserts;
    for (const Table &table : tables()) {
        QSqlQuery insert(database.connection());
        QStringList marks;
        for (size_t i = 0; i < table.columns.size(); ++i)
            marks.append(QStringLiteral("?"));
        check(insert.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                 .arg(QString::fromLatin1(table.name), columnList(table), marks.join(u','))),
              insert, "preparing the restore");
        inserts.push_back(std::move(insert));
    }

    qint64 rows = 0;
    QHash<qint64, qint64> accountRevisions;
    size_t current = 0; // tables come in order, parents first
    bool ended = false;
    while (std::optional<Json> line = reader.next()) {
        // Once the end line was seen, any further line is refused.
        if (ended)
            reader.fail("lines after the end");
        if (line->contains("end")) {
            // The end line must carry the number of rows actually inserted, so a file with rows
            // taken out is refused.
            if (line->value("rows", Json()) != rows)
                reader.fail("the count of rows is not the one written");
            ended = true;
            continue;
        }
        const auto table = line->find("table");
        if (table == line->end() || !table->is_string())
            reader.fail("a row without its table");
        const std::string &name = table->get_ref<const std::string &>();
        // current only moves forward. A table that comes back after a later one, such as accounts
        // after items, runs current to the end and fails as out of order. Consecutive rows of one
        // table leave current where it is.
        while (current < tables().size() && name != tables()[current].name)
            ++current;
        if (current == tables().size())
            reader.fail("an unknown table, or tables out of order");
        QSqlQuery &insert = inserts[current];
        const Json row = line->value("row", Json());
        bindRow(insert, tables()[current], row, reader);
        checkRow(tables()[current], row, accountRevisions, reader);
        check(insert.exec(), insert, "restoring a row");
        ++rows;
    }
    // A file cut exactly at a line boundary has no end line and is refused here.
    if (!ended)
        reader.fail("the file ends before its last line");
    inserts.clear();
    continueIdentities(database);
    writing.commit();
    return rows;
}

} // namespace tavlik::server

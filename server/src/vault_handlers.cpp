// The vault's items: pull the changes after a revision, push a batch at the
// head. Every push that changes something makes one new revision; a deleted
// item stays as a tombstone (null blob) for ever, so any device catches up.

#include "sync_service.h"

#include <QRegularExpression>
#include <QSet>

namespace tavlik::server {

namespace {

constexpr qint64 kMaxPageSize = 1000;
// A page also ends (at a whole revision) once its blobs pass this size.
constexpr qint64 kMaxPageBytes = 32ll * 1024 * 1024;
constexpr qsizetype kMaxItemsPerPush = 100000;

ApiError badRequest(const QString &message) { return ApiError(400, QStringLiteral("invalid_request"), message); }

// The columns of an item row, the blob as UTF-8 bytes where the database
// can give them without a conversion (SQLite).
QString itemColumns(const Database &db)
{
    return db.kind() == DatabaseTarget::Kind::sqlite ? QStringLiteral("CAST(id AS BLOB), revision, CAST(blob AS BLOB)")
                                                     : QStringLiteral("id, revision, blob");
}

QByteArray utf8(const QVariant &text)
{
    return text.typeId() == QMetaType::QByteArray ? text.toByteArray() : text.toString().toUtf8();
}

// Item answers written as JSON text directly: pages are large, and a Json
// tree per item costs more than the query.
class ItemList {
public:
    explicit ItemList(qint64 expected = 0) { text_.reserve(size_t(expected) * 512); }

    // Appends the row's item; returns its revision.
    qint64 add(const QSqlQuery &row)
    {
        const qint64 revision = row.value(1).toLongLong();
        marks_.push_back(text_.size());
        text_ += text_.empty() ? "{\"id\":" : ",{\"id\":";
        const QByteArray id = utf8(row.value(0));
        appendJsonString(text_, std::string_view(id.constData(), size_t(id.size())));
        text_ += ",\"revision\":";
        text_ += std::to_string(revision);
        const QVariant blob = row.value(2);
        if (blob.isNull()) {
            text_ += ",\"deleted\":true,\"blob\":null}";
        } else {
            text_ += ",\"deleted\":false,\"blob\":";
            const QByteArray bytes =
                blob.typeId() == QMetaType::QByteArray ? blob.toByteArray() : blob.toString().toUtf8();
            appendJsonString(text_, std::string_view(bytes.constData(), size_t(bytes.size())));
            text_ += '}';
            bytes_ += bytes.size();
        }
        return revision;
    }
    // Drops the last item.
    void removeLast()
    {
        text_.resize(marks_.back());
        marks_.pop_back();
    }
    qsizetype size() const { return qsizetype(marks_.size()); }
    qint64 blobBytes() const { return bytes_; }
    std::string array() const { return '[' + text_ + ']'; }

private:
    std::string text_;
    std::vector<size_t> marks_;
    qint64 bytes_ = 0;
};

// The account's head revision; `lock` also holds the account's row until
// the transaction ends, so pushes to one account take turns.
qint64 headRevision(Database &db, qint64 accountId, bool lock = false)
{
    QSqlQuery head =
        db.run(QStringLiteral("SELECT revision FROM accounts WHERE id = ?") + (lock ? db.forUpdate() : QString()),
               {accountId});
    const qint64 revision = head.next() ? head.value(0).toLongLong() : 0;
    db.finish(head);
    return revision;
}

} // namespace

ApiReply SyncService::pull(const Caller &caller, const QUrlQuery &query)
{
    bool sinceOk = false;
    bool limitOk = false;
    const qint64 since = query.queryItemValue(QStringLiteral("since")).toLongLong(&sinceOk);
    const qint64 limit = query.hasQueryItem(QStringLiteral("limit"))
                             ? query.queryItemValue(QStringLiteral("limit")).toLongLong(&limitOk)
                             : (limitOk = true, 500);
    if (!sinceOk || since < 0 || !limitOk || limit < 1 || limit > kMaxPageSize)
        throw badRequest(QStringLiteral("since and limit must be whole numbers (limit 1 to %1)").arg(kMaxPageSize));

    // One read transaction: the head and the page agree.
    Transaction reading(db_, Transaction::Kind::read);
    const qint64 head = headRevision(db_, caller.accountId);
    QSqlQuery rows = db_.run(QStringLiteral("SELECT %1 FROM items WHERE account_id = ? AND revision > ? "
                                            "ORDER BY revision, id LIMIT ?")
                                 .arg(itemColumns(db_)),
                             {caller.accountId, since, limit + 1});
    ItemList items(limit);
    QList<qint64> revisions;
    bool hasMore = false;
    while (rows.next()) {
        if (revisions.size() == limit || items.blobBytes() > kMaxPageBytes) {
            hasMore = true;
            revisions.append(items.add(rows));
            break;
        }
        revisions.append(items.add(rows));
    }
    db_.finish(rows);
    if (hasMore) {
        // A page ends at a whole revision: the one cut by the limit goes to
        // the next page, unless it is the page's first (then all of it comes).
        const qint64 cut = revisions.last();
        while (!revisions.isEmpty() && revisions.last() == cut) {
            revisions.removeLast();
            items.removeLast();
        }
        if (revisions.isEmpty()) {
            QSqlQuery whole =
                db_.run(QStringLiteral("SELECT %1 FROM items WHERE account_id = ? AND revision = ? ORDER BY id")
                            .arg(itemColumns(db_)),
                        {caller.accountId, cut});
            while (whole.next())
                revisions.append(items.add(whole));
            db_.finish(whole);
        }
    }
    reading.commit();

    // The head, even below `since` (a restored service): the client starts
    // again from what the service really has.
    std::string data = "{\"items\":" + items.array() + ",\"revision\":";
    data += std::to_string(hasMore ? revisions.last() : head);
    if (hasMore)
        data += ",\"has_more\":true";
    data += '}';
    return ApiReply::dataText(data);
}

ApiReply SyncService::push(const Caller &caller, const Json &body)
{
    const auto base = body.find("base_revision");
    if (base == body.end() || !base->is_number_integer() || base->get<qint64>() < 0)
        throw badRequest(QStringLiteral("base_revision must be a whole number"));
    const qint64 baseRevision = base->get<qint64>();
    const auto list = body.find("items");
    if (list == body.end() || !list->is_array() || qsizetype(list->size()) > kMaxItemsPerPush)
        throw badRequest(QStringLiteral("items must be a list"));
    QList<std::pair<QString, std::optional<QString>>> changes;
    QSet<QString> seen;
    for (const Json &item : *list) {
        if (!item.is_object())
            throw badRequest(QStringLiteral("every item must be an object"));
        const QString id = textMember(item, "id", 128);
        if (!validItemId(id) || seen.contains(id))
            throw badRequest(QStringLiteral("item ids must be distinct and made of letters, digits, - and _"));
        seen.insert(id);
        const auto blob = item.find("blob");
        if (blob == item.end())
            throw badRequest(QStringLiteral("blob is required (null for a deletion)"));
        if (blob->is_null()) {
            changes.append({id, std::nullopt});
            continue;
        }
        if (!blob->is_string())
            throw badRequest(QStringLiteral("blob must be a text of at most 1 MiB"));
        if (qint64(blob->get_ref<const std::string &>().size()) > config_.maxBlob)
            throw ApiError(413, QStringLiteral("too_large"), QStringLiteral("blob must be a text of at most 1 MiB"));
        if (blob->get_ref<const std::string &>().find('\0') != std::string::npos)
            throw badRequest(QStringLiteral("blob holds a NUL character"));
        changes.append({id, fromStd(blob->get_ref<const std::string &>())});
    }

    return db_.write([&] {
        const qint64 head = headRevision(db_, caller.accountId, true);
        if (baseRevision > head)
            throw ApiError(409, QStringLiteral("revision_ahead"));
        if (baseRevision < head) {
            // Behind: nothing is taken; every change after the base comes back.
            ItemList newer;
            QSqlQuery rows = db_.run(QStringLiteral("SELECT %1 FROM items WHERE account_id = ? AND revision > ? "
                                                    "ORDER BY revision, id")
                                         .arg(itemColumns(db_)),
                                     {caller.accountId, baseRevision});
            while (rows.next())
                newer.add(rows);
            db_.finish(rows);
            return ApiReply::dataText("{\"revision\":" + std::to_string(head) +
                                      ",\"stale\":true,\"newer_items\":" + newer.array() + '}');
        }
        qint64 revision = head;
        if (!changes.isEmpty()) {
            revision = head + 1;
            // One statement, prepared once, for every item of the push.
            QSqlQuery upsert =
                db_.prepare(QStringLiteral("INSERT INTO items (account_id, id, revision, blob) VALUES (?, ?, ?, ?) "
                                           "ON CONFLICT (account_id, id) DO UPDATE SET revision = excluded.revision, "
                                           "blob = excluded.blob"));
            for (const auto &[id, blob] : changes)
                db_.exec(upsert, {caller.accountId, id, revision,
                                  blob ? QVariant(*blob) : QVariant(QMetaType(QMetaType::QString))});
            upsert.finish();
            db_.run(QStringLiteral("UPDATE accounts SET revision = ? WHERE id = ?"), {revision, caller.accountId});
        }
        Json data = Json::object();
        data["revision"] = revision;
        return ApiReply::data(std::move(data));
    });
}

} // namespace tavlik::server

/*
 * Turns a Zembrolt JSON export into import candidates. read checks the file with sealedPart, which
 * yields the key-derivation parameters and the sealed payload, derives the key from the
 * passphrase, opens the payload and hands its "items" list through fromPayload to
 * mapZembroltItems. The mapper first indexes every item by a unique id, then maps hosts, SSH keys,
 * database connections, code-hosting accounts, AI credentials and snippets to typed candidates,
 * filling hosts from the identities they name. A second pass emits identities no host used as
 * secure notes when they hold a password; other types count as skipped.
 */
#include "core/import/zb_import.h"

#include "core/crypto/bytes.h"
#include "core/crypto/seal.h"
#include "core/errors.h"
#include "core/export/tvk_file.h"
#include "core/json_fields.h"

#include <QHash>
#include <QSet>

namespace tavlik {

namespace {

// The domain name of the code-hosting service of "github_account" items.
constexpr char kCodeHostingService[] = "github.com";

// A missing or non-string "format" means another format, not an error; three tags are accepted as
// the same format.
bool isZembroltFormat(const Json &object)
{
    const auto format = object.find("format");
    if (format == object.end() || !format->is_string())
        return false;
    const std::string &tag = format->get_ref<const std::string &>();
    return tag == "zembrolt-export" || tag == "zembrix-export" || tag == "cavrenne-export";
}

// An attribute read leniently: missing or null is "", other values their text.
QString attribute(const Json &data, const char *key)
{
    const Json *value = json::present(data, key);
    if (!value)
        return {};
    // Strings are trimmed; a number is its JSON text, so {"port": 2222} gives "2222" and {"port":
    // " 22 "} gives "22".
    if (value->is_string())
        return fromStd(value->get_ref<const std::string &>()).trimmed();
    if (value->is_boolean())
        return value->get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    return fromStd(value->dump()).trimmed();
}

struct SourceItem {
    QString id;
    QString type;
    Json data;
};

SourceItem sourceItem(const Json &item, size_t position)
{
    // A non-object item throws. Without "id" the item's position is its id, so the third item gets
    // "2"; without "type" it gets "" and is later skipped. "data" must be an object when present.
    json::requireObject(item, "source item");
    SourceItem source;
    source.id = json::optionalString(item, "id").value_or(QString::number(position));
    source.type = json::optionalString(item, "type").value_or(QString());
    if (const Json *data = json::present(item, "data")) {
        json::requireObject(*data, "\"data\"");
        source.data = *data;
    } else {
        source.data = Json::object();
    }
    return source;
}

ImportCandidate candidate(const QString &sourceId, ItemType type, QString name,
                          std::initializer_list<std::pair<const char *, QString>> fields)
{
    ImportCandidate result;
    result.id = QStringLiteral("zb-") + sourceId;
    result.type = type;
    result.data.type = type;
    // An empty name falls back to the type's wire name.
    result.data.name = name.isEmpty() ? QString(ItemTypeWire::wire(type)) : std::move(name);
    // Empty values are dropped, so a host without a password gets no "password" field at all.
    for (const auto &[key, value] : fields)
        if (!value.isEmpty())
            result.data.fields.insert(QString::fromLatin1(key), value);
    return result;
}

QString firstNonEmpty(const QString &a, const QString &b) { return a.isEmpty() ? b : a; }

} // namespace

// Never throws: bytes that do not parse or carry another tag give false.
bool ZbImport::looksLike(const QByteArray &bytes)
{
    const std::optional<Json> json = parseJson(bytes);
    return json && json->is_object() && isZembroltFormat(*json);
}

ImportResult mapZembroltItems(const Json &items)
{
    // fromPayload passes a null Json when "items" is missing, so that case throws here too.
    if (!items.is_array())
        throw TypeError(QStringLiteral("\"items\" must be a list"));
    QList<SourceItem> sources;
    QHash<QString, Json> index; // id -> data with its "type"
    for (size_t i = 0; i < items.size(); ++i) {
        SourceItem source = sourceItem(items[i], i);
        // A repeated id (a damaged or edited file) must not merge two items:
        // the first keeps it, later ones get their position added.
        while (index.contains(source.id))
            source.id += u'#' + QString::number(i);
        // The item's own type is added unless its data already names one.
        Json indexed = source.data;
        if (!indexed.contains("type"))
            indexed["type"] = toStd(source.type);
        index.insert(source.id, indexed);
        sources.append(std::move(source));
    }

    ImportResult result;
    result.format = ImportFormat::zembrolt;
    QSet<QString> usedIdentities;
    for (const SourceItem &source : std::as_const(sources)) {
        const Json &d = source.data;
        if (source.type == u"host") {
            QString username = attribute(d, "username");
            QString password = attribute(d, "password");
            QStringList notes;
            const QString identityId = attribute(d, "identity_id");
            // An identity fills only what the host lacks: host username "root" with identity
            // "admin" stays "root". It is marked used even when nothing is taken, so it is not
            // emitted again below.
            if (!identityId.isEmpty() && index.contains(identityId)) {
                usedIdentities.insert(identityId);
                const Json &identity = index[identityId];
                username = firstNonEmpty(username, attribute(identity, "username"));
                password = firstNonEmpty(password, attribute(identity, "password"));
                const QString keyId = attribute(identity, "ssh_key_id");
                // Only the key's label goes into the notes; the key itself stays a candidate of
                // its own.
                if (!keyId.isEmpty() && index.contains(keyId))
                    notes << QStringLiteral("ssh key: ") + attribute(index[keyId], "label");
            }
            if (const Json *tags = json::present(d, "tags")) {
                // Non-list tags throw and abort the whole import; tags that are not strings are
                // kept as their JSON text.
                if (!tags->is_array())
                    throw TypeError(QStringLiteral("host \"tags\" must be a list"));
                QStringList names;
                for (const Json &tag : *tags)
                    names << (tag.is_string() ? fromStd(tag.get_ref<const std::string &>()) : fromStd(tag.dump()));
                if (!names.isEmpty())
                    notes << QStringLiteral("tags: ") + names.join(QStringLiteral(", "));
            }
            // Named by label, else address; the port defaults to "22".
            result.candidates.append(candidate(source.id, ItemType::sshServer,
                                               firstNonEmpty(attribute(d, "label"), attribute(d, "address")),
                                               {{"host", attribute(d, "address")},
                                                {"port", firstNonEmpty(attribute(d, "port"), QStringLiteral("22"))},
                                                {"username", username},
                                                {"password", password},
                                                {"notes", notes.join(u'\n')}}));
        } else if (source.type == u"ssh_key") {
            result.candidates.append(candidate(source.id, ItemType::sshKey, attribute(d, "label"),
                                               {{"public_key", attribute(d, "public_key")},
                                                {"private_key", attribute(d, "private_key")},
                                                {"passphrase", attribute(d, "passphrase")}}));
        } else if (source.type == u"db_connection") {
            const QString engine = attribute(d, "engine");
            const QString host = attribute(d, "host");
            const QString port = attribute(d, "port");
            const QString url = engine + QStringLiteral("://") + host + (port.isEmpty() ? QString() : u':' + port) +
                                u'/' + attribute(d, "database");
            // The notes always hold the database line, so this field is never dropped.
            QString notes = QStringLiteral("database: ") + attribute(d, "database");
            // Only "true", from the string or the JSON boolean, adds the tls line.
            if (attribute(d, "tls") == u"true")
                notes += QStringLiteral("\ntls: yes");
            result.candidates.append(candidate(source.id, ItemType::website,
                                               firstNonEmpty(attribute(d, "label"), engine + u' ' + host),
                                               {{"url", url},
                                                {"username", attribute(d, "username")},
                                                {"password", attribute(d, "password")},
                                                {"notes", notes}}));
        } else if (source.type == u"github_account") {
            // The name is never empty, so the wire-name fallback does not apply here.
            result.candidates.append(candidate(source.id, ItemType::apiToken,
                                               QStringLiteral("GitHub ") + attribute(d, "login"),
                                               {{"service", QString::fromLatin1(kCodeHostingService)},
                                                {"token", attribute(d, "token")},
                                                {"notes", QStringLiteral("login: ") + attribute(d, "login")}}));
        } else if (source.type == u"ai_credential") {
            result.candidates.append(
                candidate(source.id, ItemType::apiToken, firstNonEmpty(attribute(d, "label"), attribute(d, "provider")),
                          {{"service", attribute(d, "provider")}, {"token", attribute(d, "api_key")}}));
        } else if (source.type == u"snippet") {
            result.candidates.append(
                candidate(source.id, ItemType::secureNote, attribute(d, "label"), {{"body", attribute(d, "script")}}));
        } else if (source.type != u"identity") {
            ++result.skipped;
        }
    }
    // Runs after every host is mapped, so usedIdentities is complete.
    for (const SourceItem &source : std::as_const(sources)) {
        if (source.type != u"identity" || usedIdentities.contains(source.id))
            continue;
        const Json &d = source.data;
        // An unused identity without a password holds no secret and is skipped.
        if (attribute(d, "password").isEmpty()) {
            ++result.skipped;
            continue;
        }
        result.candidates.append(candidate(source.id, ItemType::secureNote,
                                           firstNonEmpty(attribute(d, "label"), attribute(d, "username")),
                                           {{"body", QStringLiteral("username: ") + attribute(d, "username") +
                                                         QStringLiteral("\npassword: ") + attribute(d, "password")}}));
    }
    return result;
}

// Throws for bytes that are not JSON, a top level that is not an object, another format tag or a
// missing "payload" string.
SealedExport ZbImport::sealedPart(const QByteArray &bytes)
{
    const std::optional<Json> json = parseJson(bytes);
    if (!json)
        throw FormatError(QStringLiteral("the export file is not UTF-8 JSON"));
    json::requireObject(*json, "export file");
    if (!isZembroltFormat(*json))
        throw FormatError(QStringLiteral("not a Zembrolt export"));
    return {SaltedKdf::fromMember(*json), json::requiredString(*json, "payload")};
}

ImportResult ZbImport::fromPayload(const Json &payload)
{
    // A missing "items" reaches the mapper as a null Json and throws there.
    const Json *items = json::present(payload, "items");
    return mapZembroltItems(items ? *items : Json());
}

// bytes and passphrase are taken by value so they stay alive across the suspensions below.
QCoro::Task<ImportResult> ZbImport::read(QByteArray bytes, QString passphrase)
{
    // The file is validated before any key derivation, so a malformed file fails without the cost
    // of deriving a key.
    const SealedExport sealed = sealedPart(bytes);
    const SecretBytes key = co_await deriveExportKey(sealed.kdf, passphrase);
    const Json opened = co_await openJson(key, sealed.envelope, QString::fromLatin1(sealLabels::siblingExport));
    co_return fromPayload(opened);
}

} // namespace tavlik

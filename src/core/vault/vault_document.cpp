/*
 * Converts VaultDocument and VaultEntry to and from the vault file's JSON. Writing builds a Json
 * tree member by member. Reading goes through fromFileBytes: it parses the bytes once, copies
 * every top-level member except "items" into a Json tree read by fromHead, and turns each item
 * into an entry with entryOf, which takes the large blob string directly from the parser. fromJson
 * dumps its tree back to text and reuses that same reader, so both inputs pass the same checks.
 */
#include "core/vault/vault_document.h"

#include "core/crypto/bytes.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/json_dom.h"
#include "core/json_fields.h"

#include <algorithm>

namespace tavlik {

namespace {

// Decides at the first byte that is not ASCII white space: another ASCII byte means content, and a
// non-ASCII byte hands the whole buffer to QString trimming, so a buffer holding only a UTF-8
// no-break space counts as blank.
bool onlyBlanks(const QByteArray &bytes)
{
    for (const char c : bytes) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')
            continue;
        if (quint8(c) < 0x80)
            return false;
        // Non-ASCII: decide with Unicode white space (no-break spaces and the like).
        return QString::fromUtf8(bytes).trimmed().isEmpty();
    }
    // Empty input also counts as blank.
    return true;
}

void putOptional(Json &json, const char *key, const std::optional<QString> &value)
{
    // An absent value leaves the key out entirely rather than writing null.
    if (value)
        json[key] = toStd(*value);
}

} // namespace

Json VaultEntry::toJson() const
{
    Json json = Json::object();
    json["id"] = toStd(id);
    json["blob"] = toStd(blob);
    json["revision"] = revision;
    json["deleted"] = deleted;
    // "deleted_at" is written only when set, so a restored entry carries no stale time.
    if (deletedAt)
        json["deleted_at"] = toStd(formatTimestamp(*deletedAt));
    json["updated_at"] = toStd(formatTimestamp(updatedAt));
    return json;
}

VaultEntry VaultEntry::fromJson(const Json &json)
{
    json::requireObject(json, "vault entry");
    VaultEntry entry;
    entry.id = json::requiredString(json, "id");
    // A missing blob reads as an empty string.
    entry.blob = json::optionalString(json, "blob").value_or(QString());
    entry.revision = json::optionalInteger(json, "revision", 0);
    entry.deleted = json::optionalBool(json, "deleted", false);
    entry.deletedAt = json::optionalTimestamp(json, "deleted_at");
    // A missing stamp reads as the current time, so reading the same file twice can give entries
    // that differ.
    entry.updatedAt = json::optionalTimestamp(json, "updated_at").value_or(nowUtc());
    return entry;
}

Json VaultDocument::toJson() const
{
    Json json = Json::object();
    // Keys go in the order assigned here; peekVaultKdf depends on "kdf" sitting near the start of
    // the file.
    json["format"] = kVaultFormat;
    json["version"] = 1;
    json["kdf"] = SaltedKdf{kdf, salt}.toJson();
    json["vault_key_sealed"] = toStd(vaultKeySealed);
    putOptional(json, "vault_key_recovery", vaultKeyRecovery);
    putOptional(json, "recovery_auth", recoveryAuth);
    json["revision"] = revision;
    putOptional(json, "account_email", accountEmail);
    putOptional(json, "device_id", deviceId);

    QList<QString> sortedDirty = dirty.values();
    // Sorting makes the same set always produce the same text, whatever order the ids were marked
    // in.
    std::sort(sortedDirty.begin(), sortedDirty.end());
    Json dirtyJson = Json::array();
    for (const QString &id : sortedDirty)
        dirtyJson.push_back(toStd(id));
    json["dirty"] = std::move(dirtyJson);

    Json items = Json::array();
    // One allocation up front for the item list, which may hold thousands of entries.
    items.get_ref<Json::array_t &>().reserve(size_t(entries.size()));
    for (const auto &[id, entry] : entries)
        items.push_back(entry.toJson());
    json["items"] = std::move(items);
    return json;
}

VaultDocument VaultDocument::fromHead(const Json &json)
{
    const Json *format = json::present(json, "format");
    // The format is checked before any other member, so a foreign JSON object fails with "not a
    // tavlik vault" rather than a type error.
    if (!format || !format->is_string() || format->get_ref<const std::string &>() != kVaultFormat)
        throw FormatError(QStringLiteral("not a tavlik vault"));

    VaultDocument doc;
    SaltedKdf kdf = SaltedKdf::fromMember(json);
    doc.kdf = std::move(kdf.params);
    doc.salt = std::move(kdf.salt);

    doc.vaultKeySealed = json::requiredString(json, "vault_key_sealed");
    doc.vaultKeyRecovery = json::optionalString(json, "vault_key_recovery");
    doc.recoveryAuth = json::optionalString(json, "recovery_auth");
    doc.revision = json::optionalInteger(json, "revision", 0);
    doc.accountEmail = json::optionalString(json, "account_email");
    doc.deviceId = json::optionalString(json, "device_id");

    // An absent "dirty" leaves the set empty; when present, every element must be a string.
    if (const Json *dirty = json::present(json, "dirty")) {
        if (!dirty->is_array())
            throw TypeError(QStringLiteral("\"dirty\" must be a list"));
        for (const Json &id : *dirty) {
            if (!id.is_string())
                throw TypeError(QStringLiteral("\"dirty\" must hold texts"));
            doc.dirty.insert(fromStd(id.get_ref<const std::string &>()));
        }
    }
    return doc;
}

VaultDocument VaultDocument::fromJson(const Json &json)
{
    json::requireObject(json, "vault document");
    // One reader for both forms: the tree goes through its text.
    const std::string text = dumpJson(json);
    // The dereference holds because a dumped object is never blank, so fromFileBytes returns a
    // document or throws.
    return *fromFileBytes(QByteArray(text.data(), qsizetype(text.size())));
}

namespace {

// An entry of the file's "items": its blob (most of the file) goes straight
// to text, its few other members through the Json tree.
VaultEntry entryOf(simdjson::dom::element item)
{
    if (!item.is_object())
        throw TypeError(QStringLiteral("vault entry must be an object"));
    Json rest = Json::object();
    std::optional<simdjson::dom::element> blob; // the last one counts
    for (const auto member : simdjson::dom::object(item)) {
        if (member.key == "blob")
            blob = member.value;
        else
            rest[std::string(member.key)] = toJson(member.value);
    }
    const bool blobIsText = blob && blob->is_string();
    // A non-string blob goes into the tree so VaultEntry::fromJson reads or rejects it like any
    // other member.
    if (blob && !blobIsText)
        rest["blob"] = tavlik::toJson(*blob); // null, or a fault fromJson() reports in its turn
    VaultEntry entry = VaultEntry::fromJson(rest);
    // A text blob skips the tree and goes straight from the parser's string view to text.
    if (blobIsText)
        entry.blob = textOf(std::string_view(*blob));
    return entry;
}

} // namespace

std::optional<VaultDocument> VaultDocument::fromFileBytes(const QByteArray &bytes)
{
    // The blank check comes before parsing, so an empty or whitespace-only file means no vault
    // rather than a format error.
    if (onlyBlanks(bytes))
        return std::nullopt;
    const JsonDom dom(bytes, TextHolds::nothingSecret); // sealed items only
    if (!dom.root())
        throw FormatError(QStringLiteral("vault file is not valid JSON"));
    if (!dom.root()->is_object())
        throw TypeError(QStringLiteral("vault file does not hold a JSON object"));
    // The members but "items" as a tree, read by fromHead(); the
    // items, megabytes of them, straight from the parser.
    Json head = Json::object();
    std::optional<simdjson::dom::element> items; // the last one counts
    for (const auto member : simdjson::dom::object(*dom.root())) {
        if (member.key == "items")
            items = member.value;
        else
            head[std::string(member.key)] = tavlik::toJson(member.value);
    }
    VaultDocument doc = fromHead(head);
    // A null "items" is read the same as an absent one: no entries.
    if (items && !items->is_null()) {
        if (!items->is_array())
            throw TypeError(QStringLiteral("\"items\" must be a list"));
        for (const auto item : simdjson::dom::array(*items)) {
            VaultEntry entry = entryOf(item);
            // The id is copied first because entry is moved into the map on the next line.
            const QString id = entry.id;
            doc.entries.insert(id, std::move(entry));
        }
    }
    return doc;
}

} // namespace tavlik

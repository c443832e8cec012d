#include "core/vault/vault_document.h"

#include "core/crypto/bytes.h"
#include "core/errors.h"
#include "core/json_fields.h"

#include <algorithm>

namespace tavlik {

namespace {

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
    return true;
}

void putOptional(Json &json, const char *key, const std::optional<QString> &value)
{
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
    entry.blob = json::optionalString(json, "blob").value_or(QString());
    entry.revision = json::optionalInteger(json, "revision", 0);
    entry.deleted = json::optionalBool(json, "deleted", false);
    entry.deletedAt = json::optionalTimestamp(json, "deleted_at");
    entry.updatedAt = json::optionalTimestamp(json, "updated_at").value_or(nowUtc());
    return entry;
}

Json VaultDocument::toJson() const
{
    Json json = Json::object();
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
    std::sort(sortedDirty.begin(), sortedDirty.end());
    Json dirtyJson = Json::array();
    for (const QString &id : sortedDirty)
        dirtyJson.push_back(toStd(id));
    json["dirty"] = std::move(dirtyJson);

    Json items = Json::array();
    items.get_ref<Json::array_t &>().reserve(size_t(entries.size()));
    for (const auto &[id, entry] : entries)
        items.push_back(entry.toJson());
    json["items"] = std::move(items);
    return json;
}

VaultDocument VaultDocument::fromJson(const Json &json)
{
    json::requireObject(json, "vault document");
    const Json *format = json::present(json, "format");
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

    if (const Json *dirty = json::present(json, "dirty")) {
        if (!dirty->is_array())
            throw TypeError(QStringLiteral("\"dirty\" must be a list"));
        for (const Json &id : *dirty) {
            if (!id.is_string())
                throw TypeError(QStringLiteral("\"dirty\" must hold texts"));
            doc.dirty.insert(fromStd(id.get_ref<const std::string &>()));
        }
    }
    if (const Json *items = json::present(json, "items")) {
        if (!items->is_array())
            throw TypeError(QStringLiteral("\"items\" must be a list"));
        for (const Json &item : *items) {
            VaultEntry entry = VaultEntry::fromJson(item);
            const QString id = entry.id;
            doc.entries.insert(id, std::move(entry));
        }
    }
    return doc;
}

std::optional<VaultDocument> VaultDocument::fromFileBytes(const QByteArray &bytes)
{
    if (onlyBlanks(bytes))
        return std::nullopt;
    const std::optional<Json> json = parseJson(bytes);
    if (!json)
        throw FormatError(QStringLiteral("vault file is not valid JSON"));
    if (!json->is_object())
        throw TypeError(QStringLiteral("vault file does not hold a JSON object"));
    return fromJson(*json);
}

} // namespace tavlik

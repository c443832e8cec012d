/*
 * Writes and reads the app's encrypted export. write derives a key with Argon2id from the
 * passphrase and a fresh salt, seals {"items": [...]} under the export-file label, and wraps the
 * envelope in an indented JSON object. That object records the format tag, version, KDF, item
 * count and export time next to the envelope. read retraces the steps: sealedPart checks the outer
 * object and takes the KDF and envelope, deriveExportKey rebuilds the key, openJson opens the
 * envelope, and itemsOf builds the items. peek only recognises the format tag and never throws.
 */
#include "core/export/tvk_file.h"

#include "core/clock.h"
#include "core/crypto/bytes.h"
#include "core/crypto/key_derivation.h"
#include "core/crypto/seal.h"
#include "core/errors.h"
#include "core/json_fields.h"

#include <QDateTime>

namespace tavlik {

QCoro::Task<SecretBytes> deriveExportKey(SaltedKdf kdf, QString passphrase)
{
    const SecretBytes password = normalizePassword(passphrase);
    co_return co_await argon2id(kdf.params, password, kdf.salt);
}

QCoro::Task<QByteArray> TvkFile::write(QList<ItemData> items, QString passphrase, KdfParams params)
{
    // A new 16-byte salt for each export, so the same passphrase yields a different key every
    // time.
    const SaltedKdf kdf{params, randomBytes(16)};
    const SecretBytes key = co_await deriveExportKey(kdf, passphrase);
    Json payload = Json::object();
    payload["items"] = Json::array();
    for (const ItemData &item : std::as_const(items))
        payload["items"].push_back(item.toJson());
    const QString blob = co_await sealJson(key, std::move(payload), QString::fromLatin1(sealLabels::exportFile));

    Json file = Json::object();
    file["format"] = kFormat;
    file["version"] = 1;
    file["kdf"] = kdf.toJson();
    // The count sits outside the envelope and can be read without the passphrase; read never uses
    // it.
    file["count"] = items.size();
    file["exported_at"] = toStd(formatTimestamp(nowUtc()));
    file["blob"] = toStd(blob);
    co_return QByteArray::fromStdString(file.dump(2));
}

std::optional<Json> TvkFile::peek(const QByteArray &bytes)
{
    std::optional<Json> json = parseJson(bytes);
    if (!json || !json->is_object())
        return std::nullopt;
    const auto format = json->find("format");
    if (format == json->end() || !format->is_string() || format->get_ref<const std::string &>() != kFormat)
        return std::nullopt;
    return json;
}

SealedExport TvkFile::sealedPart(const QByteArray &bytes)
{
    const std::optional<Json> json = parseJson(bytes);
    // Parsing is checked here first, so bytes that are not JSON get their own message before the
    // format test.
    if (!json)
        throw FormatError(QStringLiteral("the export file is not UTF-8 JSON"));
    json::requireObject(*json, "export file");
    // peek parses again and compares the format tag, giving "not a Tavlik export" for other JSON
    // objects.
    if (!peek(bytes))
        throw FormatError(QStringLiteral("not a Tavlik export"));
    return {SaltedKdf::fromMember(*json), json::requiredString(*json, "blob")};
}

QList<ItemData> TvkFile::itemsOf(const Json &payload)
{
    const Json *itemsJson = json::present(payload, "items");
    if (!itemsJson || !itemsJson->is_array())
        throw TypeError(QStringLiteral("\"items\" must be a list"));
    QList<ItemData> items;
    for (const Json &item : *itemsJson)
        items.append(ItemData::fromJson(item));
    return items;
}

QCoro::Task<QList<ItemData>> TvkFile::read(QByteArray bytes, QString passphrase)
{
    const SealedExport sealed = sealedPart(bytes);
    const SecretBytes key = co_await deriveExportKey(sealed.kdf, passphrase);
    // Opens under the same label write sealed with.
    const Json payload = co_await openJson(key, sealed.envelope, QString::fromLatin1(sealLabels::exportFile));
    co_return itemsOf(payload);
}

QString TvkFile::fileName(const QDateTime &when)
{
    // Uses the local date, so the name matches the day the person sees.
    return QStringLiteral("tavlik-") + when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd")) +
           QStringLiteral(".tvk");
}

} // namespace tavlik

#include "core/export/tvk_file.h"

#include "core/clock.h"
#include "core/crypto/bytes.h"
#include "core/crypto/key_derivation.h"
#include "core/crypto/seal.h"
#include "core/errors.h"
#include "core/json_fields.h"

#include <QDateTime>

namespace tavlik {

ExportKdf ExportKdf::fromFile(const Json &file)
{
    const Json *kdf = json::present(file, "kdf");
    if (!kdf)
        throw TypeError(QStringLiteral("\"kdf\" must be an object"));
    ExportKdf result{KdfParams::fromJson(*kdf), {}};
    const std::optional<QByteArray> salt = decodeBase64(json::requiredString(*kdf, "salt"));
    if (!salt)
        throw FormatError(QStringLiteral("export salt is not base64"));
    result.salt = *salt;
    return result;
}

QCoro::Task<SecretBytes> ExportKdf::deriveKey(QString passphrase) const
{
    const SecretBytes password = normalizePassword(passphrase);
    co_return co_await argon2id(params, password, salt);
}

QCoro::Task<QByteArray> TvkFile::write(QList<ItemData> items, QString passphrase, KdfParams params)
{
    const QByteArray salt = randomBytes(16);
    const ExportKdf derivation{params, salt};
    const SecretBytes key = co_await derivation.deriveKey(passphrase);
    Json payload = Json::object();
    payload["items"] = Json::array();
    for (const ItemData &item : std::as_const(items))
        payload["items"].push_back(item.toJson());
    const QString blob = co_await sealJson(key, std::move(payload), QString::fromLatin1(sealLabels::exportFile));

    Json file = Json::object();
    file["format"] = kFormat;
    file["version"] = 1;
    Json kdf = params.toJson();
    kdf["salt"] = toStd(encodeBase64(salt));
    file["kdf"] = std::move(kdf);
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

QCoro::Task<QList<ItemData>> TvkFile::read(QByteArray bytes, QString passphrase)
{
    const std::optional<Json> json = parseJson(bytes);
    if (!json)
        throw FormatError(QStringLiteral("the export file is not UTF-8 JSON"));
    json::requireObject(*json, "export file");
    if (!peek(bytes))
        throw FormatError(QStringLiteral("not a Tavlik export"));
    const ExportKdf kdf = ExportKdf::fromFile(*json);
    const QString blob = json::requiredString(*json, "blob");

    const SecretBytes key = co_await kdf.deriveKey(passphrase);
    const Json payload = co_await openJson(key, blob, QString::fromLatin1(sealLabels::exportFile));
    const Json *itemsJson = json::present(payload, "items");
    if (!itemsJson || !itemsJson->is_array())
        throw TypeError(QStringLiteral("\"items\" must be a list"));
    QList<ItemData> items;
    for (const Json &item : *itemsJson)
        items.append(ItemData::fromJson(item));
    co_return items;
}

QString TvkFile::fileName(const QDateTime &when)
{
    return QStringLiteral("tavlik-") + when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".tvk");
}

} // namespace tavlik

#include "core/vault/item_codec.h"

#include "core/crypto/bytes.h"
#include "core/crypto/seal.h"
#include "core/json_fields.h"

namespace tavlik {

QCoro::Task<QString> encryptItem(QByteArrayView vaultKey, QString id, ItemData item)
{
    const SecretBytes itemKey(randomBytes(kSealKeyLength));
    const QString sealedKey = co_await seal(vaultKey, itemKey, SealAad::itemKey(id));
    const QString sealedItem = co_await sealJson(itemKey, item.toJson(), SealAad::item(id));
    Json blob = Json::object();
    blob["k"] = toStd(sealedKey);
    blob["c"] = toStd(sealedItem);
    const std::string text = dumpJson(blob);
    co_return encodeBase64(QByteArrayView(text.data(), qsizetype(text.size())));
}

QCoro::Task<ItemData> decryptItem(QByteArrayView vaultKey, QString id, QString blob)
{
    const std::optional<QByteArray> bytes = decodeBase64(blob);
    std::optional<Json> json = bytes ? parseJson(*bytes) : std::nullopt;
    if (!json)
        throw SealException(QStringLiteral("corrupted"));
    json::requireObject(*json, "item blob");
    const QString sealedKey = json::requiredString(*json, "k");
    const QString sealedItem = json::requiredString(*json, "c");

    const SecretBytes itemKey = co_await open(vaultKey, sealedKey, SealAad::itemKey(id));
    const Json item = co_await openJson(itemKey, sealedItem, SealAad::item(id));
    co_return ItemData::fromJson(item);
}

} // namespace tavlik

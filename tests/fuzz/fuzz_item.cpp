// Items: their JSON, a stored blob, and a blob's opened content.

#include "core/crypto/bytes.h"
#include "core/crypto/seal.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/vault/item_codec.h"
#include "core/vault/item_data.h"
#include "fuzz_support.h"

using namespace tavlik;

namespace {

const QByteArray kVaultKey(kSealKeyLength, '\x11');
const QByteArray kItemKey(kSealKeyLength, '\x22');
const QByteArray kNonce(kSealNonceLength, '\x33');
const QString kId = QStringLiteral("3f2b8c1e-7d4a-4e9b-b5c6-0a1b2c3d4e5f");

// The item in a JSON value; nothing for a value of the wrong shape. What it
// writes reads back as the same item.
std::optional<ItemData> itemOf(const Json &json)
{
    std::optional<ItemData> item;
    try {
        item = ItemData::fromJson(json);
    } catch (const TypeError &) {
        return std::nullopt;
    }
    const std::string written = dumpJson(item->toJson());
    const std::optional<Json> back = parseJson(QByteArrayView(written.data(), qsizetype(written.size())));
    fuzz::require(back && ItemData::fromJson(*back) == *item, "an item reads back as written");
    return item;
}

// The input as a stored blob: it opens only when made under the vault key.
void decryptAsBlob(const QString &blob)
{
    try {
        fuzz::run(decryptItem(kVaultKey, kId, blob));
        fuzz::require(false, "a blob not made under the vault key does not open");
    } catch (const SealException &) {
    } catch (const TypeError &) {
    }
}

// The input as the content of a blob made under the vault key: it opens as
// the item its JSON holds.
void decryptAsContent(const QByteArray &content)
{
    Json blob = Json::object();
    blob["k"] = toStd(detail::sealWithNonce(kVaultKey, kItemKey, SealAad::itemKey(kId).toUtf8(), kNonce));
    blob["c"] = toStd(detail::sealWithNonce(kItemKey, content, SealAad::item(kId).toUtf8(), kNonce));
    const std::string text = dumpJson(blob);
    const QString encoded = encodeBase64(QByteArrayView(text.data(), qsizetype(text.size())));

    const std::optional<Json> json = parseJson(content);
    const std::optional<ItemData> expected = json && json->is_object() ? itemOf(*json) : std::nullopt;
    try {
        const ItemData item = fuzz::run(decryptItem(kVaultKey, kId, encoded));
        fuzz::require(expected && item == *expected, "an opened blob is the item its content holds");
    } catch (const SealException &error) {
        fuzz::require(!json && error.code() == u"corrupted", "only content that is not JSON is corrupted");
    } catch (const TypeError &) {
        fuzz::require(json && !expected, "only content of the wrong shape is a type error");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > fuzz::kMaxInput)
        return -1;
    const QByteArray bytes = fuzz::bytesOf(data, size);
    if (const std::optional<Json> json = parseJson(bytes))
        itemOf(*json);
    decryptAsBlob(fuzz::textOf(data, size));
    decryptAsContent(bytes);
    return 0;
}

#pragma once

#include "core/vault/item_data.h"

#include "core/crypto/bytes.h"

#include <QByteArrayView>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace tavlik {

// Seals an item under a fresh item key, itself sealed under the vault key;
// both envelopes are bound to the id. The blob is base64 of {"k": …, "c": …}.
QCoro::Task<QString> encryptItem(QByteArrayView vaultKey, QString id, ItemData item);

// Opens a blob made by encryptItem for the same id. Throws SealException
// ("corrupted" for a blob that is not base64/UTF-8/JSON, "wrong_key" for
// another vault key or id) or TypeError for a blob of the wrong shape.
QCoro::Task<ItemData> decryptItem(QByteArrayView vaultKey, QString id, QString blob);
// decryptItem() at once, for worker threads.
ItemData decryptItemSync(QByteArrayView vaultKey, const QString &id, const QString &blob);

// One entry of decryptItems(): the item, or why it did not open.
struct DecryptedItem {
    std::optional<ItemData> item;
    QString failure; // "wrong_key", "corrupted", "malformed item", …
};

// Opens (id, blob) pairs on every core; the answers come in the same order.
// An entry that does not open is reported in its place, never thrown.
QCoro::Task<std::vector<DecryptedItem>> decryptItems(SecretBytes vaultKey, QList<std::pair<QString, QString>> blobs);

// Wipes every opened item and empties the list.
void wipeDecrypted(std::vector<DecryptedItem> &items);

} // namespace tavlik

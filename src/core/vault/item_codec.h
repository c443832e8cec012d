#pragma once

#include "core/vault/item_data.h"

#include <QByteArrayView>
#include <QCoroTask>
#include <QString>

namespace tavlik {

// Seals an item under a fresh item key, itself sealed under the vault key;
// both envelopes are bound to the id. The blob is base64 of {"k": …, "c": …}.
QCoro::Task<QString> encryptItem(QByteArrayView vaultKey, QString id, ItemData item);

// Opens a blob made by encryptItem for the same id. Throws SealException
// ("corrupted" for a blob that is not base64/UTF-8/JSON, "wrong_key" for
// another vault key or id) or TypeError for a blob of the wrong shape.
QCoro::Task<ItemData> decryptItem(QByteArrayView vaultKey, QString id, QString blob);

} // namespace tavlik

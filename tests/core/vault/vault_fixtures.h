#pragma once

// Documents for the storage tests and the crash-test child process.

#include "core/vault/item_data.h"
#include "core/vault/vault_document.h"

namespace tavlik::test {

// A document with `items` entries whose blobs are `blobSize` characters.
inline VaultDocument sampleDocument(int items, qint64 revision = 0, int blobSize = 400)
{
    VaultDocument doc{
        .kdf = defaultKdf, .salt = QByteArray(16, 's'), .vaultKeySealed = QString(100, u'K'), .revision = revision};
    for (int i = 0; i < items; ++i) {
        const QString id = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QChar(u'0'));
        doc.entries.insert(
            id, VaultEntry{id, QString(blobSize, QChar(u'A' + i % 26)), revision, false, std::nullopt, nowUtc()});
        if (i % 3 == 0)
            doc.dirty.insert(id);
    }
    return doc;
}

// A website item with a password, numbered i.
inline ItemData sampleWebsite(int i)
{
    ItemData item;
    item.type = ItemType::website;
    item.name = QStringLiteral("Site %1").arg(i);
    item.fields.insert(QStringLiteral("url"), QStringLiteral("https://site%1.example.com/login").arg(i));
    item.fields.insert(QStringLiteral("username"), QStringLiteral("user%1@example.com").arg(i));
    item.fields.insert(QStringLiteral("password"), QStringLiteral("Zq7!xP2#kL9$mN4&"));
    item.createdAt = nowUtc();
    item.updatedAt = item.createdAt;
    return item;
}

} // namespace tavlik::test

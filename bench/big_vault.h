#pragma once

// A vault file of 10 000 sealed website items, with the model over it locked.

#include "../tests/core/vault/vault_fixtures.h"
#include "core/app_model/app_model.h"
#include "core/blocking_wait.h"
#include "core/crypto/seal.h"
#include "core/vault/item_codec.h"
#include "support/fake_platform.h"

#include <QTemporaryDir>

namespace tavlik {

inline QCoro::Task<bool> refuse(QString) { co_return false; }

struct BigVault {
    QTemporaryDir dir;
    test::FakePreferences preferences;
    test::FakeClipboard clipboard;
    QHash<QString, QString> keychain;
    SecureStore secure{std::make_unique<test::MemoryKeychain>(keychain)};
    test::FakeTime time{nowUtc()};
    LocalStore store{dir.filePath(QStringLiteral("vault.json"))};
    AppModel model{&refuse, store, AppServices{preferences, clipboard, secure, time, time}};
    QByteArray vaultKey;

    // `kdf`: the vault's key derivation; small unless the derivation is
    // part of what is measured.
    explicit BigVault(const KdfParams &kdf = {QStringLiteral("argon2id"), 64, 1, 1})
    {
        preferences.setValue(QStringLiteral("autoLockMinutes"), 100000);
        model.setDefaultKdf(kdf);
        blockingWait(model.init());
        blockingWait(model.createVault(QStringLiteral("pw")));
        model.lock();
        // Fill the file directly: 10 000 sealed website items.
        const SecretBytes key = blockingWait(keyOf());
        vaultKey = key.view().toByteArray();
        VaultDocument doc = *model.doc();
        for (int i = 0; i < 10000; ++i) {
            const QString id = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QChar(u'0'));
            doc.entries.insert(id, VaultEntry{id, blockingWait(encryptItem(key, id, test::sampleWebsite(i))), 1, false,
                                              std::nullopt, nowUtc()});
        }
        blockingWait(store.save(doc));
        blockingWait(model.init());
    }

    // An empty vault, unlocked (what an import starts from).
    struct Empty {};
    explicit BigVault(Empty)
    {
        preferences.setValue(QStringLiteral("autoLockMinutes"), 100000);
        model.setDefaultKdf({QStringLiteral("argon2id"), 64, 1, 1});
        blockingWait(model.init());
        blockingWait(model.createVault(QStringLiteral("pw")));
    }

    // The vault key, opened the slow way once.
    QCoro::Task<SecretBytes> keyOf()
    {
        const MasterKeys keys = co_await deriveMasterKeys(model.doc()->salt, QStringLiteral("pw"), model.doc()->kdf);
        co_return co_await open(keys.wrapKey, model.doc()->vaultKeySealed, QStringLiteral("norvask/vaultkey/v1"));
    }
};

} // namespace tavlik

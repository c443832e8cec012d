#pragma once

// An AppModel over fakes and a temporary vault file, for the app-model tests.

#include "core/app_model/app_model.h"
#include "support/fake_platform.h"
#include "support/test_support.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>

namespace tavlik::test {

inline const KdfParams kFastKdf{QStringLiteral("argon2id"), 64, 1, 1};
inline const Timestamp kStart{std::chrono::sys_days{std::chrono::year{2026} / 12 / 16} + std::chrono::hours{9}};

inline QCoro::Task<bool> answerPrompt(const bool *answer, int *calls, QString)
{
    ++*calls;
    co_return *answer;
}

struct Harness {
    QTemporaryDir dir;
    FakePreferences preferences;
    FakeClipboard clipboard;
    QHash<QString, QString> keychainEntries;
    SecureStore secure{std::make_unique<MemoryKeychain>(keychainEntries)};
    FakeTime time{kStart};
    bool promptAnswer = true;
    int promptCalls = 0;
    std::unique_ptr<LocalStore> store;
    std::unique_ptr<AppModel> model;

    // Tests that move time by hours or days do not want the idle lock; the
    // ones about locking set their own delay.
    Harness() { preferences.values.insert(QStringLiteral("autoLockMinutes"), 60 * 24 * 365); }

    QString vaultPath() const { return dir.filePath(QStringLiteral("vault.json")); }

    // A fresh model over the same file, preferences and keychain ("restart").
    AppModel &start()
    {
        model.reset();
        store = std::make_unique<LocalStore>(vaultPath());
        model = std::make_unique<AppModel>(
            [this](QString reason) { return answerPrompt(&promptAnswer, &promptCalls, reason); }, *store,
            AppServices{preferences, clipboard, secure, time, time});
        model->setDefaultKdf(kFastKdf);
        run(model->init());
        return *model;
    }

    // Starts and creates a vault; returns the recovery key text.
    QString startWithVault(const QString &password = QStringLiteral("correct horse"))
    {
        start();
        return run(model->createVault(password));
    }

    ItemData website(const QString &name, const QString &password = QStringLiteral("pw"))
    {
        ItemData item;
        item.type = ItemType::website;
        item.name = name;
        item.fields.insert(QStringLiteral("password"), password);
        return item;
    }
};

} // namespace tavlik::test

// Sync against a real sync service in this process (SQLite, loopback):
// the first sync of a new device that pulls and merges 10,000 items
// (target <= 1.5 s), and a push of 10,000 dirty items (10 batches).

#include "sync/sync_harness.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

using namespace tavlik;
using test::Account;
using test::Harness;

namespace {

constexpr int kItems = 10000;

// Links the vault file of `h` to the account (address and session) and
// starts a model over it, locked.
void linkAndStart(Harness &h, Account &account, const QString &clientId)
{
    // The model is released before the vault file is rewritten with the account address and device
    // id, and a new model starts only after the tokens are in the keychain.
    const TokenPair tokens = account.signIn(clientId);
    h.model.reset();
    LocalStore store(h.vaultPath());
    VaultDocument doc = *test::run(store.load());
    doc.accountEmail = account.email();
    doc.deviceId = clientId;
    test::run(store.save(doc));
    // The tokens are stored as JSON under keys "a" and "r" in the harness keychain, so the model
    // started next finds a session.
    Json entry = Json::object();
    entry["a"] = toStd(tokens.accessText());
    entry["r"] = toStd(tokens.refreshText());
    h.keychainEntries.insert(QString::fromLatin1(keychainKeys::apiTokens), fromStd(dumpJson(entry)));
    h.start();
    // The service address is set on the new model, after h.start.
    h.model->api().setBaseUrl(account.baseUrl());
}

// Handles events in waits of up to 50 ms until the model stops syncing; it does not return while a
// sync keeps running.
void waitForSync(AppModel &model)
{
    while (model.syncing())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

void fill(Harness &h)
{
    // All 10 000 new items go in one batch, so a single saveItems call stores them.
    AppModel::ItemBatch batch;
    for (int i = 0; i < kItems; ++i) {
        ItemData item = h.website(QStringLiteral("Site %1").arg(i), QStringLiteral("password %1").arg(i));
        item.fields.insert(QStringLiteral("url"), QStringLiteral("https://site%1.example.org/login").arg(i));
        item.fields.insert(QStringLiteral("username"), QStringLiteral("user%1@example.org").arg(i));
        batch.append({std::nullopt, std::move(item)});
    }
    test::run(h.model->saveItems(std::move(batch)));
}

void BM_SyncPush10k(benchmark::State &state)
{
    for (auto _ : state) {
        // Service, account, harness, unlock, the first sync and the fill are not timed; only the
        // push by syncNow is.
        state.PauseTiming();
        test::Service service;
        Account account(service, QStringLiteral("bench@example.org"));
        Harness a;
        a.startWithVault(test::kPassword);
        account.create(QStringLiteral("a"));
        linkAndStart(a, account, QStringLiteral("a"));
        test::run(a.model->unlock(test::kPassword));
        waitForSync(*a.model);
        fill(a);
        state.ResumeTiming();
        test::run(a.model->syncNow());
        state.PauseTiming();
        // The push counts as done only when the status is synced and no dirty entries remain.
        if (a.model->syncStatus() != SyncStatus::synced || !a.model->doc()->dirty.isEmpty())
            state.SkipWithError("push did not finish");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SyncPush10k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SyncPullAndMerge10k(benchmark::State &state)
{
    // Service, account and the filled first device are set up once and shared by every iteration.
    test::Service service;
    Account account(service, QStringLiteral("bench@example.org"));
    Harness a;
    a.startWithVault(test::kPassword);
    account.create(QStringLiteral("a"));
    linkAndStart(a, account, QStringLiteral("a"));
    test::run(a.model->unlock(test::kPassword));
    waitForSync(*a.model);
    // The new device starts from the vault file before any item.
    const QByteArray emptyVault = [&] {
        QFile file(a.vaultPath());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    fill(a);
    test::run(a.model->syncNow());
    // Each iteration signs in as a new device id: b0, b1, b2.
    int device = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Harness b;
        {
            // The new device's file starts as the copy taken before the fill, so it must pull all
            // 10 000 items.
            QFile file(b.vaultPath());
            file.open(QIODevice::WriteOnly);
            file.write(emptyVault);
        }
        linkAndStart(b, account, QStringLiteral("b%1").arg(device++));
        state.ResumeTiming();
        // The unlock (small key derivation) starts the first sync.
        test::run(b.model->unlock(test::kPassword));
        waitForSync(*b.model);
        state.PauseTiming();
        // The run fails unless every item arrived and the status is synced.
        if (b.model->items().size() != kItems || b.model->syncStatus() != SyncStatus::synced)
            state.SkipWithError("pull did not bring every item");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SyncPullAndMerge10k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

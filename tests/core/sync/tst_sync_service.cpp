// Two devices kept in step through a real sync service: every item type,
// conflicts, remote deletions, paging, and the faults a naive engine has
// (lock during a sync, trashed items, unreadable blobs, lost answers, a
// service restored from a backup, a dead session).

#include "support/stderr_capture.h"
#include "sync_harness.h"

#include <QDir>

using namespace tavlik;
using namespace std::chrono_literals;
using test::Device;
using test::TwoDevices;

namespace {

ItemData everyField(ItemType type, const QString &name)
{
    ItemData item;
    item.type = type;
    item.name = name;
    item.favorite = type == ItemType::website;
    for (const FieldSpec &spec : fieldSpecs(type))
        item.fields.insert(QString(spec.key), name + u':' + spec.key);
    return item;
}

// Forwards to the real transport; can lose the answer of the next call to a
// path (the service still handles it).
class LossyTransport : public HttpTransport {
public:
    QString loseAnswerTo; // a path such as "/v1/vault/items" with method POST
    QCoro::Task<HttpAnswer> send(HttpCall call) override
    {
        const bool lose = !loseAnswerTo.isEmpty() && call.method == "POST" && call.url.path() == loseAnswerTo;
        QCoro::Task<HttpAnswer> sending = real_.send(std::move(call));
        HttpAnswer answer = co_await sending;
        if (lose) {
            loseAnswerTo.clear();
            throw TransportError(QStringLiteral("answer lost"));
        }
        co_return answer;
    }

private:
    QtHttpTransport real_;
};

QStringList conflictNames(const QStringList &names)
{
    QStringList out;
    for (const QString &name : names)
        if (name.endsWith(kConflictSuffix))
            out << name;
    return out;
}

} // namespace

class TestSyncService : public QObject {
    Q_OBJECT
private slots:
    void everyItemTypeTravels()
    {
        TwoDevices d;
        QStringList ids;
        for (ItemType type : kAllItemTypes)
            ids << test::run(d.a.model().saveItem(std::nullopt, everyField(type, QString(ItemTypeWire::wire(type)))));
        d.a.sync();
        QCOMPARE(d.a.model().syncStatus(), SyncStatus::synced);
        QVERIFY(d.a.model().doc()->dirty.isEmpty());
        d.b.sync();
        QCOMPARE(d.b.model().syncStatus(), SyncStatus::synced);
        for (const QString &id : ids) {
            const ItemData *there = d.b.item(id);
            QVERIFY(there);
            QVERIFY(!there->structurallyDiffers(*d.a.item(id)));
            QCOMPARE(d.b.model().doc()->entries.find(id)->revision, d.a.model().doc()->entries.find(id)->revision);
        }
        // A clean sync pulls nothing, pushes nothing and still writes the file.
        QFile::remove(d.b.h.vaultPath());
        d.b.sync();
        QCOMPARE(d.b.model().syncStatus(), SyncStatus::synced);
        QVERIFY(QFile::exists(d.b.h.vaultPath()));
    }

    void bothEditTheSameItem()
    {
        TwoDevices d;
        const QString id = d.a.save(QStringLiteral("Forge"));
        d.a.sync();
        d.b.sync();
        d.a.save(QStringLiteral("Forge A"), QStringLiteral("pw"), id);
        d.a.sync();
        d.b.save(QStringLiteral("Forge B"), QStringLiteral("pw"), id);
        d.b.sync();
        // The remote version under the id, the local one as a copy, pushed.
        QCOMPARE(d.b.item(id)->name, QStringLiteral("Forge A"));
        QCOMPARE(d.b.names(), QStringList({QStringLiteral("Forge A"), QStringLiteral("Forge B (conflit)")}));
        QVERIFY(d.b.model().doc()->dirty.isEmpty());
        d.a.sync();
        QCOMPARE(d.a.names(), d.b.names());
        QCOMPARE(d.a.model().syncStatus(), SyncStatus::synced);
    }

    void remoteDeletionOfAnEditedItem()
    {
        TwoDevices d;
        const QString id = d.a.save(QStringLiteral("Forge"));
        d.a.sync();
        d.b.sync();
        test::run(d.a.model().deleteItem(id));
        d.a.sync();
        d.b.save(QStringLiteral("Forge edited"), QStringLiteral("pw"), id);
        d.b.sync();
        // In the trash with the local content, restorable at once.
        QCOMPARE(d.b.trashedNames(), QStringList{QStringLiteral("Forge edited")});
        QVERIFY(!d.b.model().doc()->dirty.contains(id));
        test::run(d.b.model().restoreItem(id));
        d.b.sync();
        d.a.sync();
        QCOMPARE(d.a.names(), QStringList{QStringLiteral("Forge edited")});
        QVERIFY(d.a.trashedNames().isEmpty());
    }

    void aRemoteDeletionLeavesUntilTheNextUnlock()
    {
        TwoDevices d;
        const QString id = d.a.save(QStringLiteral("Forge"));
        d.a.sync();
        d.b.sync();
        test::run(d.a.model().deleteItem(id));
        d.a.sync();
        d.b.sync();
        QVERIFY(!d.b.item(id));
        QVERIFY(d.b.model().doc()->entries.find(id)->deleted);
        d.b.model().lock();
        d.b.unlock();
        QCOMPARE(d.b.trashedNames(), QStringList{QStringLiteral("Forge")});
    }

    // Larger than a pull page and a push batch: one sync moves all of it.
    void manyChangesInOneSync()
    {
        TwoDevices d;
        AppModel::ItemBatch batch;
        for (int i = 0; i < 1200; ++i)
            batch.append({std::nullopt, d.a.h.website(QStringLiteral("Item %1").arg(i, 4, 10, QChar(u'0')))});
        test::run(d.a.model().saveItems(batch));
        const qint64 before = d.a.model().doc()->revision;
        d.a.sync();
        QVERIFY(d.a.model().doc()->dirty.isEmpty());
        QCOMPARE(d.a.model().doc()->revision, before + 2); // two batches of at most 1,000
        d.b.sync();
        QCOMPARE(d.b.model().items().size(), 1200);
        QCOMPARE(d.b.model().doc()->revision, d.a.model().doc()->revision);
        QCOMPARE(d.b.model().syncStatus(), SyncStatus::synced);
    }

    // A sync asked for while one runs is one more run, not dropped.
    void aSyncAskedMeanwhileFollows()
    {
        TwoDevices d;
        d.a.save(QStringLiteral("First"));
        bool firstDone = false;
        startDetached(
            [](AppModel &model, bool *done) -> QCoro::Task<> {
                co_await model.syncNow();
                *done = true;
            }(d.a.model(), &firstDone),
            QStringLiteral("test sync"));
        QVERIFY(d.a.model().syncing());
        const QString later = d.a.save(QStringLiteral("Second"));
        d.a.sync();
        QVERIFY(firstDone);
        QVERIFY(!d.a.model().syncing());
        QVERIFY(d.a.model().doc()->dirty.isEmpty());
        QVERIFY(d.a.model().doc()->entries.find(later)->revision > 0);
    }

    // A lock while the service answers: nothing of that sync is applied or
    // saved, and the unpushed edit survives to meet the remote one.
    void aLockDuringTheSyncAbandonsIt()
    {
        TwoDevices d;
        const QString id = d.a.save(QStringLiteral("Forge"));
        d.a.sync();
        d.b.sync();
        d.a.save(QStringLiteral("Forge A"), QStringLiteral("pw"), id);
        d.a.sync();
        d.b.save(QStringLiteral("Forge B"), QStringLiteral("pw"), id);
        const QString blobBefore = d.b.model().doc()->entries.find(id)->blob;
        const qint64 revisionBefore = d.b.model().doc()->revision;
        startDetached(d.b.model().syncNow(), QStringLiteral("test sync"));
        d.b.model().lock();
        QTRY_VERIFY(!d.b.model().syncing());
        QCOMPARE(d.b.model().doc()->entries.find(id)->blob, blobBefore);
        QVERIFY(d.b.model().doc()->dirty.contains(id));
        QCOMPARE(d.b.model().doc()->revision, revisionBefore);
        const VaultDocument onDisk = *test::run(LocalStore(d.b.h.vaultPath()).load());
        QCOMPARE(onDisk.entries.find(id)->blob, blobBefore);
        d.b.unlock();
        QCOMPARE(d.b.names(), QStringList({QStringLiteral("Forge A"), QStringLiteral("Forge B (conflit)")}));
    }

    void aTrashedItemMeetsARemoteEdit_data()
    {
        QTest::addColumn<bool>("remoteChangesContent");
        QTest::newRow("remote edit wins, live") << true;
        QTest::newRow("same content stays deleted") << false;
    }
    void aTrashedItemMeetsARemoteEdit()
    {
        QFETCH(bool, remoteChangesContent);
        TwoDevices d;
        const QString id = d.a.save(QStringLiteral("Forge"));
        d.a.sync();
        d.b.sync();
        test::run(d.b.model().deleteItem(id));
        d.a.save(remoteChangesContent ? QStringLiteral("Forge A") : QStringLiteral("Forge"), QStringLiteral("pw"), id);
        d.a.sync();
        d.b.sync();
        d.a.sync();
        for (Device *device : {&d.a, &d.b}) {
            QVERIFY(conflictNames(device->names()).isEmpty());
            if (remoteChangesContent) {
                QCOMPARE(device->names(), QStringList{QStringLiteral("Forge A")});
            } else {
                QVERIFY(device->names().isEmpty());
                QVERIFY(device->model().doc()->entries.find(id)->deleted);
            }
        }
    }

    void anUnreadableRemoteBlob_data()
    {
        QTest::addColumn<bool>("dirtyHere");
        QTest::addColumn<QString>("blob");
        QTest::newRow("readable local copy kept") << false << "not a sealed item";
        QTest::newRow("dirty local left alone and pushed") << true << "not a sealed item";
        QTest::newRow("an object, not an envelope") << false << "e30=";
        QTest::newRow("a list, dirty here") << true << "W10=";
    }
    void anUnreadableRemoteBlob()
    {
        QFETCH(bool, dirtyHere);
        QFETCH(QString, blob);
        TwoDevices d;
        const QString id = d.a.save(QStringLiteral("Forge"));
        d.a.sync();
        d.b.sync();
        if (dirtyHere)
            d.b.save(QStringLiteral("Forge B"), QStringLiteral("pw"), id);
        // A third client writes something nobody can open under the id.
        const auto other = d.account.client();
        other->setTokens(d.account.signIn(QStringLiteral("third")));
        QList<PushChange> garbage;
        garbage.append({id, blob});
        test::run(other->push(d.a.model().doc()->revision, garbage));

        test::StderrCapture log;
        d.b.sync();
        QVERIFY(log.text().contains("remote item " + id.toUtf8() + " unreadable"));
        QCOMPARE(d.b.names(), QStringList{dirtyHere ? QStringLiteral("Forge B") : QStringLiteral("Forge")});
        d.b.model().lock();
        d.b.unlock();
        QCOMPARE(d.b.names().size(), 1);
        if (dirtyHere) {
            // Its push replaced the unreadable blob for everyone.
            d.a.sync();
            QCOMPARE(d.a.names(), QStringList{QStringLiteral("Forge B")});
        }
    }

    // A local edit that met a remote deletion sits in the trash; when the
    // deleting device restores its own older version, the edit stays in the
    // trash as a copy instead of being replaced.
    void anEditThatMetADeletionOutlivesARestore()
    {
        TwoDevices d;
        const QString id = d.a.save(QStringLiteral("Forge"));
        d.a.sync();
        d.b.sync();
        test::run(d.b.model().deleteItem(id));
        d.a.save(QStringLiteral("Forge A"), QStringLiteral("pw"), id);
        d.b.sync();
        d.a.sync();
        QCOMPARE(d.a.trashedNames(), QStringList{QStringLiteral("Forge A")});
        test::run(d.b.model().restoreItem(id));
        d.b.sync();
        d.a.sync();
        QCOMPARE(d.a.names(), QStringList{QStringLiteral("Forge")});
        QCOMPARE(d.a.trashedNames(), QStringList{QStringLiteral("Forge A (conflit)")});
        QCOMPARE(d.b.names(), QStringList{QStringLiteral("Forge")});
    }

    // The service took a push but its answer was lost: when the pull brings
    // our own change back, an item edited meanwhile is not a conflict.
    void aLostPushAnswer()
    {
        TwoDevices d;
        auto lossy = std::make_unique<LossyTransport>();
        LossyTransport *transport = lossy.get();
        d.b.model().api().setTransport(std::move(lossy));
        const QString id = d.b.save(QStringLiteral("Forge"));
        d.b.sync();
        d.b.save(QStringLiteral("Forge 2"), QStringLiteral("pw"), id);
        transport->loseAnswerTo = QStringLiteral("/v1/vault/items");
        d.b.sync();
        QCOMPARE(d.b.model().syncStatus(), SyncStatus::pending);
        QCOMPARE(d.b.model().syncError(), std::optional(QStringLiteral("offline")));
        d.b.save(QStringLiteral("Forge 3"), QStringLiteral("pw"), id);
        d.b.sync();
        QCOMPARE(d.b.names(), QStringList{QStringLiteral("Forge 3")});
        QCOMPARE(d.b.model().syncStatus(), SyncStatus::synced);
        d.a.sync();
        QCOMPARE(d.a.names(), QStringList{QStringLiteral("Forge 3")});
    }

    // The service went back to a backup: what this device holds and the
    // service lost is pushed again, without conflict copies.
    void aServiceRestoredFromABackup()
    {
        TwoDevices d;
        const QString kept = d.a.save(QStringLiteral("Kept"));
        d.a.sync();
        d.b.sync();
        const QString dbPath = QDir(d.service.dir.path()).filePath(QStringLiteral("tavlik.sqlite"));
        d.service.server.reset(); // a backup taken while nothing runs
        const QString backup = dbPath + QStringLiteral(".backup");
        QVERIFY(QFile::copy(dbPath, backup));
        restart(d);
        const QString lost = d.a.save(QStringLiteral("Lost"));
        d.a.save(QStringLiteral("Kept, edited"), QStringLiteral("pw"), kept);
        d.a.sync();
        d.b.sync();
        QCOMPARE(d.b.names(), QStringList({QStringLiteral("Kept, edited"), QStringLiteral("Lost")}));

        d.service.server.reset();
        QFile::remove(dbPath);
        QFile::remove(dbPath + QStringLiteral("-wal"));
        QFile::remove(dbPath + QStringLiteral("-shm"));
        QVERIFY(QFile::copy(backup, dbPath));
        restart(d);
        // B is ahead of the service: it detects it and pushes what it has.
        d.b.sync();
        QCOMPARE(d.b.model().syncStatus(), SyncStatus::synced);
        QVERIFY(conflictNames(d.b.names()).isEmpty());
        // A fresh device gets everything back.
        Device c;
        c.copyVaultOf(d.a);
        c.h.model.reset();
        {
            LocalStore store(c.h.vaultPath());
            VaultDocument doc = *test::run(store.load());
            doc.entries = {};
            doc.dirty = {};
            doc.revision = 0;
            test::run(store.save(doc));
        }
        c.link(d.account);
        QCOMPARE(c.names(), QStringList({QStringLiteral("Kept, edited"), QStringLiteral("Lost")}));
        QVERIFY(c.model().doc()->entries.find(lost));
    }

    // A session revoked elsewhere: the stored pair is dropped and the sync
    // says "signed_out".
    void aRevokedSessionSignsOut()
    {
        TwoDevices d;
        const auto admin = d.account.client();
        admin->setTokens(d.account.signIn(d.a.clientId));
        const Json devices = test::run(admin->devices());
        QString victim;
        for (const Json &device : devices)
            if (fromStd(device["client_id"].get<std::string>()) == d.b.clientId)
                victim = fromStd(device["id"].get<std::string>());
        QVERIFY(!victim.isEmpty());
        test::run(admin->revokeDevice(victim));
        d.b.save(QStringLiteral("Forge"));
        d.b.sync();
        QCOMPARE(d.b.model().syncStatus(), SyncStatus::error);
        QCOMPARE(d.b.model().syncError(), std::optional(QStringLiteral("signed_out")));
        QVERIFY(!d.b.model().api().signedIn());
        QTRY_VERIFY(!d.b.h.keychainEntries.contains(QString::fromLatin1(keychainKeys::apiTokens)));
        // And it does not try again for ever: no session, no requests.
        d.b.sync();
        QCOMPARE(d.b.model().syncError(), std::optional(QStringLiteral("signed_out")));
    }

private:
    static void restart(TwoDevices &d)
    {
        server::ServerConfig config;
        config.dataDir = d.service.dir.path();
        config.port = 0;
        config.development = true;
        config.hashCost = server::HashCost{1, 64, 1};
        d.service.server = std::make_unique<server::SyncServer>(config);
        QString error;
        d.service.server->service().setCodeSink(
            [&d](const QString &email, const QString &code) { d.service.codes[email] = code; });
        QVERIFY2(d.service.server->listen(&error), qPrintable(error));
        d.a.model().api().setBaseUrl(d.account.baseUrl());
        d.b.model().api().setBaseUrl(d.account.baseUrl());
    }
};

QTEST_MAIN(TestSyncService)
#include "tst_sync_service.moc"

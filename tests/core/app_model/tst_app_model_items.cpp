// Saving, trashing, restoring and purging items; the two lists.

#include "app_model_harness.h"

#include <QDir>

using namespace tavlik;
using namespace std::chrono;
using namespace std::chrono_literals;
using test::Harness;

namespace {

// Collects the item names in the list's own order, so a test can check both membership and sort
// order against one QStringList; an empty list gives an empty QStringList.
QStringList names(const AppModel::ItemList &list)
{
    QStringList out;
    for (const auto &[id, item] : list)
        out << item.name;
    return out;
}

// Loads the vault file through a new LocalStore of its own, so the check sees only what reached
// disk and not the model's memory; the load result is dereferenced, so the file must already
// exist.
VaultDocument savedDocument(const Harness &h) { return *test::run(LocalStore(h.vaultPath()).load()); }

} // namespace

// Each slot builds its own Harness, so no test shares a file, preferences, keychain or clock with
// another; time moves only through h.time.advance.
class TestAppModelItems : public QObject {
    Q_OBJECT
private slots:
    void savingANewItem()
    {
        Harness h;
        h.startWithVault();
        AppModel &model = *h.model;
        QSignalSpy changed(&model, &AppModel::changed);
        // A null id makes the model choose one: 36 characters is the hyphenated text form of a
        // UUID, and QUuid::Random is version 4.
        const QString id = test::run(model.saveItem(std::nullopt, h.website(QStringLiteral("Forge"))));
        QCOMPARE(id.size(), 36);
        QCOMPARE(QUuid(id).version(), QUuid::Random);
        // Exactly one changed signal is expected for a single save.
        QCOMPARE(changed.count(), 1);

        const VaultEntry &entry = *model.doc()->entries.find(id);
        // A new entry starts at revision 0, is not deleted, and is listed in dirty until something
        // else clears it.
        QCOMPARE(entry.revision, 0);
        QVERIFY(!entry.deleted);
        // The fake clock has not moved since kStart, so every timestamp set by the save equals
        // kStart exactly.
        QCOMPARE(entry.updatedAt, test::kStart);
        QVERIFY(model.doc()->dirty.contains(id));
        const ItemData &item = *model.items().find(id);
        QCOMPARE(item.createdAt, std::optional(test::kStart));
        QCOMPARE(item.updatedAt, std::optional(test::kStart));

        // On disk, and readable after a restart.
        QVERIFY(savedDocument(h).entries.contains(id));
        // start() drops the model and builds a new one over the same file and keychain; the item
        // becomes readable again only after unlocking with the same password.
        AppModel &restarted = h.start();
        test::run(restarted.unlock(QStringLiteral("correct horse")));
        QCOMPARE(restarted.items().find(id)->name, QStringLiteral("Forge"));
    }

    void updatingKeepsCreationTimeAndRevision()
    {
        Harness h;
        h.startWithVault();
        AppModel &model = *h.model;
        const QString id = test::run(model.saveItem(std::nullopt, h.website(QStringLiteral("Forge"))));
        model.doc(); // revision is changed only by sync; pretend one happened
        // The const_cast writes revision 7 straight into the model's document to stand in for a
        // sync; the save below must leave that number as it is.
        const_cast<VaultDocument *>(model.doc())->entries.find(id)->revision = 7;
        const QString blobBefore = model.doc()->entries.find(id)->blob;

        // One hour later the edit, which carries no createdAt, must keep the stored creation time
        // kStart while updatedAt moves to kStart + 3600 s.
        h.time.advance(3600s);
        ItemData edited = h.website(QStringLiteral("Forge 2"));
        QVERIFY(!edited.createdAt);
        QCOMPARE(test::run(model.saveItem(id, edited)), id);
        const ItemData &item = *model.items().find(id);
        QCOMPARE(item.createdAt, std::optional(test::kStart));
        QCOMPARE(item.updatedAt, std::optional(test::kStart + 3600s));
        const VaultEntry &entry = *model.doc()->entries.find(id);
        QCOMPARE(entry.revision, 7);
        // The blob differs because the stored name changed from Forge to Forge 2.
        QVERIFY(entry.blob != blobBefore);
        QCOMPARE(entry.updatedAt, test::kStart + 3600s);
    }

    // meanwhile names what happens to the item between taking its version and saving the edit,
    // with the empty string meaning nothing; copied says whether the edit must land under the copy
    // id.
    void savingAnEditFromItsVersion_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("copied");
        QTest::newRow("nothing: saved in place") << "" << false;
        QTest::newRow("changed: a copy") << "changed" << true;
        QTest::newRow("trashed: a copy") << "trashed" << true;
        QTest::newRow("purged: a copy") << "purged" << true;
    }

    // An edit is saved over the item only while the item is still at the
    // version the edit started from; otherwise it goes under the copy id,
    // named with the conflict suffix, with the item's creation time.
    void savingAnEditFromItsVersion()
    {
        QFETCH(QString, meanwhile);
        QFETCH(bool, copied);
        Harness h;
        h.startWithVault();
        AppModel &model = *h.model;
        const QString id = test::run(model.saveItem(std::nullopt, h.website(QStringLiteral("Forge"))));
        // base is the version taken when an editor opens the item; saveEdit compares it with the
        // item's state at save time.
        const std::optional<AppModel::ItemVersion> base = model.itemVersion(id);
        QVERIFY(base && !base->trashed);
        // Each 60 s step separates base, the intervening change and the edit in time.
        h.time.advance(60s);
        if (meanwhile == u"changed")
            test::run(model.saveItem(id, h.website(QStringLiteral("Forge, elsewhere"))));
        else if (meanwhile == u"trashed")
            test::run(model.deleteItem(id));
        else if (meanwhile == u"purged")
            test::run(model.purgeItem(id));
        h.time.advance(60s);

        ItemData edit = h.website(QStringLiteral("Forge, here"));
        edit.createdAt = test::kStart; // the editor keeps the creation time it opened with
        // When the item no longer matches base, the edit goes under copy-id with a suffix added to
        // its name; otherwise it replaces the item under its own id.
        const AppModel::SavedEdit saved =
            test::run(model.saveEdit(id, std::move(edit), base, QStringLiteral("copy-id")));
        QCOMPARE(saved.copied, copied);
        QCOMPARE(saved.id, copied ? QStringLiteral("copy-id") : id);
        const ItemData &item = *model.items().find(saved.id);
        QCOMPARE(item.name, copied ? QStringLiteral("Forge, here (conflit)") : QStringLiteral("Forge, here"));
        QCOMPARE(item.createdAt, std::optional(test::kStart));
        // In every row the saved result, copy or not, is written to the file.
        QVERIFY(savedDocument(h).entries.contains(saved.id));
        // Saving a copy does not bring a trashed original back out of the trash.
        if (meanwhile == u"trashed")
            QVERIFY(model.itemVersion(id)->trashed);
    }

    void trashAndRestore()
    {
        Harness h;
        h.startWithVault();
        AppModel &model = *h.model;
        const QString id = test::run(model.saveItem(std::nullopt, h.website(QStringLiteral("Forge"))));
        h.time.advance(60s);
        // Trashing keeps the entry but sets deleted and stamps deletedAt with the clock, here
        // kStart + 60 s; the item leaves the visible list for the trash list, and the flag reaches
        // the file.
        test::run(model.deleteItem(id));
        QCOMPARE(names(model.visibleItems()), QStringList());
        QCOMPARE(names(model.trashedItems()), QStringList{"Forge"});
        const VaultEntry &trashed = *model.doc()->entries.find(id);
        QVERIFY(trashed.deleted);
        QCOMPARE(trashed.deletedAt, std::optional(test::kStart + 60s));
        QVERIFY(savedDocument(h).entries.find(id)->deleted);

        // Restoring clears deletedAt and puts the item back in the visible list.
        test::run(model.restoreItem(id));
        QCOMPARE(names(model.visibleItems()), QStringList{"Forge"});
        QVERIFY(model.trashedItems().isEmpty());
        QVERIFY(!model.doc()->entries.find(id)->deletedAt);

        // Saving a trashed item takes it out of the trash.
        test::run(model.deleteItem(id));
        // Saving the item's own data under its id also clears the deleted state.
        test::run(model.saveItem(id, *model.items().find(id)));
        QCOMPARE(names(model.visibleItems()), QStringList{"Forge"});
    }

    // Trash and restore ignore ids they do not know: no signal, and dirty stays empty.
    void unknownIdsForTrashAndRestoreChangeNothing()
    {
        Harness h;
        h.startWithVault();
        AppModel &model = *h.model;
        QSignalSpy changed(&model, &AppModel::changed);
        test::run(model.deleteItem(QStringLiteral("nope")));
        test::run(model.restoreItem(QStringLiteral("nope")));
        QCOMPARE(changed.count(), 0);
        QVERIFY(model.doc()->dirty.isEmpty());
    }

    // Purging removes the entry and the item outright, yet it records the id in dirty even when no
    // such id ever existed, and that record reaches the file.
    void purgeOfAnUnknownIdStillMarksItDirty()
    {
        Harness h;
        h.startWithVault();
        AppModel &model = *h.model;
        const QString id = test::run(model.saveItem(std::nullopt, h.website(QStringLiteral("Forge"))));
        test::run(model.purgeItem(id));
        QVERIFY(!model.doc()->entries.contains(id));
        QVERIFY(!model.items().contains(id));
        test::run(model.purgeItem(QStringLiteral("never-existed")));
        QVERIFY(model.doc()->dirty.contains(QStringLiteral("never-existed")));
        QVERIFY(savedDocument(h).dirty.contains(QStringLiteral("never-existed")));
    }

    // Old is trashed at kStart, young one day later, and undated has its deletedAt cleared, so it
    // ages from updatedAt = kStart. At unlock, old and undated are 30 days + 1 s old and are
    // purged; young is 29 days + 1 s old and is kept.
    void expiredTrashIsPurgedAtUnlock()
    {
        Harness h;
        h.startWithVault();
        AppModel &model = *h.model;
        const QString old = test::run(model.saveItem(std::nullopt, h.website(QStringLiteral("Old"))));
        const QString young = test::run(model.saveItem(std::nullopt, h.website(QStringLiteral("Young"))));
        const QString undated = test::run(model.saveItem(std::nullopt, h.website(QStringLiteral("Undated"))));
        test::run(model.deleteItem(old));
        test::run(model.deleteItem(undated));
        h.time.advance(days(1));
        test::run(model.deleteItem(young));
        // An entry trashed before deletedAt existed ages from updatedAt.
        VaultEntry &entry = *const_cast<VaultDocument *>(model.doc())->entries.find(undated);
        entry.deletedAt.reset();
        entry.updatedAt = test::kStart;
        // This save writes the whole document, so the file also holds the hand-edited undated
        // entry before the lock.
        test::run(model.saveItem(std::nullopt, h.website(QStringLiteral("Keep")))); // writes the file
        model.lock();

        h.time.advance(days(30) - days(1) + 1s); // old and undated: 30 days + 1 s; young: 29 days + 1 s
        QSignalSpy changed(&model, &AppModel::changed);
        test::run(model.unlock(QStringLiteral("correct horse")));
        QVERIFY(!model.doc()->entries.contains(old));
        QVERIFY(!model.doc()->entries.contains(undated));
        QVERIFY(model.doc()->entries.contains(young));
        // Ids purged at unlock are recorded in dirty, as purgeItem does.
        QVERIFY(model.doc()->dirty.contains(old));
        QCOMPARE(names(model.trashedItems()), QStringList{"Young"});
        QVERIFY(!savedDocument(h).entries.contains(old));
        // The purge during unlock adds no notification of its own.
        QCOMPARE(changed.count(), 1); // the unlock's own notification only
    }

    // A reader beside the running app never writes: no purge, no save.
    void readOnlyModelNeverWritesTheFile()
    {
        Harness h;
        h.startWithVault();
        const QString old = test::run(h.model->saveItem(std::nullopt, h.website(QStringLiteral("Old"))));
        test::run(h.model->deleteItem(old));
        h.model->lock();
        // The raw bytes are captured now so the final comparison covers every byte, not just the
        // parsed entries.
        QFile file(h.vaultPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();

        h.start();
        AppModel &reader = *h.model;
        // Read-only is set before unlock, so the expiry purge that unlock would otherwise run is
        // covered too.
        reader.setReadOnly(true);
        h.time.advance(days(31));
        test::run(reader.unlock(QStringLiteral("correct horse")));
        QCOMPARE(names(reader.trashedItems()), QStringList{"Old"}); // expired, kept for a writer
        const auto refused = test::thrown<StateError>(
            [&] { test::run(reader.saveItem(std::nullopt, h.website(QStringLiteral("New")))); });
        QVERIFY(refused);
        QCOMPARE(refused->code(), StateCode::readOnly);
        QVERIFY(test::thrown<StateError>(
            [&] { test::run(reader.changeMasterPassword(QStringLiteral("correct horse"), QStringLiteral("other"))); }));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }

    // Refused before anything changes: no edit is shown that was never written.
    void readOnlyModelRefusesBeforeChanging_data()
    {
        // Each row is one item-changing call that a read-only model must refuse.
        QTest::addColumn<QString>("operation");
        for (const char *operation : {"save", "save batch", "delete", "restore", "purge"})
            QTest::newRow(operation) << operation;
    }
    void readOnlyModelRefusesBeforeChanging()
    {
        QFETCH(QString, operation);
        Harness h;
        h.startWithVault();
        const QString id = test::run(h.model->saveItem(std::nullopt, h.website(QStringLiteral("Old"))));
        // Restore needs a trashed item to act on, so only that row trashes it first.
        if (operation == u"restore")
            test::run(h.model->deleteItem(id));
        h.model->lock();
        h.start();
        AppModel &reader = *h.model;
        reader.setReadOnly(true);
        test::run(reader.unlock(QStringLiteral("correct horse")));
        // The document and both name lists are captured after unlock, so the comparison catches
        // any change the refused call made before throwing.
        const VaultDocument before = *reader.doc();
        const QStringList namesBefore = names(reader.visibleItems()) + names(reader.trashedItems());
        QSignalSpy changed(&reader, &AppModel::changed);

        const auto refused = test::thrown<StateError>([&] {
            if (operation == u"save")
                test::run(reader.saveItem(id, h.website(QStringLiteral("Edited"))));
            else if (operation == u"save batch")
                test::run(reader.saveItems({{std::nullopt, h.website(QStringLiteral("New"))}}));
            else if (operation == u"delete")
                test::run(reader.deleteItem(id));
            else if (operation == u"restore")
                test::run(reader.restoreItem(id));
            else
                test::run(reader.purgeItem(id));
        });
        QVERIFY(refused);
        QCOMPARE(refused->code(), StateCode::readOnly);
        QVERIFY(*reader.doc() == before);
        QCOMPARE(names(reader.visibleItems()) + names(reader.trashedItems()), namesBefore);
        QCOMPARE(changed.count(), 0);
    }

    void batchSaveWritesAllOrNone()
    {
        Harness h;
        h.startWithVault();
        AppModel &model = *h.model;
        QSignalSpy changed(&model, &AppModel::changed);
        AppModel::ItemBatch batch;
        for (const char *name : {"One", "Two", "Three"})
            batch.append({std::nullopt, h.website(QString::fromLatin1(name))});
        // An entry that comes with an id keeps it; returned ids follow batch order, so the fixed
        // one is last.
        batch.append({QStringLiteral("fixed"), h.website(QStringLiteral("Four"))});
        const QStringList ids = test::run(model.saveItems(batch));
        QCOMPARE(ids.size(), 4);
        QCOMPARE(ids.last(), QStringLiteral("fixed"));
        QCOMPARE(changed.count(), 1); // one notification for the whole batch
        const VaultDocument saved = savedDocument(h);
        for (const QString &id : ids) {
            QVERIFY(saved.entries.contains(id));
            QVERIFY(saved.dirty.contains(id));
        }

        // A failed write: the file holds none of the next batch.
        const QString temporary = h.vaultPath() + QStringLiteral(".tmp");
        QVERIFY(QDir().mkdir(temporary));
        QVERIFY(test::thrown<IoError>([&] {
            test::run(model.saveItems({{QStringLiteral("x"), h.website(QStringLiteral("X"))},
                                       {QStringLiteral("y"), h.website(QStringLiteral("Y"))}}));
        }));
        QDir().rmdir(temporary);
        const VaultDocument after = savedDocument(h);
        QVERIFY(!after.entries.contains(QStringLiteral("x")));
        QVERIFY(!after.entries.contains(QStringLiteral("y")));
        // The unchanged entry count confirms that nothing from the failed batch reached the file.
        QCOMPARE(after.entries.size(), saved.entries.size());
    }

    // Names are compared lower-cased: _ (0x5F) sorts before a (0x61), beta and Beta tie and stay
    // in the order saved, and ä (U+00E4) sorts after z.
    void listsAreSortedByLowerCaseName()
    {
        Harness h;
        h.startWithVault();
        AppModel &model = *h.model;
        for (const char *name : {"beta", "Beta", "alpha", "Zed", "ärger", "_under"})
            test::run(model.saveItem(std::nullopt, h.website(QString::fromUtf8(name))));
        QCOMPARE(names(model.visibleItems()),
                 (QStringList{"_under", "alpha", "beta", "Beta", "Zed", QString::fromUtf8("ärger")}));
    }

    void listsAreEmptyWithoutVault()
    {
        Harness h;
        // start() over an empty temporary directory leaves the model with no vault; both lists are
        // then empty instead of throwing.
        AppModel &model = h.start();
        QVERIFY(model.visibleItems().isEmpty());
        QVERIFY(model.trashedItems().isEmpty());
    }

    void savingNeedsAnUnlockedVault()
    {
        Harness h;
        h.startWithVault();
        h.model->lock();
        // A locked vault and a missing vault both refuse item changes with StateError.
        QVERIFY(test::thrown<StateError>([&] { test::run(h.model->saveItem(std::nullopt, ItemData{})); }));
        Harness none;
        QVERIFY(test::thrown<StateError>([&] { test::run(none.start().deleteItem(QStringLiteral("x"))); }));
    }

    void failedFileSaveKeepsTheChangeForTheNextSave()
    {
        Harness h;
        h.startWithVault();
        AppModel &model = *h.model;
        // On Linux, writes to /dev/full fail for lack of space, so a .tmp symlink to it makes the
        // file save fail.
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), h.vaultPath() + QStringLiteral(".tmp")));
        QSignalSpy changed(&model, &AppModel::changed);
        QVERIFY(test::thrown<IoError>(
            [&] { test::run(model.saveItem(QStringLiteral("x"), h.website(QStringLiteral("X")))); }));
        // After the failed write there is no signal and x is not on disk, but x stays in the
        // model's items.
        QCOMPARE(changed.count(), 0);
        QVERIFY(model.items().contains(QStringLiteral("x")));
        QVERIFY(!savedDocument(h).entries.contains(QStringLiteral("x")));
        QFile::remove(h.vaultPath() + QStringLiteral(".tmp"));
        // Once the link is gone, the next successful save writes x along with y, so the earlier
        // change is not lost.
        test::run(model.saveItem(QStringLiteral("y"), h.website(QStringLiteral("Y"))));
        QVERIFY(savedDocument(h).entries.contains(QStringLiteral("x")));
    }
};

QTEST_GUILESS_MAIN(TestAppModelItems)
#include "tst_app_model_items.moc"

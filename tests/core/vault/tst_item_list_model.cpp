// The vault list's rows: the filter rules, favourites and headings, the
// empty states, row-level updates (no reset for one save) and the wipe on
// lock, with Qt's model tester watching every change.
#include "../app_model/app_model_harness.h"
#include "core/vault/item_list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace tavlik;
using test::Harness;

namespace {

// Builds an unsaved item; keys are read as Latin-1 and values as UTF-8.
ItemData item(ItemType type, const QString &name, std::initializer_list<std::pair<const char *, const char *>> fields,
              bool favorite = false)
{
    ItemData data;
    data.type = type;
    data.name = name;
    data.favorite = favorite;
    for (const auto &[key, value] : fields)
        data.fields.insert(QString::fromLatin1(key), QString::fromUtf8(value));
    return data;
}

// A small vault: names chosen so that the order by name is visible.
struct Fixture {
    // The harness whose model holds the vault; startWithVault runs before any item is saved.
    Harness h;
    // Maps each item name to the id saveItem returned. The fixture's names are all different, so
    // the reverse lookup in names is unambiguous.
    QHash<QString, QString> ids; // by name
    Fixture()
    {
        h.startWithVault();
        const ItemData items[] = {
            item(ItemType::website, QStringLiteral("bank"), {{"url", "https://Bank.example"}, {"password", "hunter2"}}),
            item(ItemType::sshServer, QStringLiteral("Alpha"), {{"host", "alpha.example"}, {"username", "root"}}, true),
            item(ItemType::emailAccount, QStringLiteral("mail"), {{"email", "me@example.org"}}),
            item(ItemType::apiToken, QStringLiteral("Zeta"), {{"service", "GitHub"}, {"token", "secret-bank"}}, true),
            item(ItemType::secureNote, QStringLiteral("note"), {{"body", "bank vault code"}}),
        };
        for (const ItemData &data : items)
            ids.insert(data.name, test::run(h.model->saveItem(std::nullopt, data)));
    }
    // Translates the list's visible ids back to names in row order; QHash::key searches the values
    // one by one.
    QStringList names(const ItemListModel &list) const
    {
        QStringList out;
        for (const QString &id : list.itemIds())
            out.append(ids.key(id));
        return out;
    }
};

} // namespace

class TestItemListModel : public QObject {
    Q_OBJECT
private slots:
    void filtering_data()
    {
        QTest::addColumn<QString>("query");
        // -1 leaves the category unset; any other value is cast back to ItemType.
        QTest::addColumn<int>("category"); // -1: none
        QTest::addColumn<QStringList>("expected");
        const auto list = [](std::initializer_list<const char *> names) {
            QStringList out;
            for (const char *name : names)
                out.append(QString::fromLatin1(name));
            return out;
        };
        QTest::newRow("blank query: everything, favourites first")
            << QStringLiteral("   ") << -1 << list({"Alpha", "Zeta", "bank", "mail", "note"});
        // After trimming and ignoring case, this matches only bank's url; the note and the token
        // also contain "bank", but not this text.
        QTest::newRow("upper-case query finds a url") << QStringLiteral(" BANK.EX ") << -1 << list({"bank"});
        QTest::newRow("name, case-insensitive") << QStringLiteral("ZET") << -1 << list({"Zeta"});
        QTest::newRow("host and username") << QStringLiteral("root") << -1 << list({"Alpha"});
        QTest::newRow("service") << QStringLiteral("github") << -1 << list({"Zeta"});
        // The website password, the note body and the token are all secret fields, so none of
        // their text is searched.
        QTest::newRow("secrets and notes never searched") << QStringLiteral("hunter2") << -1 << QStringList();
        QTest::newRow("a token's text is not searched") << QStringLiteral("secret-bank") << -1 << QStringList();
        QTest::newRow("category alone") << QString() << int(ItemType::emailAccount) << list({"mail"});
        // Category and query both apply, and only items passing both remain.
        QTest::newRow("category and query") << QStringLiteral("bank") << int(ItemType::website) << list({"bank"});
    }

    void filtering()
    {
        QFETCH(QString, query);
        QFETCH(int, category);
        QFETCH(QStringList, expected);
        Fixture f;
        ItemListModel list(*f.h.model);
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        list.setQuery(query);
        if (category >= 0)
            list.setCategory(ItemType(category));
        QCOMPARE(f.names(list), expected);
        // With items in the vault, an empty result always reports noMatch rather than vaultEmpty.
        QCOMPARE(list.emptyState(),
                 expected.isEmpty() ? ItemListModel::EmptyState::noMatch : ItemListModel::EmptyState::none);
    }

    // Favourites under their heading, the rest under "All items"; no
    // heading at all without favourites; in the trash nothing is a favourite.
    void headings()
    {
        Fixture f;
        ItemListModel list(*f.h.model);
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const auto kinds = [&list] {
            QStringList out;
            for (int row = 0; row < list.rowCount(); ++row) {
                const QModelIndex at = list.index(row);
                // Heading rows print as "#" plus their HeadingRole number: 0 for the favourites
                // and 1 for the rest. Item rows print their name.
                out.append(at.data(ItemListModel::KindRole).toInt() == int(ItemListModel::RowKind::heading)
                               ? QStringLiteral("#%1").arg(at.data(ItemListModel::HeadingRole).toInt())
                               : at.data(ItemListModel::NameRole).toString());
            }
            return out;
        };
        QCOMPARE(kinds(), (QStringList{QStringLiteral("#0"), QStringLiteral("Alpha"), QStringLiteral("Zeta"),
                                       QStringLiteral("#1"), QStringLiteral("bank"), QStringLiteral("mail"),
                                       QStringLiteral("note")}));
        list.setQuery(QStringLiteral("mail"));
        QCOMPARE(kinds(), QStringList{QStringLiteral("mail")}); // no favourite, no heading
        list.setQuery(QStringLiteral("alpha"));
        QCOMPARE(kinds(), (QStringList{QStringLiteral("#0"), QStringLiteral("Alpha")})); // no empty second heading

        // The query is cleared first so the trash view shows every deleted item; there, the former
        // favourite Zeta gets no heading and comes after bank.
        list.setQuery({});
        test::run(f.h.model->deleteItem(f.ids.value(QStringLiteral("Zeta"))));
        test::run(f.h.model->deleteItem(f.ids.value(QStringLiteral("bank"))));
        list.setTrashView(true);
        QCOMPARE(kinds(), (QStringList{QStringLiteral("bank"), QStringLiteral("Zeta")}));
    }

    // The category and the trash view exclude each other.
    void categoryAndTrashExclude()
    {
        Fixture f;
        ItemListModel list(*f.h.model);
        list.setCategory(ItemType::website);
        list.setTrashView(true);
        // Turning the trash view on clears the category, and the trash starts empty.
        QVERIFY(!list.category());
        QCOMPARE(list.emptyState(), ItemListModel::EmptyState::trashEmpty);
        // Choosing a category again turns the trash view off, and filtering works as usual.
        list.setCategory(ItemType::website);
        QVERIFY(!list.trashView());
        QCOMPARE(f.names(list), QStringList{QStringLiteral("bank")});
    }

    void emptyVault()
    {
        Harness h;
        h.startWithVault();
        ItemListModel list(*h.model);
        QCOMPARE(list.rowCount(), 0);
        QCOMPARE(list.emptyState(), ItemListModel::EmptyState::vaultEmpty);
        list.setQuery(QStringLiteral("x"));
        // An empty vault stays vaultEmpty under any query; that state wins over noMatch.
        QCOMPARE(list.emptyState(), ItemListModel::EmptyState::vaultEmpty);
    }

    // One save changes one row: an insert, a move for a rename, a data
    // change for an edit; never a reset of the list.
    void oneSaveChangesOneRow()
    {
        Fixture f;
        ItemListModel list(*f.h.model);
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The spies record every structural signal from here on, so the saves below can be counted
        // one by one.
        QSignalSpy resets(&list, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moved(&list, &QAbstractItemModel::rowsMoved);
        QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);

        const QString id =
            test::run(f.h.model->saveItem(std::nullopt, item(ItemType::website, QStringLiteral("copper"), {})));
        QCOMPARE(inserted.size(), 1);
        // Argument 1 of rowsInserted is the first inserted row, which must be where rowOf now
        // places the new item.
        QCOMPARE(inserted.at(0).at(1).toInt(), list.rowOf(id));
        QCOMPARE(f.names(list).size(), 6);

        ItemData renamed = f.h.model->items().value(id);
        renamed.name = QStringLiteral("aardvark");
        test::run(f.h.model->saveItem(id, renamed));
        // The rename must move the existing row rather than remove and reinsert it. "aardvark"
        // sorts before "bank", so it becomes the first non-favourite row, 4.
        QCOMPARE(moved.size(), 1);
        QCOMPARE(list.rowOf(id),
                 4); // first of the rest: the favourites heading, two favourites, the "All items" heading

        ItemData edited = f.h.model->items().value(id);
        edited.fields.insert(QStringLiteral("url"), QStringLiteral("https://aardvark.example"));
        // Earlier entries are dropped so only the edit's dataChanged is counted.
        changed.clear();
        test::run(f.h.model->saveItem(id, edited));
        QCOMPARE(changed.size(), 1);
        // The subtitle is recomputed from the new url, with its https scheme removed.
        QCOMPARE(list.index(list.rowOf(id)).data(ItemListModel::SubtitleRole).toString(),
                 QStringLiteral("aardvark.example"));
        list.setQuery(QStringLiteral("aardvark.ex")); // the new url is searched
        QCOMPARE(list.itemIds(), QStringList{id});
        list.setQuery({});

        removed.clear();
        test::run(f.h.model->deleteItem(id));
        QCOMPARE(removed.size(), 1);
        // Nothing between the first insert and this delete reset the model.
        QCOMPARE(resets.size(), 0);
    }

    // Locking drops every row; unlocking reads the items again.
    void lockDropsEverything()
    {
        Fixture f;
        ItemListModel list(*f.h.model);
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(list.rowCount() > 0);
        // Locking empties the visible rows and the item count together.
        f.h.model->lock();
        QCOMPARE(list.rowCount(), 0);
        QCOMPARE(list.itemCount(), 0);
        // After unlocking, the same list model refills with all five items on its own.
        test::run(f.h.model->unlock(QStringLiteral("correct horse")));
        QCOMPARE(f.names(list).size(), 5);
    }
};

QTEST_MAIN(TestItemListModel)
#include "tst_item_list_model.moc"

// The vault tab as a person uses it: the list with its headings, search,
// the rail and the chips with their counts, empty states, the two layouts
// and the keyboard.
#include "main/app_harness.h"

#include "core/vault/item_list_model.h"
#include "ui/screens/home_shell.h"
#include "ui/screens/item_row_delegate.h"
#include "ui/screens/vault_screen.h"
#include "ui/widgets/button.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>

using namespace tavlik;
using test::AppHarness;
using test::kMaster;

namespace {

QString addItem(AppModel &model, ItemType type, const QString &name,
                std::initializer_list<std::pair<const char *, const char *>> fields, bool favorite = false) {
    ItemData item;
    item.type = type;
    item.name = name;
    item.favorite = favorite;
    for (const auto &[key, value] : fields) item.fields.insert(QString::fromLatin1(key), QString::fromUtf8(value));
    return test::run(model.saveItem(std::nullopt, item));
}

// An unlocked vault with a few items, the vault tab shown.
VaultScreen *openVault(AppHarness &h, QSize size) {
    h.start(size);
    AppModel &model = h.app->model();
    test::run(model.createVault(kMaster));
    model.setKitUnconfirmed(false);
    h.app->pages().popToRoot();
    addItem(model, ItemType::website, QStringLiteral("Bank"), {{"url", "https://bank.example"}, {"password", "pw"}}, true);
    addItem(model, ItemType::sshServer, QStringLiteral("build"), {{"host", "build.example"}, {"port", "22"}});
    addItem(model, ItemType::emailAccount, QStringLiteral("Mail"), {{"email", "me@example.org"}});
    const QString trashed = addItem(model, ItemType::website, QStringLiteral("Old"), {{"url", "https://old.example"}});
    test::run(model.deleteItem(trashed));
    auto *vault = qobject_cast<VaultScreen *>(h.root<HomeShell>()->tab(0));
    QTest::qWait(0);
    return vault;
}

QStringList titles(const VaultScreen &vault) {
    QStringList out;
    const ItemListModel &list = *vault.listModel();
    for (int row = 0; row < list.rowCount(); ++row) {
        const QModelIndex index = list.index(row);
        out.append(index.data(ItemListModel::KindRole).toInt() == int(ItemListModel::RowKind::heading)
                       ? QStringLiteral("#")
                       : index.data(ItemListModel::NameRole).toString());
    }
    return out;
}

} // namespace

class TestVaultScreen : public QObject {
    Q_OBJECT
private slots:
    void listSearchAndCounts() {
        AppHarness h;
        VaultScreen *vault = openVault(h, QSize(1280, 820));
        QVERIFY(vault);
        QCOMPARE(titles(*vault), (QStringList{QStringLiteral("#"), QStringLiteral("Bank"), QStringLiteral("#"),
                                              QStringLiteral("build"), QStringLiteral("Mail")}));
        QTest::keyClicks(vault->searchField(), QStringLiteral("  EXAMPLE.ORG"));
        QCOMPARE(titles(*vault), QStringList{QStringLiteral("Mail")});
        // Counts ignore the search: all 3 live, 2 websites incl. none trashed… the trash has 1.
        const auto &rows = vault->railRows();
        QCOMPARE(rows.first()->count(), 3);
        QCOMPARE(rows.last()->count(), 1);
        QCOMPARE(rows[1 + int(ItemType::website)]->count(), 1);
        vault->searchField()->setText(QStringLiteral("nothing like it"));
        QCOMPARE(vault->emptyText(), QStringLiteral("No item matches."));
    }

    // The rail's rows and the chips choose the same filters; the trash and
    // a category exclude each other.
    void railAndChips() {
        AppHarness h;
        VaultScreen *vault = openVault(h, QSize(1280, 820));
        QVERIFY(vault->railPanel()->isVisible());
        QVERIFY(!vault->chipRow()->isVisible());
        vault->railRows()[1 + int(ItemType::sshServer)]->click();
        QCOMPARE(titles(*vault), QStringList{QStringLiteral("build")});
        QVERIFY(vault->railRows()[1 + int(ItemType::sshServer)]->isChecked());
        vault->railRows().last()->click();
        QCOMPARE(titles(*vault), QStringList{QStringLiteral("Old")});
        QVERIFY(!vault->filter().type);
        for (FilterRow *row : vault->railRows()) QCOMPARE(row->isChecked(), row == vault->railRows().last());
        QVERIFY(vault->trashNoteShown());

        AppHarness narrow;
        VaultScreen *small = openVault(narrow, QSize(420, 820));
        QVERIFY(!small->railPanel()->isVisible());
        QVERIFY(small->chipRow()->isVisible());
        small->chips().last()->click(); // the trash chip toggles
        QVERIFY(small->filter().trash);
        small->chips().last()->click();
        QVERIFY(!small->filter().trash);
        QVERIFY(small->chips().first()->isChecked());
        // Chips keep their whole label; the row scrolls instead.
        for (Button *chip : small->chips()) {
            QTRY_COMPARE(chip->shownLabel(), chip->text());
        }
    }

    void emptyStates() {
        AppHarness h;
        h.start();
        test::run(h.app->model().createVault(kMaster));
        h.app->pages().popToRoot();
        auto *vault = qobject_cast<VaultScreen *>(h.root<HomeShell>()->tab(0));
        QCOMPARE(vault->emptyText(), QStringLiteral("Add your first item with the button below."));
        vault->choose({std::nullopt, true});
        QCOMPARE(vault->emptyText(), QStringLiteral("The trash is empty."));
    }

    // Ctrl+F goes to the search, Down into the list.
    void keyboard() {
        AppHarness h;
        VaultScreen *vault = openVault(h, QSize(1280, 820));
        h.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&h.window));
        vault->listView()->setFocus();
        QTest::keySequence(QApplication::focusWidget(), QKeySequence::Find);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(vault->searchField()));
        QTest::keyClick(vault->searchField(), Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(vault->listView()));
        QCOMPARE(vault->selectedId(), vault->listModel()->idAt(1)); // the first item, under its heading
        QTest::keyClick(vault->listView(), Qt::Key_Down);
        QCOMPARE(vault->selectedId(), vault->listModel()->idAt(3)); // past the second heading
    }

    void lockEmptiesTheList() {
        AppHarness h;
        VaultScreen *vault = openVault(h, QSize(1280, 820));
        QVERIFY(vault->listModel()->rowCount() > 0);
        h.app->model().lock();
        QCOMPARE(vault->listModel()->rowCount(), 0);
    }
};

QTEST_MAIN(TestVaultScreen)
#include "tst_vault_screen.moc"

// The vault tab as a person uses it: the list with its headings, search,
// the rail and the chips with their counts, empty states, the two layouts
// and the keyboard.
#include "main/app_harness.h"

#include "core/vault/item_list_model.h"
#include "ui/screens/home_shell.h"
#include "ui/screens/item_row_delegate.h"
#include "ui/screens/row_swipe.h"
#include "ui/screens/vault_screen.h"
#include "ui/widgets/button.h"
#include "ui/widgets/message_bar.h"
#include "ui/widgets/name_confirm_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>

using namespace tavlik;
using test::AppHarness;
using test::kMaster;

namespace {

// Keys are read as Latin-1 and values as UTF-8, and an empty value is still stored under its key.
// Passing std::nullopt saves the item as new, and the function returns the new id given by
// saveItem.
QString addItem(AppModel &model, ItemType type, const QString &name,
                std::initializer_list<std::pair<const char *, const char *>> fields, bool favorite = false)
{
    ItemData item;
    item.type = type;
    item.name = name;
    item.favorite = favorite;
    for (const auto &[key, value] : fields)
        item.fields.insert(QString::fromLatin1(key), QString::fromUtf8(value));
    return test::run(model.saveItem(std::nullopt, item));
}

// An unlocked vault with a few items, the vault tab shown.
VaultScreen *openVault(AppHarness &h, QSize size)
{
    // After the vault is created, setKitUnconfirmed(false) and popToRoot leave the home shell on
    // top, so tab 0 is the vault list.
    h.start(size);
    AppModel &model = h.app->model();
    test::run(model.createVault(kMaster));
    model.setKitUnconfirmed(false);
    h.app->pages().popToRoot();
    // The fixture holds Bank (a favorite website), build (an SSH server) and Mail (an email
    // account) as live items. Old, a website, goes to the trash. That makes three live items, one
    // live website and one trashed item.
    addItem(model, ItemType::website, QStringLiteral("Bank"), {{"url", "https://bank.example"}, {"password", "pw"}},
            true);
    addItem(model, ItemType::sshServer, QStringLiteral("build"), {{"host", "build.example"}, {"port", "22"}});
    addItem(model, ItemType::emailAccount, QStringLiteral("Mail"), {{"email", "me@example.org"}});
    const QString trashed = addItem(model, ItemType::website, QStringLiteral("Old"), {{"url", "https://old.example"}});
    test::run(model.deleteItem(trashed));
    auto *vault = qobject_cast<VaultScreen *>(h.root<HomeShell>()->tab(0));
    // Processes pending events so the list reflects the saves before the screen is handed back.
    QTest::qWait(0);
    return vault;
}

// Flattens the list model into one string list, with each heading row written as "#". Tests can
// then compare order and grouping together.
QStringList titles(const VaultScreen &vault)
{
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
    void listSearchAndCounts()
    {
        AppHarness h;
        VaultScreen *vault = openVault(h, QSize(1280, 820));
        QVERIFY(vault);
        // Bank, the only favorite, is alone under the first heading. build and Mail follow under a
        // second heading, and the trashed Old is not listed.
        QCOMPARE(titles(*vault), (QStringList{QStringLiteral("#"), QStringLiteral("Bank"), QStringLiteral("#"),
                                              QStringLiteral("build"), QStringLiteral("Mail")}));
        QTest::keyClicks(vault->searchField(), QStringLiteral("  EXAMPLE.ORG"));
        QCOMPARE(titles(*vault), QStringList{QStringLiteral("Mail")});
        // Counts ignore the search: all 3 live, 2 websites incl. none trashed… the trash has 1.
        const auto &rows = vault->railRows();
        // The first rail row counts all live items and the last counts the trash. Category rows
        // sit in between at 1 + int(type). Websites count 1 because Old is in the trash.
        QCOMPARE(rows.first()->count(), 3);
        QCOMPARE(rows.last()->count(), 1);
        QCOMPARE(rows[1 + int(ItemType::website)]->count(), 1);
        vault->searchField()->setText(QStringLiteral("nothing like it"));
        QCOMPARE(vault->emptyText(), QStringLiteral("No item matches."));
    }

    // The rail's rows and the chips choose the same filters; the trash and
    // a category exclude each other.
    void railAndChips()
    {
        AppHarness h;
        VaultScreen *vault = openVault(h, QSize(1280, 820));
        QVERIFY(vault->railPanel()->isVisible());
        QVERIFY(!vault->chipRow()->isVisible());
        // Category rows are reached at offset 1 + int(type), past the leading "all" row.
        vault->railRows()[1 + int(ItemType::sshServer)]->click();
        QCOMPARE(titles(*vault), QStringList{QStringLiteral("build")});
        QVERIFY(vault->railRows()[1 + int(ItemType::sshServer)]->isChecked());
        // Choosing the trash clears the type filter: only Old is listed and only the trash row
        // stays checked.
        vault->railRows().last()->click();
        QCOMPARE(titles(*vault), QStringList{QStringLiteral("Old")});
        QVERIFY(!vault->filter().type);
        for (FilterRow *row : vault->railRows())
            QCOMPARE(row->isChecked(), row == vault->railRows().last());
        QVERIFY(vault->trashNoteShown());

        // A second harness at 420 wide gets the narrow layout, where chips replace the rail.
        AppHarness narrow;
        VaultScreen *small = openVault(narrow, QSize(420, 820));
        QVERIFY(!small->railPanel()->isVisible());
        QVERIFY(small->chipRow()->isVisible());
        // A second click on the trash chip clears the trash filter, and the first chip becomes the
        // checked one again.
        small->chips().last()->click(); // the trash chip toggles
        QVERIFY(small->filter().trash);
        small->chips().last()->click();
        QVERIFY(!small->filter().trash);
        QVERIFY(small->chips().first()->isChecked());
        // Chips keep their whole label; the row scrolls instead.
        for (Button *chip : small->chips()) {
            // Polled because the shown label can differ from the full text until layout settles.
            QTRY_COMPARE(chip->shownLabel(), chip->text());
        }
    }

    void emptyStates()
    {
        AppHarness h;
        h.start();
        test::run(h.app->model().createVault(kMaster));
        h.app->pages().popToRoot();
        auto *vault = qobject_cast<VaultScreen *>(h.root<HomeShell>()->tab(0));
        // An empty vault gets its own text, different from the "No item matches." of a failed
        // search.
        QCOMPARE(vault->emptyText(), QStringLiteral("Add your first item with the button below."));
        // No type and trash on, the same filter the trash row or chip selects.
        vault->choose({std::nullopt, true});
        QCOMPARE(vault->emptyText(), QStringLiteral("The trash is empty."));
    }

    // Ctrl+F goes to the search, Down into the list.
    void keyboard()
    {
        AppHarness h;
        VaultScreen *vault = openVault(h, QSize(1280, 820));
        h.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&h.window));
        vault->listView()->setFocus();
        // QKeySequence::Find, Ctrl+F on common platforms, sent to the focused list moves focus to
        // the search field.
        QTest::keySequence(QApplication::focusWidget(), QKeySequence::Find);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(vault->searchField()));
        QTest::keyClick(vault->searchField(), Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(vault->listView()));
        // Row 0 is a heading, so Down lands on Bank at row 1. The next Down skips the heading at
        // row 2 and reaches build at row 3.
        QCOMPARE(vault->selectedId(), vault->listModel()->idAt(1)); // the first item, under its heading
        QTest::keyClick(vault->listView(), Qt::Key_Down);
        QCOMPARE(vault->selectedId(), vault->listModel()->idAt(3)); // past the second heading
    }

    void menuEntries_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("entries");
        // Every item menu starts with these two entries. The rows differ only in the entries that
        // follow.
        const QStringList first{"open", "duplicate"};
        QTest::newRow("website") << "Bank" << first + QStringList{"copy_pass", "favorite", "delete"};
        // Mailbox has an empty username, so copy_user is absent. The API token offers copy_pass,
        // while the SSH key and the SSH server get no copy entry at all.
        QTest::newRow("empty username hides copy_user")
            << "Mailbox" << first + QStringList{"copy_pass", "favorite", "delete"};
        QTest::newRow("token as password") << "Token" << first + QStringList{"copy_pass", "favorite", "delete"};
        QTest::newRow("ssh key: no copy") << "Key" << first + QStringList{"favorite", "delete"};
        QTest::newRow("ssh server") << "build" << first + QStringList{"favorite", "delete"};
    }

    // The entries of the item menu by what the item holds.
    void menuEntries()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, entries);
        AppHarness h;
        VaultScreen *vault = openVault(h, QSize(1280, 820));
        AppModel &model = h.app->model();
        addItem(model, ItemType::emailAccount, QStringLiteral("Mailbox"),
                {{"username", ""}, {"email", "me@example.org"}, {"password", "p"}});
        addItem(model, ItemType::apiToken, QStringLiteral("Token"), {{"token", "tok"}});
        addItem(model, ItemType::sshKey, QStringLiteral("Key"), {{"private_key", "k"}});
        QString id;
        // Picks the item by name; the fixture and the added items all have distinct names.
        for (const auto &[itemId, item] : model.items())
            if (item.name == name)
                id = itemId;
        // itemMenu hands back a menu that the test then owns and deletes through unique_ptr.
        std::unique_ptr<QMenu> menu(vault->itemMenu(id));
        QStringList values;
        // Separators are skipped, and each entry is identified by its objectName.
        for (QAction *action : menu->actions())
            if (!action->isSeparator())
                values.append(action->objectName());
        QCOMPARE(values, entries);
    }

    // Copy entries and Ctrl+C / Ctrl+Shift+C copy with the message; the
    // token is the password of an API token.
    void copyFromTheList()
    {
        AppHarness h;
        VaultScreen *vault = openVault(h, QSize(1280, 820));
        AppModel &model = h.app->model();
        const QString token = addItem(model, ItemType::apiToken, QStringLiteral("Token"), {{"token", "tok-123"}});
        const QString mail = addItem(model, ItemType::emailAccount, QStringLiteral("Inbox"),
                                     {{"email", "me@example.org"}, {"password", "pw"}});
        // copy_pass on an API token copies its token value. h.clipboard records each write in
        // order.
        vault->runMenuAction(token, QStringLiteral("copy_pass"));
        QTRY_COMPARE(h.clipboard.writes, QStringList{QStringLiteral("tok-123")});
        // The expected text comes from the localization, built with the current clipboard
        // duration.
        QCOMPARE(h.app->messageBar().text(), h.app->scope().l10n().copied(model.clipboardSeconds()));

        h.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&h.window));
        vault->listView()->setFocus();
        vault->listView()->setCurrentIndex(vault->listModel()->index(vault->listModel()->rowOf(mail)));
        // For the selected email account, Ctrl+C copies the password and Ctrl+Shift+C copies the
        // email, so the write counts grow to 2 and then 3.
        QTest::keyClick(vault->listView(), Qt::Key_C, Qt::ControlModifier);
        QTRY_COMPARE(h.clipboard.writes.size(), 2);
        QCOMPARE(h.clipboard.writes.last(), QStringLiteral("pw"));
        QTest::keyClick(vault->listView(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(h.clipboard.writes.size(), 3);
        QCOMPARE(h.clipboard.writes.last(), QStringLiteral("me@example.org"));
    }

    // Delete asks for the name; the trash's menu restores and purges; a
    // purged selection leaves the pane.
    void deleteRestorePurge()
    {
        AppHarness h;
        VaultScreen *vault = openVault(h, QSize(1280, 820));
        AppModel &model = h.app->model();
        QString bank;
        for (const auto &[itemId, item] : model.items())
            if (item.name == u"Bank")
                bank = itemId;
        h.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&h.window));
        // Bank is opened so that it is the selection when Delete is pressed in the list.
        vault->openItem(bank);
        vault->listView()->setFocus();
        QTest::keyClick(vault->listView(), Qt::Key_Delete);
        auto *dialog = vault->findChild<NameConfirmDialog *>();
        QVERIFY(dialog);
        // The dialog's first label asks the question with the item's name in quotes.
        QCOMPARE(dialog->findChildren<QLabel *>().at(0)->text(), QStringLiteral("Delete \"Bank\"?"));
        dialog->field()->setText(QStringLiteral("Bank"));
        dialog->confirmButton()->click();
        // Deletion here sets the entry's deleted flag; the entry stays in the document.
        QTRY_VERIFY(model.doc()->entries.find(bank)->deleted);
        QTRY_VERIFY(!vault->selectedId()); // once the save is on disk

        vault->choose({std::nullopt, true});
        std::unique_ptr<QMenu> menu(vault->itemMenu(bank));
        // In the trash view an item's menu has only two entries, with purge second. restore is
        // then run by name.
        QCOMPARE(menu->actions().size(), 2);
        QCOMPARE(menu->actions().at(1)->objectName(), QStringLiteral("purge"));
        vault->runMenuAction(bank, QStringLiteral("restore"));
        QTRY_VERIFY(!model.doc()->entries.find(bank)->deleted);
        // The item is sent to the trash again and opened, so the purge below runs on the current
        // selection.
        test::run(model.deleteItem(bank));
        vault->openItem(bank);
        QCOMPARE(vault->selectedId(), std::optional<QString>(bank));
        vault->runMenuAction(bank, QStringLiteral("purge"));
        dialog = vault->findChild<NameConfirmDialog *>();
        QCOMPARE(dialog->findChildren<QLabel *>().at(0)->text(), QStringLiteral("Delete \"Bank\"?"));
        dialog->field()->setText(QStringLiteral("Bank"));
        dialog->confirmButton()->click();
        // Purging removes the item from the model entirely, unlike the flag set by Delete.
        QTRY_VERIFY(!model.items().contains(bank));
        QTRY_VERIFY(!vault->selectedId()); // once the save is on disk
        QVERIFY(!vault->detailView());
    }

    // The vault replaced under an open selection (a new vault made while
    // this one shows): the list, the pane and the detail follow without harm.
    void vaultReplacedUnderASelection()
    {
        AppHarness h;
        VaultScreen *vault = openVault(h, QSize(1280, 820));
        vault->openItem(*vault->listModel()->idAt(1));
        QVERIFY(vault->detailView());
        // Creating a vault with a new passphrase replaces the document under the open selection.
        // After one event-loop pass the detail is gone and no items are listed.
        test::run(h.app->model().createVault(QStringLiteral("Another-Strong-Passphrase-77")));
        QTest::qWait(0);
        QVERIFY(!vault->detailView());
        QCOMPARE(vault->listModel()->itemCount(), 0);
    }

    void lockEmptiesTheList()
    {
        AppHarness h;
        VaultScreen *vault = openVault(h, QSize(1280, 820));
        QVERIFY(vault->listModel()->rowCount() > 0);
        h.app->model().lock();
        // Locking empties the list model at once, with no event-loop pass needed.
        QCOMPARE(vault->listModel()->rowCount(), 0);
    }

    void swipe_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("share"); // of the row's width
        QTest::addColumn<bool>("copies");
        // Half the row copies, while 0.2 of it is too short. build has no password, the 1280-wide
        // layout has no swipe, and a trashed row copies nothing.
        QTest::newRow("narrow, half the row") << QSize(600, 820) << "Bank" << 0.5 << true;
        QTest::newRow("narrow, a short swipe") << QSize(600, 820) << "Bank" << 0.2 << false;
        QTest::newRow("narrow, no password") << QSize(600, 820) << "build" << 0.6 << false;
        QTest::newRow("wide: rows do not swipe") << QSize(1280, 820) << "Bank" << 0.6 << false;
        QTest::newRow("narrow, in the trash") << QSize(600, 820) << "Trashed bank" << 0.6 << false;
    }

    // A swipe towards the start copies the password of a live row in the
    // narrow layout; the row springs back, stays, and does not open.
    void swipe()
    {
        QFETCH(QSize, size);
        QFETCH(QString, name);
        QFETCH(double, share);
        QFETCH(bool, copies);
        AppHarness h;
        VaultScreen *vault = openVault(h, size);
        // A website with a password is added, sent to the trash and then shown through the trash
        // filter, so the swipe is tried on a trashed row.
        if (name == u"Trashed bank") {
            AppModel &model = h.app->model();
            test::run(model.deleteItem(
                addItem(model, ItemType::website, QStringLiteral("Trashed bank"), {{"password", "old-pw"}})));
            vault->choose(VaultFilter{std::nullopt, true});
        }
        const int rows = vault->listModel()->rowCount();
        int row = 0;
        while (vault->listModel()->index(row).data(ItemListModel::NameRole).toString() != name)
            ++row;
        QListView *view = vault->listView();
        const QRect rect = view->visualRect(vault->listModel()->index(row));
        QWidget *surface = view->viewport();
        // The swipe starts 10 px inside the row's right edge and moves left by share times the row
        // width. For example, on a 500-px row with share 0.5 it ends 250 px to the left.
        const QPoint start(rect.right() - 10, rect.center().y());
        const QPoint end(start.x() - int(rect.width() * share), start.y());
        // Mouse events go straight to the viewport with the button reported as held, so every
        // intermediate move reaches the swipe handling.
        const auto send = [surface](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
            QMouseEvent event(type, at, surface->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
            QApplication::sendEvent(surface, &event);
        };
        send(QEvent::MouseButtonPress, start, Qt::LeftButton);
        // Eight equal steps: step k is at start + (end - start) * k / 8, with each point rounded
        // to whole pixels.
        for (int step = 1; step <= 8; ++step)
            send(QEvent::MouseMove, start + (end - start) * step / 8, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, end, Qt::NoButton);
        // Either exactly one write of Bank's password or none at all.
        QCOMPARE(h.clipboard.writes, copies ? QStringList{QStringLiteral("pw")} : QStringList{});
        if (copies)
            QVERIFY(h.app->messageBar().text().startsWith(QStringLiteral("Copied.")));
        // A swipe never removes or adds rows.
        QCOMPARE(vault->listModel()->rowCount(), rows);
        QTRY_COMPARE(vault->swipe()->offset(), 0);
        // In the narrow layout a release after a drag pushes no page, so the page depth stays 0.
        if (size.width() < VaultScreen::kWideMinWidth && name == u"Bank")
            QCOMPARE(h.app->pages().depth(), 0); // a swipe is no click
    }
};

QTEST_MAIN(TestVaultScreen)
#include "tst_vault_screen.moc"

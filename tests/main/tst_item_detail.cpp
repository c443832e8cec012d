// One item as the detail view shows it: rows per type, the one-time code,
// the recovery phrase after the master password, the actions, the page that
// closes with its item, and the vault's detail pane.
#include "main/app_harness.h"

#include "core/totp/totp.h"
#include "ui/screens/home_shell.h"
#include "ui/screens/item_detail_rows.h"
#include "ui/screens/item_detail_view.h"
#include "ui/screens/vault_screen.h"
#include "ui/widgets/button.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/message_bar.h"
#include "ui/widgets/name_confirm_dialog.h"
#include "ui/widgets/password_field.h"
#include "ui/widgets/password_prompt_dialog.h"
#include "ui/widgets/secret_row.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>

using namespace tavlik;
using namespace std::chrono_literals;
using test::addItem;
using test::AppHarness;
using test::kMaster;
using Fields = test::ItemFields;

namespace {

// Starts the harness at the given size, 1280 by 820 unless a test asks for another, and creates
// the vault with the shared master password, waiting for it through test::run. It then clears the
// kit-unconfirmed flag and pops the page stack to its root, so the tests work from the root
// screen.
void openVault(AppHarness &h, QSize size = QSize(1280, 820))
{
    h.start(size);
    test::run(h.app->model().createVault(kMaster));
    h.app->model().setKitUnconfirmed(false);
    h.app->pages().popToRoot();
}

} // namespace

// Lets Fields values sit in a QTest data column and come back through QFETCH; addColumn<Fields>
// needs the type registered as a metatype.
Q_DECLARE_METATYPE(Fields)

class TestItemDetail : public QObject {
    Q_OBJECT
private slots:
    // Each row gives an item type, the fields stored on it and the exact captions the view must
    // show, in order.
    void rowsPerType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<Fields>("fields");
        QTest::addColumn<QStringList>("captions");
        // Builds a key and value pair from Latin-1 literals, so the rows can be written as plain C
        // strings.
        const auto f = [](const char *key, const char *value) {
            return std::pair{QString::fromLatin1(key), QString::fromLatin1(value)};
        };
        // Five fields give six captions: Command is not a stored field but a row the view derives,
        // and rowsPerType checks its text.
        QTest::newRow("ssh server with a command")
            << int(ItemType::sshServer)
            << Fields{f("host", "h.example"), f("port", "2222"), f("username", "u"), f("password", "p"),
                      f("totp", "JBSWY3DPEHPK3PXP")}
            << QStringList{"Host", "Port", "Username", "Password", "2FA code (TOTP)", "Command"};
        // With a username and no host, the view derives no Command row, so the captions are just
        // the one field.
        QTest::newRow("ssh server without host: no command")
            << int(ItemType::sshServer) << Fields{f("username", "u")} << QStringList{"Username"};
        QTest::newRow("website without url starts with the username")
            << int(ItemType::website) << Fields{f("username", "u"), f("password", "p")}
            << QStringList{"Username", "Password"};
        QTest::newRow("secure note") << int(ItemType::secureNote) << Fields{f("body", "text")} << QStringList{"Notes"};
        // Four fields give four captions in the listed order, with the recovery phrase last.
        QTest::newRow("wallet") << int(ItemType::cryptoWallet)
                                << Fields{f("address", "bc1q"), f("network", "Bitcoin"), f("pin", "1234"),
                                          f("seed_phrase", "a b c")}
                                << QStringList{"Public address", "Network", "Device PIN", "Recovery phrase"};
        QTest::newRow("token") << int(ItemType::apiToken) << Fields{f("service", "s"), f("token", "t")}
                               << QStringList{"Service", "Token"};
    }

    // Adds the row's item to the model, builds a detail view on it and compares the caption list
    // exactly, so a missing, extra or reordered row fails.
    void rowsPerType()
    {
        QFETCH(int, type);
        QFETCH(Fields, fields);
        QFETCH(QStringList, captions);
        AppHarness h;
        openVault(h);
        const QString id = addItem(h.app->model(), ItemType(type), QStringLiteral("Item"), fields);
        ItemDetailView view(h.app->scope(), id, true);
        QCOMPARE(view.rowCaptions(), captions);
        // section(" · ", 1) keeps what follows the first separator, so a subtitle "X · Local"
        // yields "Local"; the test needs the second part to be Local.
        QCOMPARE(view.subtitleText().section(QStringLiteral(" · "), 1), QStringLiteral("Local"));
        QVERIFY(view.addedText().startsWith(QStringLiteral("Added on ")));
        // Only the first ssh row has a Command row, so for every other row the loop checks
        // nothing. Its expected text joins port 2222, user u and host h.example from that row.
        for (SecretRow *row : view.secretRows())
            if (row->content().caption == u"Command")
                QCOMPARE(row->content().value, QStringLiteral("ssh -p 2222 u@h.example"));
    }

    // The code of the current window, without the grouping blank; the key
    // itself is never copied.
    void copiesTheCurrentCode()
    {
        AppHarness h;
        openVault(h);
        const QString key = QStringLiteral("JBSWY3DPEHPK3PXP");
        const QString id =
            addItem(h.app->model(), ItemType::website, QStringLiteral("w"), {{QStringLiteral("totp"), key}});
        ItemDetailView view(h.app->scope(), id, true);
        // The website item has only a totp field; findChild returns the first TotpRow under the
        // view, or null, which the next line rejects.
        auto *row = view.findChild<TotpRow *>();
        QVERIFY(row);
        row->copyButton()->click();
        // The expected code comes from totpNow with the same key and the harness clock, so the
        // test does not depend on wall time. Comparing against a one-element list also proves
        // exactly one clipboard write.
        QTRY_COMPARE(h.clipboard.writes, QStringList{totpNow(key, h.time).code});
        QVERIFY(!h.clipboard.writes.first().contains(u' '));
    }

    // Twelve words however they are spaced; shown only after the right
    // master password, and hidden again after the reveal delay.
    void recoveryPhraseReveal()
    {
        AppHarness h;
        openVault(h);
        // Leading, trailing and doubled spaces, a newline and a tab are mixed in; words() must
        // still split this into twelve words.
        const QString phrase = QStringLiteral(" one two  three\nfour five six\tseven eight nine ten eleven twelve ");
        const QString id = addItem(h.app->model(), ItemType::cryptoWallet, QStringLiteral("w"),
                                   {{QStringLiteral("seed_phrase"), phrase}});
        // The view is created on the heap and placed in the home shell's layout, which becomes its
        // parent; the test later looks for the password prompt under HomeShell.
        auto *view = new ItemDetailView(h.app->scope(), id, true);
        h.root<HomeShell>()->layout()->addWidget(view);
        auto *seed = view->findChild<SeedRow *>();
        QCOMPARE(seed->words().size(), 12);
        // No chips exist before a reveal, so the words are not on screen.
        QVERIFY(seed->chipTexts().isEmpty());

        // First try with a wrong password: the message bar reports it and the phrase stays hidden.
        seed->revealButton()->click();
        auto *prompt = h.root<HomeShell>()->findChild<PasswordPromptDialog *>();
        QVERIFY(prompt);
        prompt->field()->setText(QStringLiteral("wrong"));
        prompt->confirmButton()->click();
        QTRY_COMPARE(h.app->messageBar().text(), QStringLiteral("Incorrect master password."));
        QVERIFY(!seed->revealed());

        // Second try: the prompt is looked up again rather than reusing the first pointer, and
        // Return in its field confirms as the button does.
        seed->revealButton()->click();
        prompt = h.root<HomeShell>()->findChild<PasswordPromptDialog *>();
        prompt->field()->setText(kMaster);
        QTest::keyClick(prompt->field(), Qt::Key_Return);
        QTRY_VERIFY(seed->revealed());
        QCOMPARE(seed->chipTexts().size(), 12);
        // Chips are numbered from 1 in word order: "1 one" first, "12 twelve" last.
        QCOMPARE(seed->chipTexts().first(), QStringLiteral("1 one"));
        QCOMPARE(seed->chipTexts().last(), QStringLiteral("12 twelve"));
        // Advancing the fake clock by exactly revealSeconds must hide the phrase; the next checks
        // run without waiting.
        h.time.advance(std::chrono::seconds(h.app->model().revealSeconds()));
        QVERIFY(!seed->revealed());
        QVERIFY(seed->chipTexts().isEmpty());
        QVERIFY(h.clipboard.writes.isEmpty()); // never copied
    }

    // A trashed item offers restore and delete for good; restoring runs
    // the close callback.
    void trashActions()
    {
        AppHarness h;
        openVault(h);
        const QString id = addItem(h.app->model(), ItemType::website, QStringLiteral("Old"), {});
        // Moves the item to the trash first, so the view opens on a trashed item.
        test::run(h.app->model().deleteItem(id));
        // Counts calls to the close callback passed as the view's fourth argument.
        int closed = 0;
        ItemDetailView view(h.app->scope(), id, true, [&closed] { ++closed; });
        // isVisibleTo(&view) judges visibility relative to the view, which is itself never shown.
        QVERIFY(!view.deleteButton()->isVisibleTo(&view));
        QVERIFY(view.restoreButton()->isVisibleTo(&view));
        QVERIFY(view.purgeButton()->isVisibleTo(&view));
        view.restoreButton()->click();
        // Restoring must call the close callback exactly once.
        QTRY_COMPARE(closed, 1);
        QVERIFY(!h.app->model().doc()->entries.find(id)->deleted);
        // After the restore the delete button is back, so the view updates its actions in place.
        QVERIFY(view.deleteButton()->isVisibleTo(&view));
    }

    void favoriteStar()
    {
        AppHarness h;
        openVault(h);
        const QString id = addItem(h.app->model(), ItemType::website, QStringLiteral("w"), {});
        ItemDetailView view(h.app->scope(), id, true);
        // The outline star before the click; the filled one only once the save completes, hence
        // the QTRY wait.
        QCOMPARE(view.favoriteButton()->iconName(), QStringLiteral("star"));
        view.favoriteButton()->click();
        QTRY_COMPARE(view.favoriteButton()->iconName(), QStringLiteral("star-fill")); // once saved
        QVERIFY(h.app->model().items().find(id)->favorite);
        QCOMPARE(view.favoriteButton()->glyphColor(), h.app->scope().tokens().accent);
    }

    // The wide pane follows the selection and goes back to its shield when
    // the selected item is deleted from the view.
    void widePaneAndDelete()
    {
        AppHarness h;
        openVault(h);
        // Neighbours on both sides: the view would move its current row to one.
        addItem(h.app->model(), ItemType::website, QStringLiteral("Alpha"), {});
        const QString id = addItem(h.app->model(), ItemType::website, QStringLiteral("Bank"), {});
        addItem(h.app->model(), ItemType::website, QStringLiteral("Zulu"), {});
        // Tab 0 of the home shell is expected to be the vault screen; qobject_cast yields null if
        // it is not.
        auto *vault = qobject_cast<VaultScreen *>(h.root<HomeShell>()->tab(0));
        vault->openItem(id);
        QVERIFY(vault->detailView());
        QCOMPARE(vault->detailView()->titleText(), QStringLiteral("Bank"));
        // The title in the large title face from the first build on.
        QCOMPARE(vault->detailView()->findChildren<QLabel *>().at(0)->font().pixelSize(), 20);
        vault->detailView()->deleteButton()->click();
        // Deleting asks for the item's name in a NameConfirmDialog; typing "Bank" and confirming
        // carries it out.
        auto *dialog = h.root<HomeShell>()->findChild<NameConfirmDialog *>();
        QVERIFY(dialog);
        dialog->field()->setText(QStringLiteral("Bank"));
        dialog->confirmButton()->click();
        // The pane closes and the selection clears even though Alpha and Zulu remain as
        // neighbours, and the item is only marked deleted.
        QTRY_VERIFY(!vault->detailView());
        QVERIFY(!vault->selectedId());
        QVERIFY(h.app->model().doc()->entries.find(id)->deleted);
    }

    // Narrow: the item opens on its own page, which closes when the item is
    // purged elsewhere, and with the lock.
    void pageClosesWithItsItem()
    {
        AppHarness h;
        // At 420 pixels wide there is no detail pane, so openItem pushes an ItemDetailScreen page.
        openVault(h, QSize(420, 820));
        const QString id = addItem(h.app->model(), ItemType::website, QStringLiteral("Bank"), {});
        auto *vault = qobject_cast<VaultScreen *>(h.root<HomeShell>()->tab(0));
        vault->openItem(id);
        QVERIFY(h.top<ItemDetailScreen>());
        // Trash, then purge: the page must close once the item is gone for good.
        test::run(h.app->model().deleteItem(id));
        test::run(h.app->model().purgeItem(id));
        QTRY_VERIFY(!h.top<ItemDetailScreen>());

        const QString other = addItem(h.app->model(), ItemType::website, QStringLiteral("Mail"), {});
        vault->openItem(other);
        QVERIFY(h.top<ItemDetailScreen>());
        // Locking the model must close an open detail page as well.
        h.app->model().lock();
        QTRY_VERIFY(!h.top<ItemDetailScreen>());
    }
};

QTEST_MAIN(TestItemDetail)
#include "tst_item_detail.moc"

// The item editor as a person uses it: masking, save rules, the generator,
// duplicate, the new-item chooser, a sync that changes the item meanwhile,
// and the keys that save and leave.
#include "main/app_harness.h"

#include "core/vault/item_list_model.h"
#include "ui/screens/field_editor.h"
#include "ui/screens/generator_panel.h"
#include "ui/screens/home_shell.h"
#include "ui/screens/item_detail_view.h"
#include "ui/screens/item_edit_screen.h"
#include "ui/screens/new_item_chooser.h"
#include "ui/screens/vault_screen.h"
#include "ui/widgets/bottom_sheet.h"
#include "ui/widgets/button.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/message_bar.h"
#include "ui/widgets/password_field.h"
#include "ui/widgets/password_prompt_dialog.h"
#include "ui/widgets/strength_gauge.h"
#include "ui/widgets/switch_toggle.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>

using namespace tavlik;
using test::addItem;
using test::AppHarness;
using test::kMaster;
using Fields = test::ItemFields;

namespace {

// Same setup as a plain vault start, then it activates the window and waits for that; a failure
// only warns, so a test can go on and fail later at a shortcut. It returns the VaultScreen found
// under the home shell, or null.
VaultScreen *openVault(AppHarness &h, QSize size = QSize(1280, 820))
{
    h.start(size);
    test::run(h.app->model().createVault(kMaster));
    h.app->model().setKitUnconfirmed(false);
    h.app->pages().popToRoot();
    // Shortcuts work in the active window only.
    h.window.activateWindow();
    if (!QTest::qWaitForWindowActive(&h.window))
        qWarning("the window did not become active");
    return h.root<HomeShell>()->findChild<VaultScreen *>();
}

// Types into the focused widget as a person would.
void type(QWidget *field, const QString &text)
{
    // Focus first, so keyClicks reaches the widget through key events as typing would.
    field->setFocus();
    QTest::keyClicks(field, text);
}

// Saves and waits for the page to close; the id of the saved item.
QString saveAndWait(ItemEditScreen *editor)
{
    // Captures the id from the saved signal, clicks save and polls until an id arrives; on timeout
    // it returns an empty string, which callers reject. qWait(0) runs pending events once more, so
    // page changes that follow the signal are done before the caller checks the stack.
    QString saved;
    QObject::connect(editor, &ItemEditScreen::saved, [&saved](const QString &id) { saved = id; });
    editor->saveButton()->click();
    if (!QTest::qWaitFor([&] { return !saved.isEmpty(); }))
        return {};
    QTest::qWait(0);
    return saved;
}

} // namespace

// Registers Fields for QTest data columns.
Q_DECLARE_METATYPE(Fields)

class TestItemEditor : public QObject {
    Q_OBJECT
private slots:
    void masking_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("obscured");     // dots while masked
        QTest::addColumn<int>("maskedLines");   // lines while masked
        QTest::addColumn<int>("unmaskedLines"); // after the eye; 0: no eye
        // A single-line secret is masked with dots and keeps one line when the eye shows it.
        QTest::newRow("password: dots") << int(ItemType::website) << "password" << true << 1 << 1;
        QTest::newRow("url: plain, no eye") << int(ItemType::website) << "url" << false << 1 << 0;
        // A multi-line secret is not dotted; masked it shows one line, unmasked six.
        QTest::newRow("private key: one clear line") << int(ItemType::sshKey) << "private_key" << false << 1 << 6;
        // A public key is not a secret: six lines and no eye at all.
        QTest::newRow("public key: six lines") << int(ItemType::sshKey) << "public_key" << false << 6 << 0;
        QTest::newRow("note body: one clear line") << int(ItemType::secureNote) << "body" << false << 1 << 6;
        QTest::newRow("pin: dots") << int(ItemType::cryptoWallet) << "pin" << true << 1 << 1;
    }

    // Single-line secrets are dots; multi-line secrets are never dots but
    // show one line until unmasked; the eye inverts.
    void masking()
    {
        QFETCH(int, type);
        QFETCH(QString, key);
        QFETCH(bool, obscured);
        QFETCH(int, maskedLines);
        QFETCH(int, unmaskedLines);
        AppHarness h;
        openVault(h);
        ItemData prefill;
        // Every row prefills three lines of text; the expected counts of 1 and 6 differ from those
        // three lines, so visibleLines measures the editor's height, not the text.
        prefill.fields.insert(key, QStringLiteral("line one\nline two\nline three"));
        // A null id opens the editor on a new item; prefill supplies its starting field values.
        ItemEditScreen *editor = ItemEditScreen::open(h.app->scope(), ItemType(type), std::nullopt, prefill);
        FieldEditor *field = editor->editor(key);
        QVERIFY(field);
        QCOMPARE(field->obscured(), obscured);
        // Multi-line editors have no QLineEdit, so the echo mode is checked only where one exists.
        if (field->lineEdit())
            QCOMPARE(field->lineEdit()->echoMode(), obscured ? QLineEdit::Password : QLineEdit::Normal);
        QCOMPARE(field->visibleLines(), maskedLines);
        // An eye exists exactly when the row gives an unmasked line count above zero.
        QCOMPARE(field->eyeButton() != nullptr, unmaskedLines > 0);
        if (!field->eyeButton())
            return;
        QVERIFY(field->eyeButton()->toolTip().isEmpty());
        // Height while masked; a multi-line editor must grow past twice this once unmasked.
        const int maskedHeight = field->input()->height();
        field->eyeButton()->click();
        QVERIFY(!field->obscured());
        QCOMPARE(field->visibleLines(), unmaskedLines);
        if (unmaskedLines > 1)
            QVERIFY(field->input()->height() > 2 * maskedHeight);
        // A second click returns to the masked state, so the eye toggles.
        field->eyeButton()->click();
        QCOMPARE(field->obscured(), obscured);
    }

    void saveRules_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("totp");
        QTest::addColumn<QString>("error"); // "" when saved
        QTest::addColumn<QString>("storedName");
        QTest::addColumn<QString>("storedTotp"); // "-": absent
        // The name is saved trimmed; an empty key is not stored at all, shown as "-".
        QTest::newRow("trimmed name, no key") << "  Bank  "
                                              << ""
                                              << ""
                                              << "Bank"
                                              << "-";
        QTest::newRow("blank name") << "   "
                                    << ""
                                    << "Give this item a name."
                                    << ""
                                    << "-";
        // Lower case, inner blanks and hyphens are accepted and stored upper case with nothing
        // between the characters.
        QTest::newRow("key in lower case with blanks and hyphens") << "Bank"
                                                                   << " jbsw y3dp-ehpk 3pxp "
                                                                   << ""
                                                                   << "Bank"
                                                                   << "JBSWY3DPEHPK3PXP";
        // From an otpauth link only the secret parameter is kept, upper-cased.
        QTest::newRow("otpauth link") << "Bank"
                                      << "otpauth://totp/Bank:me?secret=jbakq3syrdoz7pza&issuer=Bank"
                                      << ""
                                      << "Bank"
                                      << "JBSWY3DPEHPK3PXP";
        // The digits 1 and 0 are refused; the message carries the field's label before the generic
        // error.
        QTest::newRow("digit 1 refused") << "Bank"
                                         << "JBSWY3DPEHPK3PX1"
                                         << "Authenticator key (2FA): Something went wrong. Try again."
                                         << ""
                                         << "-";
        QTest::newRow("digit 0 refused") << "Bank"
                                         << "J0SWY3DPEHPK3PXP"
                                         << "Authenticator key (2FA): Something went wrong. Try again."
                                         << ""
                                         << "-";
    }

    // Names trimmed and required; the authenticator key normalised or
    // refused with the input kept; empty fields are left out.
    void saveRules()
    {
        QFETCH(QString, name);
        QFETCH(QString, totp);
        QFETCH(QString, error);
        QFETCH(QString, storedName);
        QFETCH(QString, storedTotp);
        AppHarness h;
        openVault(h);
        ItemEditScreen *editor = ItemEditScreen::open(h.app->scope(), ItemType::website, std::nullopt);
        editor->nameField()->setText(name);
        editor->editor(QStringLiteral("username"))->setText(QStringLiteral("  me@example.org "));
        editor->editor(QStringLiteral("totp"))->setText(totp);
        // Refusal path: the error shows, saving is over and the button works again, no item is
        // stored, the key input stays exactly as typed and the editor is still the top page.
        if (!error.isEmpty()) {
            editor->saveButton()->click();
            QTRY_COMPARE(editor->errorText(), error);
            QVERIFY(!editor->saving());
            QVERIFY(editor->saveButton()->isEnabled());
            QCOMPARE(h.app->model().items().size(), 0);
            QCOMPARE(editor->editor(QStringLiteral("totp"))->text(), totp);
            QCOMPARE(h.app->pages().top(), editor);
            return;
        }
        // Success path: url and password were never filled, so neither key is stored, and the
        // editor has left the top of the stack.
        const QString id = saveAndWait(editor);
        QVERIFY(!id.isEmpty());
        const ItemData *item = h.app->model().items().find(id);
        QCOMPARE(item->name, storedName);
        QCOMPARE(item->field(QStringLiteral("username")), QStringLiteral("me@example.org"));
        // The key is present exactly when the row expects one, that is, when storedTotp is not
        // "-".
        QCOMPARE(item->fields.contains(QStringLiteral("totp")), storedTotp != u"-");
        if (storedTotp != u"-")
            QCOMPARE(item->field(QStringLiteral("totp")), storedTotp);
        QVERIFY(!item->fields.contains(QStringLiteral("url")));
        QVERIFY(!item->fields.contains(QStringLiteral("password")));
        QVERIFY(h.app->pages().top() != editor);
    }

    // An edit: a cleared field goes, the creation time and the id stay, and
    // keys the editor does not show (an import's notes) are kept.
    void editKeepsWhatItDoesNotShow()
    {
        AppHarness h;
        openVault(h);
        AppModel &model = h.app->model();
        // The notes key is stored on the item but is not among the editor's fields, so the save
        // must carry it over.
        const QString id = addItem(model, ItemType::website, QStringLiteral("Bank"),
                                   {{"url", "https://bank.example"}, {"password", "old"}, {"notes", "branch 12"}});
        const auto created = model.items().find(id)->createdAt;
        // Thirty seconds pass, so a creation time reset to now would no longer compare equal.
        h.time.advance(std::chrono::seconds(30));
        ItemEditScreen *editor = ItemEditScreen::open(h.app->scope(), ItemType::website, id);
        QCOMPARE(editor->nameField()->text(), QStringLiteral("Bank"));
        // Clearing the url removes the key instead of storing an empty value.
        editor->editor(QStringLiteral("url"))->setText(QString());
        editor->editor(QStringLiteral("password"))->setText(QStringLiteral("new"));
        QCOMPARE(saveAndWait(editor), id);
        const ItemData *item = model.items().find(id);
        QVERIFY(!item->fields.contains(QStringLiteral("url")));
        QCOMPARE(item->field(QStringLiteral("password")), QStringLiteral("new"));
        QCOMPARE(item->field(QStringLiteral("notes")), QStringLiteral("branch 12"));
        QCOMPARE(item->createdAt, created);
        // Still one item: the edit replaced it under the same id.
        QCOMPARE(model.items().size(), 1);
    }

    void concurrentChangeMakesACopy_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("changed") << "changed";
        QTest::newRow("moved to the trash") << "trashed";
        QTest::newRow("deleted for good") << "purged";
    }

    // Another writer (a sync) changed, trashed or removed the item while the
    // page was open: the stored version stays as it is, the edit becomes a
    // " (conflit)" copy with the item's creation time.
    void concurrentChangeMakesACopy()
    {
        QFETCH(QString, meanwhile);
        AppHarness h;
        openVault(h);
        AppModel &model = h.app->model();
        const QString id = addItem(model, ItemType::website, QStringLiteral("Bank"), {{"password", "from-the-start"}});
        const auto created = model.items().find(id)->createdAt;
        // The editor opens and takes the typed password before the other write happens.
        ItemEditScreen *editor = ItemEditScreen::open(h.app->scope(), ItemType::website, id);
        editor->editor(QStringLiteral("password"))->setText(QStringLiteral("typed-here"));

        // Five seconds pass, so the other write carries a later time than the editor's start.
        h.time.advance(std::chrono::seconds(5));
        if (meanwhile == u"changed") {
            // Saves a copy of the stored item with a new password through the model, as another
            // writer would.
            ItemData remote = model.items().find(id)->copy();
            remote.fields.insert(QStringLiteral("password"), QStringLiteral("from-elsewhere"));
            test::run(model.saveItem(id, remote));
        } else if (meanwhile == u"trashed") {
            test::run(model.deleteItem(id));
        } else {
            test::run(model.purgeItem(id));
        }

        // Saving after any of the three changes must produce a new id, not overwrite the original.
        const QString saved = saveAndWait(editor);
        QVERIFY(!saved.isEmpty());
        QVERIFY(saved != id);
        // The stored version is left as the other writer made it: the new password, still trashed,
        // or gone.
        if (meanwhile == u"changed")
            QCOMPARE(model.items().find(id)->field(QStringLiteral("password")), QStringLiteral("from-elsewhere"));
        if (meanwhile == u"trashed")
            QVERIFY(model.itemVersion(id)->trashed);
        if (meanwhile == u"purged")
            QVERIFY(!model.items().contains(id));
        // The copy carries the typed password, the name with " (conflit)" appended and the
        // original creation time, even when the original was purged.
        const ItemData *copy = model.items().find(saved);
        QCOMPARE(copy->name, QStringLiteral("Bank (conflit)"));
        QCOMPARE(copy->field(QStringLiteral("password")), QStringLiteral("typed-here"));
        QCOMPARE(copy->createdAt, created);
        QCOMPARE(h.app->messageBar().text(),
                 QStringLiteral("This item changed while you were editing it. Your version was saved as a copy."));
    }

    void failedWriteThenRetry_data()
    {
        QTest::addColumn<bool>("edit");
        QTest::newRow("new item") << false;
        QTest::newRow("edit") << true;
    }

    // The file cannot be written: the error shows, the input stays, and a
    // second try saves the same item once (no duplicate, no false copy).
    void failedWriteThenRetry()
    {
        QFETCH(bool, edit);
        AppHarness h;
        openVault(h);
        AppModel &model = h.app->model();
        // Empty for the new-item row; set for the edit row.
        std::optional<QString> id;
        if (edit)
            id = addItem(model, ItemType::website, QStringLiteral("Bank"), {{"password", "old"}});
        ItemEditScreen *editor = ItemEditScreen::open(h.app->scope(), ItemType::website, id);
        editor->nameField()->setText(QStringLiteral("Bank"));
        editor->editor(QStringLiteral("password"))->setText(QStringLiteral("new"));

        h.time.advance(std::chrono::seconds(5)); // the kept change is newer than the item
        // A folder where the file goes: the write fails.
        QVERIFY(QFile::remove(h.vaultFile()));
        QVERIFY(QDir().mkdir(h.vaultFile()));
        editor->saveButton()->click();
        // The error shows, saving is over, the button works, the editor stays on top and the typed
        // password is kept.
        QTRY_COMPARE(editor->errorText(), QStringLiteral("Something went wrong. Try again."));
        QVERIFY(!editor->saving());
        QVERIFY(editor->saveButton()->isEnabled());
        QCOMPARE(h.app->pages().top(), editor);
        QCOMPARE(editor->editor(QStringLiteral("password"))->text(), QStringLiteral("new"));

        // With the directory gone the same editor saves again: the edit keeps its id, only one
        // item exists and the file is back.
        QVERIFY(QDir().rmdir(h.vaultFile()));
        const QString saved = saveAndWait(editor);
        QVERIFY(!saved.isEmpty());
        if (id)
            QCOMPARE(saved, *id);
        QCOMPARE(model.items().size(), 1);
        QCOMPARE(model.items().find(saved)->name, QStringLiteral("Bank"));
        QCOMPARE(model.items().find(saved)->field(QStringLiteral("password")), QStringLiteral("new"));
        QVERIFY(QFileInfo(h.vaultFile()).isFile());
        // The message bar must not talk of a copy, so the retry was not taken for a concurrent
        // change.
        QVERIFY(h.app->messageBar().text().isEmpty() || !h.app->messageBar().text().contains(u"copy"));
    }

    // A wallet's recovery phrase shows in the editor only after the master
    // password, as on the detail page; saved untouched meanwhile.
    void recoveryPhraseAsksFirst()
    {
        AppHarness h;
        openVault(h);
        AppModel &model = h.app->model();
        // Eight words: the editor does not require twelve.
        const QString phrase = QStringLiteral("abandon ability able about above absent absorb abstract");
        const QString id = addItem(model, ItemType::cryptoWallet, QStringLiteral("Cold"), {{"seed_phrase", phrase}});
        ItemEditScreen *editor = ItemEditScreen::open(h.app->scope(), ItemType::cryptoWallet, id);
        FieldEditor *seed = editor->editor(QStringLiteral("seed_phrase"));
        // Concealed means the text field does not hold the phrase and cannot be edited.
        QVERIFY(seed->concealed());
        QVERIFY(!seed->textEdit()->toPlainText().contains(u"abandon"));
        QVERIFY(seed->textEdit()->isReadOnly());

        // The eye asks for the master password in a prompt under the editor; a wrong one leaves
        // the phrase concealed.
        seed->eyeButton()->click();
        auto *prompt = editor->findChild<PasswordPromptDialog *>();
        QVERIFY(prompt);
        prompt->field()->setText(QStringLiteral("wrong"));
        prompt->confirmButton()->click();
        QTRY_COMPARE(h.app->messageBar().text(), QStringLiteral("Incorrect master password."));
        QVERIFY(seed->concealed());

        seed->eyeButton()->click();
        // The prompt is waited for and looked up again rather than reusing the first pointer.
        QTRY_VERIFY(editor->findChild<PasswordPromptDialog *>());
        prompt = editor->findChild<PasswordPromptDialog *>();
        prompt->field()->setText(kMaster);
        prompt->confirmButton()->click();
        QTRY_VERIFY(!seed->concealed());
        // After the right password the field holds the phrase exactly and becomes editable.
        QCOMPARE(seed->textEdit()->toPlainText(), phrase);
        QVERIFY(!seed->textEdit()->isReadOnly());

        // Saved without ever being shown: the phrase is kept.
        ItemEditScreen *again = ItemEditScreen::open(h.app->scope(), ItemType::cryptoWallet, id);
        again->editor(QStringLiteral("network"))->setText(QStringLiteral("Bitcoin"));
        // This editor never reveals the phrase; saving with only the network changed must still
        // store the original phrase, not what the concealed field holds.
        QCOMPARE(saveAndWait(again), id);
        QCOMPARE(model.items().find(id)->field(QStringLiteral("seed_phrase")), phrase);
    }

    // Trashed items are restored before they are edited.
    void noEditorForTrashedItems()
    {
        AppHarness h;
        VaultScreen *vault = openVault(h);
        AppModel &model = h.app->model();
        const QString id = addItem(model, ItemType::apiToken, QStringLiteral("CI"), {{"token", "t1"}});
        test::run(model.deleteItem(id));
        // open returns null for a trashed item, so no editor page appears.
        QVERIFY(!ItemEditScreen::open(h.app->scope(), ItemType::apiToken, id));
        // Switches the list to a filter whose rows include the trashed item, so rowOf can find it
        // and make it current.
        vault->choose(VaultFilter{std::nullopt, true});
        vault->listView()->setFocus();
        vault->listView()->setCurrentIndex(vault->listModel()->index(vault->listModel()->rowOf(id)));
        // Ctrl+E on the trashed row pushes no page either.
        QTest::keyClick(vault->listView(), Qt::Key_E, Qt::ControlModifier);
        QCOMPARE(h.app->pages().depth(), 0);
    }

    // Nothing changed meanwhile: the same item is saved, no copy.
    void unchangedItemIsSavedInPlace()
    {
        AppHarness h;
        openVault(h);
        AppModel &model = h.app->model();
        const QString id = addItem(model, ItemType::apiToken, QStringLiteral("CI"), {{"token", "t1"}});
        ItemEditScreen *editor = ItemEditScreen::open(h.app->scope(), ItemType::apiToken, id);
        // No other write and no clock change: the save goes to the same id and no copy appears.
        editor->editor(QStringLiteral("token"))->setText(QStringLiteral("t2"));
        QCOMPARE(saveAndWait(editor), id);
        QCOMPARE(model.items().size(), 1);
        QCOMPARE(model.items().find(id)->field(QStringLiteral("token")), QStringLiteral("t2"));
    }

    // Duplicate: the editor opens on a copy named "… (copy)"; saving makes a
    // new item, selected in the wide layout, and leaves the first unchanged.
    void duplicate()
    {
        AppHarness h;
        VaultScreen *vault = openVault(h);
        AppModel &model = h.app->model();
        const QString id =
            addItem(model, ItemType::website, QStringLiteral("Bank"), {{"username", "me"}, {"password", "pw"}});
        // Three minutes pass, so the copy's creation time differs from the original's.
        h.time.advance(std::chrono::minutes(3));
        // Duplicating opens an editor with no item id, so saving creates an item, named with "
        // (copy)" appended.
        vault->runMenuAction(id, QStringLiteral("duplicate"));
        auto *editor = h.top<ItemEditScreen>();
        QVERIFY(editor);
        QVERIFY(!editor->itemId());
        QCOMPARE(editor->nameField()->text(), QStringLiteral("Bank (copy)"));
        editor->editor(QStringLiteral("password"))->setText(QStringLiteral("pw2"));
        const QString copy = saveAndWait(editor);
        QVERIFY(!copy.isEmpty() && copy != id);
        QCOMPARE(model.items().find(id)->field(QStringLiteral("password")), QStringLiteral("pw"));
        QCOMPARE(model.items().find(copy)->field(QStringLiteral("username")), QStringLiteral("me"));
        // The copy is created now while the original keeps its earlier time, and the wide layout
        // selects the copy.
        QCOMPARE(model.items().find(copy)->createdAt, std::optional<Timestamp>(h.time.now()));
        QVERIFY(model.items().find(id)->createdAt < h.time.now());
        QCOMPARE(vault->selectedId(), std::optional<QString>(copy));
    }

    void chooserKind_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("sheet");
        // At 1280 pixels the chooser is a dialog; at 600 it is a bottom sheet.
        QTest::newRow("wide: dialog") << QSize(1280, 820) << false;
        QTest::newRow("narrow: bottom sheet") << QSize(600, 820) << true;
    }

    // "+" opens the chooser (dialog or sheet); a type opens the editor with
    // the name focused; the saved item is selected when there is a pane.
    void chooserKind()
    {
        QFETCH(QSize, size);
        QFETCH(bool, sheet);
        AppHarness h;
        VaultScreen *vault = openVault(h, size);
        // The wide layout adds through the rail button, the narrow one through the floating
        // button.
        Button *plus = sheet ? vault->floatingAddButton() : vault->railAddButton();
        QVERIFY(plus->isVisibleTo(vault));
        plus->click();
        // The chooser is found by its object name; it is a BottomSheet exactly in the narrow case.
        auto *chooser = h.root<HomeShell>()->findChild<Overlay *>(QStringLiteral("newItemChooser"));
        QVERIFY(chooser);
        QCOMPARE(qobject_cast<BottomSheet *>(chooser) != nullptr, sheet);
        const QList<TypeChoiceRow *> rows = chooser->findChildren<TypeChoiceRow *>();
        // One row per item type; the third row, index 2, must be Website.
        QCOMPARE(rows.size(), int(kAllItemTypes.size()));
        QCOMPARE(rows.at(2)->text(), QStringLiteral("Website"));
        rows.at(2)->click();
        QTRY_VERIFY(h.top<ItemEditScreen>());
        auto *editor = h.top<ItemEditScreen>();
        QCOMPARE(editor->type(), ItemType::website);
        // The name field takes focus once the editor is shown.
        QTRY_COMPARE(QApplication::focusWidget(), editor->nameField());
        type(editor->nameField(), QStringLiteral("Forum"));
        // The password is typed through key events so the strength row reacts to it.
        type(editor->editor(QStringLiteral("password"))->input(), QStringLiteral("hunter2-but-longer"));
        QVERIFY(editor->strengthRow()->isVisibleTo(editor));
        const QString id = saveAndWait(editor);
        QCOMPARE(h.app->model().items().find(id)->name, QStringLiteral("Forum"));
        // A saved item is selected only when a detail pane exists, that is, in the wide layout.
        QCOMPARE(vault->selectedId().has_value(), !sheet);
    }

    // Dismissing the chooser does nothing.
    void chooserDismissed()
    {
        AppHarness h;
        VaultScreen *vault = openVault(h);
        vault->newItem();
        auto *chooser = h.root<HomeShell>()->findChild<Overlay *>(QStringLiteral("newItemChooser"));
        QVERIFY(chooser);
        // Escape removes the chooser and no editor page is pushed.
        QTest::keyClick(chooser, Qt::Key_Escape);
        QTRY_VERIFY(!h.root<HomeShell>()->findChild<Overlay *>(QStringLiteral("newItemChooser")));
        QCOMPARE(h.app->pages().depth(), 0);
    }

    // The generator fills a PIN field with 6 digits by default and a
    // password field with a 20-character password; the text replaces the
    // field's content.
    void generatorFillsTheField_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("digitsOnly");
        QTest::newRow("wallet pin") << int(ItemType::cryptoWallet) << "pin" << 6 << true;
        QTest::newRow("website password") << int(ItemType::website) << "password" << 20 << false;
        QTest::newRow("key passphrase") << int(ItemType::sshKey) << "passphrase" << 20 << false;
    }

    void generatorFillsTheField()
    {
        QFETCH(int, type);
        QFETCH(QString, key);
        QFETCH(int, length);
        QFETCH(bool, digitsOnly);
        AppHarness h;
        openVault(h);
        ItemEditScreen *editor = ItemEditScreen::open(h.app->scope(), ItemType(type), std::nullopt);
        FieldEditor *field = editor->editor(key);
        // Starting text that the generated value must replace, not add to.
        field->setText(QStringLiteral("old text"));
        QVERIFY(field->generatorButton());
        QCOMPARE(field->generatorButton()->toolTip(), QStringLiteral("Generator"));
        field->generatorButton()->click();
        // The generator opens as an overlay named generatorSheet under the editor; its panel shows
        // the offered text.
        auto *sheet = editor->findChild<Overlay *>(QStringLiteral("generatorSheet"));
        QVERIFY(sheet);
        auto *panel = sheet->findChild<GeneratorPanel *>();
        const QString offered = panel->text();
        QCOMPARE(offered.size(), length);
        if (digitsOnly)
            QVERIFY(std::all_of(offered.begin(), offered.end(), [](QChar c) { return c.isDigit(); }));
        // Accepting must put exactly the offered text in the field, with no text left selected.
        panel->mainButton()->click();
        QTRY_COMPARE(field->text(), offered);
        if (field->lineEdit())
            QVERIFY(!field->lineEdit()->hasSelectedText());
    }

    // The strength row follows the password; passphrase and PIN carry a
    // compact breach badge of their own.
    void strengthFollowsThePassword()
    {
        AppHarness h;
        openVault(h);
        ItemEditScreen *editor = ItemEditScreen::open(h.app->scope(), ItemType::website, std::nullopt);
        // The strength row is hidden while the password is empty.
        QVERIFY(!editor->strengthRow()->isVisibleTo(editor));
        type(editor->editor(QStringLiteral("password"))->input(), QStringLiteral("abc"));
        QVERIFY(editor->strengthRow()->isVisibleTo(editor));
        // Segments filled after "abc"; the stronger text typed next must fill more.
        const int weak = editor->gauge()->filledSegments();
        type(editor->editor(QStringLiteral("password"))->input(), QStringLiteral("-Qx9!vT2#mLw8&Zr"));
        QVERIFY(editor->gauge()->filledSegments() > weak);
        // The website password has no breach badge; the wallet PIN has one, and a wallet has no
        // strength row at all.
        QVERIFY(!editor->editor(QStringLiteral("password"))->badge());

        ItemEditScreen *wallet = ItemEditScreen::open(h.app->scope(), ItemType::cryptoWallet, std::nullopt);
        QVERIFY(wallet->editor(QStringLiteral("pin"))->badge());
        QVERIFY(!wallet->strengthRow());
    }

    // The editor's switch and the detail view's star are the same flag.
    void favoriteSwitchAndStar()
    {
        AppHarness h;
        openVault(h);
        AppModel &model = h.app->model();
        const QString id = addItem(model, ItemType::secureNote, QStringLiteral("Note"), {{"body", "x"}});
        // The view stays alive through the edit, so its star must follow a change saved from the
        // editor.
        ItemDetailView view(h.app->scope(), id, true);
        view.favoriteButton()->click();
        QTRY_VERIFY(model.items().find(id)->favorite);
        ItemEditScreen *editor = ItemEditScreen::open(h.app->scope(), ItemType::secureNote, id);
        // The editor's switch starts checked, as the star set it; turning it off and saving clears
        // the flag.
        QVERIFY(editor->favoriteSwitch()->isChecked());
        editor->favoriteSwitch()->click();
        QCOMPARE(saveAndWait(editor), id);
        QVERIFY(!model.items().find(id)->favorite);
        // The same view shows the outline star again without being rebuilt.
        QCOMPARE(view.favoriteButton()->iconName(), QStringLiteral("star"));
    }

    // The pencil of a live item opens its editor; a trashed item has none.
    void pencil()
    {
        AppHarness h;
        openVault(h);
        AppModel &model = h.app->model();
        const QString id = addItem(model, ItemType::website, QStringLiteral("Bank"), {{"password", "pw"}});
        ItemDetailView view(h.app->scope(), id, true);
        // A live item shows an edit button with tooltip "Edit"; clicking pushes the editor for
        // that id.
        QVERIFY(view.editButton()->isVisibleTo(&view));
        QCOMPARE(view.editButton()->toolTip(), QStringLiteral("Edit"));
        view.editButton()->click();
        auto *editor = h.top<ItemEditScreen>();
        QVERIFY(editor);
        QCOMPARE(editor->itemId(), std::optional<QString>(id));
        h.app->pages().pop();
        // Once the item is trashed, the same view hides its edit button.
        test::run(model.deleteItem(id));
        QVERIFY(!view.editButton()->isVisibleTo(&view));
    }

    void keys_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("Ctrl+S saves") << true;
        QTest::newRow("Escape leaves without saving") << false;
    }

    void keys()
    {
        QFETCH(bool, save);
        AppHarness h;
        VaultScreen *vault = openVault(h);
        AppModel &model = h.app->model();
        const QString id = addItem(model, ItemType::apiToken, QStringLiteral("CI"), {{"token", "t1"}});
        // The list takes focus and the item is made current, so Ctrl+E on the list opens its
        // editor.
        vault->listView()->setFocus();
        vault->listView()->setCurrentIndex(vault->listModel()->index(vault->listModel()->rowOf(id)));
        QTest::keyClick(vault->listView(), Qt::Key_E, Qt::ControlModifier);
        auto *editor = h.top<ItemEditScreen>();
        QVERIFY(editor);
        FieldEditor *token = editor->editor(QStringLiteral("token"));
        token->setText(QStringLiteral("t2"));
        token->input()->setFocus();
        // Ctrl+S saves and Escape leaves; either way the editor page closes, and the token is t2
        // only after saving.
        if (save)
            QTest::keyClick(token->input(), Qt::Key_S, Qt::ControlModifier);
        else
            QTest::keyClick(token->input(), Qt::Key_Escape);
        QTRY_COMPARE(h.app->pages().depth(), 0);
        QCOMPARE(model.items().find(id)->field(QStringLiteral("token")),
                 save ? QStringLiteral("t2") : QStringLiteral("t1"));
    }

    // Ctrl+N in the vault starts a new item.
    void ctrlNStartsANewItem()
    {
        AppHarness h;
        VaultScreen *vault = openVault(h);
        vault->searchField()->setFocus();
        // Ctrl+N sent while the search field has focus must open the chooser at once, without
        // waiting.
        QTest::keyClick(vault->searchField(), Qt::Key_N, Qt::ControlModifier);
        QVERIFY(h.root<HomeShell>()->findChild<Overlay *>(QStringLiteral("newItemChooser")));
    }

    // Ctrl+L locks from the editor, which closes; nothing is saved.
    void lockClosesTheEditor()
    {
        AppHarness h;
        openVault(h);
        AppModel &model = h.app->model();
        const QString id = addItem(model, ItemType::apiToken, QStringLiteral("CI"), {{"token", "t1"}});
        // QPointer turns null when the editor is deleted, so the test can wait for it to go.
        QPointer<ItemEditScreen> editor = ItemEditScreen::open(h.app->scope(), ItemType::apiToken, id);
        editor->editor(QStringLiteral("token"))->setText(QStringLiteral("typed"));
        QTest::keyClick(editor->editor(QStringLiteral("token"))->input(), Qt::Key_L, Qt::ControlModifier);
        // The vault is locked right after the key press; the editor closes after that.
        QCOMPARE(model.state(), VaultState::locked);
        QTRY_VERIFY(!editor);
        QCOMPARE(h.app->pages().depth(), 0);
        // After unlocking, the token is still t1: the typed text was never saved.
        test::run(model.unlock(kMaster));
        QCOMPARE(model.items().find(id)->field(QStringLiteral("token")), QStringLiteral("t1"));
    }

    // Escape with the generator sheet open closes the sheet only; the next
    // Escape leaves the editor.
    void escapeClosesTheSheetFirst()
    {
        AppHarness h;
        openVault(h);
        ItemEditScreen *editor = ItemEditScreen::open(h.app->scope(), ItemType::website, std::nullopt);
        editor->editor(QStringLiteral("password"))->generatorButton()->click();
        auto *sheet = editor->findChild<Overlay *>(QStringLiteral("generatorSheet"));
        QVERIFY(sheet);
        // Escape goes to the focused widget, or to the sheet if nothing has focus.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : sheet, Qt::Key_Escape);
        QTRY_VERIFY(!editor->findChild<Overlay *>(QStringLiteral("generatorSheet")));
        // The first Escape closes the sheet only; the editor stays on top, and an Escape from the
        // name field then leaves it.
        QCOMPARE(h.app->pages().top(), editor);
        editor->nameField()->setFocus();
        QTest::keyClick(editor->nameField(), Qt::Key_Escape);
        QTRY_COMPARE(h.app->pages().depth(), 0);
    }

    // Locking with the generator sheet open closes sheet and editor; the
    // sheet's answer goes nowhere.
    void lockWithTheSheetOpen()
    {
        AppHarness h;
        openVault(h);
        QPointer<ItemEditScreen> editor = ItemEditScreen::open(h.app->scope(), ItemType::cryptoWallet, std::nullopt);
        // Opens the PIN generator so the lock happens while the sheet is showing.
        editor->editor(QStringLiteral("pin"))->generatorButton()->click();
        QVERIFY(editor->findChild<Overlay *>(QStringLiteral("generatorSheet")));
        h.app->model().lock();
        QTRY_VERIFY(!editor);
        // Fifty milliseconds let any late answer from the sheet arrive; the stack must stay empty
        // and the vault locked.
        QTest::qWait(50);
        QCOMPARE(h.app->pages().depth(), 0);
        QCOMPARE(h.app->model().state(), VaultState::locked);
    }
};

QTEST_MAIN(TestItemEditor)
#include "tst_item_editor.moc"

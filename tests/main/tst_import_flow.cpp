// The import of the settings' data section as a person goes through it: the
// file dialog, the reader (an encrypted export asks its passphrase), the
// import screen with its selection, sections, duplicates, retyping, failed
// batches and the bottom bar.
#include "core/export/tvk_file.h"
#include "main/app_harness.h"
#include "ui/screens/import_list_model.h"
#include "ui/screens/import_screen.h"
#include "ui/screens/settings_row.h"
#include "ui/screens/settings_screen.h"
#include "ui/widgets/button.h"
#include "ui/widgets/message_bar.h"
#include "ui/widgets/overlay.h"
#include "ui/widgets/password_field.h"
#include "ui/widgets/password_prompt_dialog.h"

#include <QHelpEvent>
#include <QListView>
#include <QToolTip>

using namespace tavlik;
using test::AppHarness;
using test::type;

namespace {

using Role = ImportListModel::Role;

// Writes the bytes into the harness's directory and returns the full path; a failed open or a
// short write stops the whole test run.
QString writeFile(AppHarness &h, const QString &name, const QByteArray &bytes)
{
    const QString path = h.dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Opens `path` through the settings' import row.
void importThroughSettings(AppHarness &h, SettingsScreen *settings, const QString &path)
{
    // Sets the path the harness hands back when the app asks for a file to open; clicking the
    // import row then opens it.
    h.documents.fileToOpen = path;
    QTest::mouseClick(settings->row(QStringLiteral("import")), Qt::LeftButton);
}

// Sorted names of the visible items; duplicates are kept, so two items called Shop show as two
// entries.
QStringList names(const AppModel &model)
{
    QStringList out;
    for (const auto &[id, item] : model.visibleItems())
        out << item.name;
    out.sort();
    return out;
}

// First row whose display text equals the name, heading rows included, or -1 when there is none.
int rowOf(ImportListModel *model, const QString &name)
{
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row).data(Qt::DisplayRole).toString() == name)
            return row;
    return -1;
}

// Three rows: Bank will match an item already in the vault, Shop only shares a name with one, and
// Forum is new.
const QByteArray kCsv = "name,url,username,password\n"
                        "Forum,https://forum.example,ada,forum-pw\n"
                        "Shop,https://shop.example,ada,shop-pw\n"
                        "Bank,https://bank.example,ada,bank-pw\n";

} // namespace

class TestImportFlow : public QObject {
    Q_OBJECT
private slots:
    // A CSV file: an item already in the vault starts unselected and marked;
    // the selection goes in; the rest one by one; then Close.
    void importADelimitedFile()
    {
        AppHarness h;
        auto *settings = h.openTab<SettingsScreen>(3);
        AppModel &model = h.app->model();
        test::addItem(model, ItemType::website, QStringLiteral("Bank"),
                      {{QStringLiteral("url"), QStringLiteral("https://bank.example")},
                       {QStringLiteral("username"), QStringLiteral("ada")},
                       {QStringLiteral("password"), QStringLiteral("bank-pw")}});
        // Same name, another password: not the same item.
        test::addItem(model, ItemType::website, QStringLiteral("Shop"),
                      {{QStringLiteral("url"), QStringLiteral("https://shop.example")},
                       {QStringLiteral("username"), QStringLiteral("ada")},
                       {QStringLiteral("password"), QStringLiteral("older-shop-pw")}});
        // The existing Bank matches url, username and password, so it is the only duplicate; Shop
        // differs in password.
        importThroughSettings(h, settings, writeFile(h, QStringLiteral("export.csv"), kCsv));
        ImportScreen *screen = nullptr;
        QTRY_VERIFY((screen = h.top<ImportScreen>()));
        ImportListModel *list = screen->listModel();
        QCOMPARE(list->candidateCount(), 3);
        // All three are candidates but the duplicate Bank starts unselected, leaving 2.
        QCOMPARE(list->selectedCount(), 2);
        const int bank = rowOf(list, QStringLiteral("Bank"));
        QVERIFY(list->index(bank).data(Role::duplicateRole).toBool());
        QVERIFY(!list->index(bank).data(Role::selectedRole).toBool());
        QVERIFY(!list->index(rowOf(list, QStringLiteral("Shop"))).data(Role::duplicateRole).toBool());
        // The subtitle joins the url and the username with a middle dot.
        QCOMPARE(list->index(rowOf(list, QStringLiteral("Forum"))).data(Role::subtitleRole).toString(),
                 QStringLiteral("https://forum.example · ada"));
        QCOMPARE(screen->status(), QStringLiteral("2 selected"));
        QCOMPARE(screen->actionButton()->text(), QStringLiteral("Import selection (2)"));
        // The row's import button says what it does.
        QWidget *viewport = screen->list()->viewport();
        const QRect bankRect = screen->list()->visualRect(list->index(bank));
        // 10 px left of the row's right edge is where its own import button sits; a ToolTip help
        // event there asks for that button's tooltip.
        const QPoint onButton(bankRect.right() - 10, bankRect.center().y());
        QHelpEvent hover(QEvent::ToolTip, onButton, viewport->mapToGlobal(onButton));
        QCoreApplication::sendEvent(viewport, &hover);
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("Import this item"));
        QToolTip::hideText();

        QTest::mouseClick(screen->actionButton(), Qt::LeftButton);
        // Importing the selection saves Forum and Shop; names() then shows Shop twice, the old one
        // and the new.
        QTRY_COMPARE(screen->status(), QStringLiteral("2 of 3 imported"));
        QCOMPARE(names(model), (QStringList{"Bank", "Forum", "Shop", "Shop"}));
        // Disabled because nothing is selected while Bank is still not imported; it becomes Close
        // only when every candidate is done.
        QVERIFY(!screen->actionButton()->isEnabled()); // nothing selected, not all done

        // An x 5 px from the viewport's right edge lands on Bank's own import button, importing it
        // even though it is a duplicate.
        screen->activate(bank, screen->list()->viewport()->width() - 5); // the row's own import
        QTRY_COMPARE(screen->status(), QStringLiteral("3 of 3 imported"));
        QCOMPARE(names(model), (QStringList{"Bank", "Bank", "Forum", "Shop", "Shop"}));
        QCOMPARE(screen->actionButton()->text(), QStringLiteral("Close"));
        QTest::mouseClick(screen->actionButton(), Qt::LeftButton);
        QTRY_VERIFY(!h.top<ImportScreen>());
    }

    // A section imported as another type: its candidates are saved so.
    void retypeASection()
    {
        AppHarness h;
        auto *settings = h.openTab<SettingsScreen>(3);
        importThroughSettings(h, settings, writeFile(h, QStringLiteral("export.csv"), kCsv));
        ImportScreen *screen = nullptr;
        QTRY_VERIFY((screen = h.top<ImportScreen>()));
        ImportListModel *list = screen->listModel();
        // Row 0 is the section heading, not a candidate.
        QVERIFY(list->index(0).data(Role::headingRole).toBool());
        // Near the heading's right edge (width − 10) is its "Import as" control, which opens the
        // type picker.
        screen->activate(0, screen->list()->viewport()->width() - 10); // "Import as"
        Overlay *picker = nullptr;
        QTRY_VERIFY((picker = screen->window()->findChild<Overlay *>(QStringLiteral("importAsPicker"))));
        // The picker's buttons are named "type" followed by the ItemType's integer value.
        QTest::mouseClick(picker->findChild<QAbstractButton *>(QStringLiteral("type%1").arg(int(ItemType::sshServer))),
                          Qt::LeftButton);
        QTRY_COMPARE(list->importAs(0), ItemType::sshServer);
        // x = 5 hits the heading's checkbox, turning off all three candidates of the section.
        screen->activate(0, 5); // the heading's checkbox: all off
        QCOMPARE(list->selectedCount(), 0);
        // x = 60 toggles only Shop's selection, back to one.
        screen->activate(rowOf(list, QStringLiteral("Shop")), 60);
        QCOMPARE(list->selectedCount(), 1);
        QTest::mouseClick(screen->actionButton(), Qt::LeftButton);
        // Only Shop is saved, and with the section's new type rather than the one read from the
        // file.
        QTRY_COMPARE(list->doneCount(), 1);
        const auto items = h.app->model().visibleItems();
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().second.type, ItemType::sshServer);
        QCOMPARE(items.first().second.name, QStringLiteral("Shop"));
    }

    // The own encrypted export: a wrong passphrase says so; the right one
    // opens the import screen; a cancelled question says nothing.
    void encryptedExport()
    {
        AppHarness h;
        auto *settings = h.openTab<SettingsScreen>(3);
        ItemData item;
        item.type = ItemType::apiToken;
        item.name = QStringLiteral("Deploy token");
        item.fields.insert(QStringLiteral("token"), QStringLiteral("tok-123"));
        // An export written directly by TvkFile with the given argon2id parameters, so the import
        // reads a genuine .tvk file.
        const QString path = writeFile(h, QStringLiteral("backup.tvk"),
                                       test::run(TvkFile::write({item}, QStringLiteral("export passphrase"),
                                                                KdfParams{QStringLiteral("argon2id"), 64, 1, 1})));
        // Three rounds on the same file: a wrong passphrase, an empty entry meaning cancel the
        // prompt, then the right one.
        for (const QString &passphrase :
             {QStringLiteral("wrong one"), QString(), QStringLiteral("export passphrase")}) {
            importThroughSettings(h, settings, path);
            PasswordPromptDialog *prompt = nullptr;
            QTRY_VERIFY((prompt = settings->window()->findChild<PasswordPromptDialog *>()));
            if (passphrase.isEmpty()) {
                QTest::mouseClick(prompt->cancelButton(), Qt::LeftButton);
                QTRY_VERIFY(!settings->window()->findChild<PasswordPromptDialog *>());
                continue;
            }
            type(prompt->field(), passphrase);
            QTest::keyClick(prompt->field(), Qt::Key_Return);
            // The wrong passphrase shows its message and closes the prompt, so the next round must
            // open the file again.
            if (passphrase == u"wrong one") {
                QTRY_COMPARE(h.app->messageBar().text(), QStringLiteral("Incorrect export passphrase."));
                QTRY_VERIFY(!settings->window()->findChild<PasswordPromptDialog *>());
            }
        }
        ImportScreen *screen = nullptr;
        QTRY_VERIFY((screen = h.top<ImportScreen>()));
        QCOMPARE(screen->listModel()->candidateCount(), 1);
        // Row 1 because row 0 is the section heading.
        QCOMPARE(screen->listModel()->index(1).data(Qt::DisplayRole).toString(), QStringLiteral("Deploy token"));
    }

    void filesWithNothingToImport_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        // A header with no rows gives no candidates; bytes 0xFF 0xFE are not valid UTF-8. Both
        // show a message and no import screen; startsWith allows text after it.
        QTest::newRow("header only") << QByteArray("name,url,username,password\n")
                                     << "No password detected in this file.";
        QTest::newRow("not UTF-8") << QByteArray("name,password\nBank,\xff\xfe\n") << "Unreadable file";
    }
    void filesWithNothingToImport()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        AppHarness h;
        auto *settings = h.openTab<SettingsScreen>(3);
        importThroughSettings(h, settings, writeFile(h, QStringLiteral("file.csv"), bytes));
        QTRY_VERIFY(h.app->messageBar().text().startsWith(message));
        QVERIFY(!h.top<ImportScreen>());
    }

    // A batch the vault refuses stays importable and is counted; it goes in
    // once the vault takes it.
    void aFailedBatchStaysImportable()
    {
        AppHarness h;
        auto *settings = h.openTab<SettingsScreen>(3);
        importThroughSettings(h, settings, writeFile(h, QStringLiteral("export.csv"), kCsv));
        ImportScreen *screen = nullptr;
        QTRY_VERIFY((screen = h.top<ImportScreen>()));
        AppModel &model = h.app->model();
        // Read-only makes the vault refuse the save, so the whole selection fails.
        model.setReadOnly(true);
        QTest::mouseClick(screen->actionButton(), Qt::LeftButton);
        // After the failure the screen is no longer busy, nothing is counted done, all 3 stay
        // selected and the vault stays empty.
        QTRY_COMPARE(h.app->messageBar().text(), QStringLiteral("3 items could not be imported; they stay selected."));
        QVERIFY(!screen->busy());
        QCOMPARE(screen->listModel()->doneCount(), 0);
        QCOMPARE(screen->listModel()->selectedCount(), 3);
        QVERIFY(model.visibleItems().isEmpty());
        model.setReadOnly(false);
        // From the keyboard: the button pressed keeps the focus afterwards.
        screen->actionButton()->setFocus();
        QTRY_VERIFY(screen->actionButton()->hasFocus());
        QTest::keyClick(screen->actionButton(), Qt::Key_Space);
        QTRY_COMPARE(screen->listModel()->doneCount(), 3);
        QTRY_VERIFY(screen->actionButton()->hasFocus());
        QCOMPARE(screen->actionButton()->text(), QStringLiteral("Close"));
        QCOMPARE(names(model), (QStringList{"Bank", "Forum", "Shop"}));
    }

    // Large selections go in batches of 250: what happens after the first
    // one was written stays to its batch. A refused later batch leaves the
    // written ones done and the rest importable; a lock closes the screen and
    // nothing more is written.
    void afterTheFirstBatch_data()
    {
        QTest::addColumn<bool>("lockInstead");
        QTest::newRow("later batches refused") << false;
        QTest::newRow("vault locked") << true;
    }
    void afterTheFirstBatch()
    {
        QFETCH(bool, lockInstead);
        AppHarness h;
        auto *settings = h.openTab<SettingsScreen>(3);
        QByteArray csv = "name,url,username,password\n";
        // 600 rows with zero-padded names, e.g. i = 7 gives "Site 007", enough for three batches
        // of 250, 250 and 100.
        for (int i = 0; i < 600; ++i)
            csv += QStringLiteral("Site %1,https://s%1.example,ada,pw-%1\n").arg(i, 3, 10, QLatin1Char('0')).toUtf8();
        importThroughSettings(h, settings, writeFile(h, QStringLiteral("big.csv"), csv));
        ImportScreen *screen = nullptr;
        QTRY_VERIFY((screen = h.top<ImportScreen>()));
        QCOMPARE(screen->listModel()->selectedCount(), 600);
        AppModel &model = h.app->model();
        // Runs inside the first batch's save, before the second one starts.
        QObject::connect(&model, &AppModel::changed, screen, [&model, lockInstead] {
            if (model.state() != VaultState::unlocked || model.visibleItems().size() < 250)
                return;
            if (lockInstead)
                model.lock();
            else
                model.setReadOnly(true);
        });
        // Becomes null when the screen is destroyed, which the lock case waits for.
        QPointer<ImportScreen> guard = screen;
        QTest::mouseClick(screen->actionButton(), Qt::LeftButton);
        if (lockInstead) {
            QTRY_VERIFY(!guard);
            // Waits for a batch that might still be running; the vault must still hold exactly the
            // first 250 entries.
            QTest::qWait(100); // a batch still running would write now
            QCOMPARE(model.doc()->entries.size(), 250);
            return;
        }
        // 600 − 250 = 350: the refused batches stay selected and counted, the first 250 stay done,
        // and the button remains enabled for a retry.
        QTRY_COMPARE(h.app->messageBar().text(),
                     QStringLiteral("350 items could not be imported; they stay selected."));
        QCOMPARE(screen->listModel()->doneCount(), 250);
        QCOMPARE(screen->listModel()->selectedCount(), 350);
        QCOMPARE(model.visibleItems().size(), 250);
        QVERIFY(screen->actionButton()->isEnabled());
    }
};

QTEST_MAIN(TestImportFlow)
#include "tst_import_flow.moc"

// The export flows of the settings' data section: the encrypted export with
// its new-passphrase dialog, and the paper vault with or without a new kit
// (a new kit is the vault's only once its PDF was delivered).
#include "core/export/tvk_file.h"
#include "main/app_harness.h"
#include "ui/screens/export_flows.h"
#include "ui/screens/settings_row.h"
#include "ui/screens/settings_screen.h"
#include "ui/widgets/button.h"
#include "ui/widgets/message_bar.h"
#include "ui/widgets/password_field.h"
#include "ui/widgets/password_prompt_dialog.h"

#include <QLabel>
#include <QProcess>

using namespace tavlik;
using test::AppHarness;
using test::kMaster;
using test::type;

namespace {

// Looks up a named child anywhere under the screen's top-level window rather than under the screen
// itself, so it also finds dialogs and layers attached to the window; it returns null when nothing
// of that name and type exists.
template<typename T = QWidget>
T *layer(QWidget *screen, const QString &name)
{
    return screen->window()->findChild<T *>(name);
}

// Presses one of the print-or-save choices ("Print" or "Save as PDF").
void choose(QWidget *screen, const QString &label)
{
    QWidget *offer = nullptr;
    // The offer appears asynchronously after the earlier click, so the lookup is retried until it
    // succeeds; the doubled parentheses keep the assignment inside the macro's condition.
    QTRY_VERIFY((offer = layer(screen, QStringLiteral("offerPdf"))));
    // Clicks every button whose text equals the label; if none matches, nothing is pressed and the
    // caller's later wait is what fails.
    for (QPushButton *button : offer->findChildren<QPushButton *>())
        if (button->text() == label)
            QTest::mouseClick(button, Qt::LeftButton);
}

// Pipes the PDF bytes through the pdftotext tool, which reads standard input and writes standard
// output (the two "-" arguments), and returns whatever text it produced; if the tool is absent or
// has not finished within 30 seconds, the result is empty or partial, and a later contains() check
// fails.
QString pdfText(const QByteArray &pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-"), QStringLiteral("-")});
    process.write(pdf);
    process.closeWriteChannel();
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

class TestExportFlows : public QObject {
    Q_OBJECT
private slots:
    // Export then read back: every item, the trash included.
    void encryptedExportRoundTrip()
    {
        AppHarness h;
        auto *settings = h.openTab<SettingsScreen>(3);
        AppModel &model = h.app->model();
        // Two items, one of them moved to the trash right away: the export must still carry the
        // trashed one.
        test::addItem(model, ItemType::website, QStringLiteral("Bank"), {{QStringLiteral("password"), "pw-1"}});
        const QString old =
            test::addItem(model, ItemType::apiToken, QStringLiteral("Old token"), {{QStringLiteral("token"), "t"}});
        test::run(model.deleteItem(old));

        QTest::mouseClick(settings->row(QStringLiteral("export")), Qt::LeftButton);
        auto *dialog = layer<NewPassphraseDialog>(settings, QStringLiteral("newPassphraseDialog"));
        QVERIFY(dialog);
        // "seven77" has 7 characters: even when both entries match, the export button stays off,
        // while the 11-character "long enough" below is accepted.
        type(dialog->passphraseField(), QStringLiteral("seven77"));
        type(dialog->confirmField(), QStringLiteral("seven77"));
        QVERIFY(!dialog->exportButton()->isEnabled()); // 7 characters
        type(dialog->passphraseField(), QStringLiteral("long enough"));
        // Differs from the passphrase only in the case of its last letter, so the match is checked
        // case-sensitively and the mismatch message shows.
        type(dialog->confirmField(), QStringLiteral("long enougH"));
        QVERIFY(!dialog->exportButton()->isEnabled());
        QVERIFY(dialog->errorLabel()->isVisibleTo(dialog));
        QCOMPARE(dialog->errorLabel()->text(), QStringLiteral("The two entries do not match."));
        type(dialog->confirmField(), QStringLiteral("long enough"));
        QVERIFY(!dialog->errorLabel()->isVisibleTo(dialog));
        QVERIFY(dialog->exportButton()->isEnabled());
        QTest::mouseClick(dialog->exportButton(), Qt::LeftButton);

        // Saving runs asynchronously; the message bar text is what tells the test it is finished.
        QTRY_COMPARE(h.app->messageBar().text(), QStringLiteral("Vault exported."));
        QCOMPARE(h.documents.saved.size(), 1);
        // Only the prefix and the extension of the saved name are fixed; the part between them is
        // not checked.
        QVERIFY(h.documents.saved.first().startsWith(QStringLiteral("tavlik-")));
        QVERIFY(h.documents.saved.first().endsWith(QStringLiteral(".tvk")));
        QStringList names;
        // Decrypting with the export passphrase rather than the master one proves the file is
        // keyed to the new passphrase; the names are sorted so the order of the export does not
        // matter.
        for (const ItemData &item : test::run(TvkFile::read(h.documents.lastBytes, QStringLiteral("long enough"))))
            names << item.name;
        names.sort();
        QCOMPARE(names, (QStringList{QStringLiteral("Bank"), QStringLiteral("Old token")}));
    }

    void paperVaultWithoutKit()
    {
        AppHarness h;
        auto *settings = h.openTab<SettingsScreen>(3);
        AppModel &model = h.app->model();
        test::addItem(model, ItemType::website, QStringLiteral("Bank"), {{QStringLiteral("password"), "pw-1"}});
        // A snapshot of the vault's recovery kit, so the end of the test can show that a paper
        // vault made without a kit leaves it untouched.
        const std::optional<QString> kitBefore = model.doc()->vaultKeyRecovery;
        QTest::mouseClick(settings->row(QStringLiteral("paper")), Qt::LeftButton);
        QWidget *question = layer(settings, QStringLiteral("paperKitQuestion"));
        QVERIFY(question);
        QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("withoutKit")), Qt::LeftButton);
        choose(settings, QStringLiteral("Save as PDF"));
        QTRY_COMPARE(h.documents.saved, QStringList{QStringLiteral("tavlik-coffre-papier.pdf")});
        QVERIFY(h.documents.lastBytes.startsWith("%PDF"));
        // Extracting the PDF's text proves the item's name is really printed in the document, not
        // only that a PDF was saved.
        QVERIFY(pdfText(h.documents.lastBytes).contains(QStringLiteral("Bank")));
        QCOMPARE(model.doc()->vaultKeyRecovery, kitBefore);
    }

    // With a new kit: the kit changes only once the PDF went to the printer
    // or to a file; a dismissed choice keeps the old kit working.
    void paperVaultWithANewKit_data()
    {
        // An empty choice dismisses the print-or-save offer with Escape instead of pressing one of
        // its buttons.
        QTest::addColumn<QString>("choice");    // "" dismisses the print-or-save dialog
        QTest::addColumn<bool>("vaultRefuses"); // the kit cannot be written after the PDF went out
        QTest::newRow("saved") << "Save as PDF" << false;
        QTest::newRow("printed") << "Print" << false;
        QTest::newRow("dismissed") << "" << false;
        QTest::newRow("printed, then the vault refuses the kit") << "Print" << true;
    }
    void paperVaultWithANewKit()
    {
        QFETCH(QString, choice);
        QFETCH(bool, vaultRefuses);
        AppHarness h;
        auto *settings = h.openTab<SettingsScreen>(3);
        AppModel &model = h.app->model();
        const std::optional<QString> kitBefore = model.doc()->vaultKeyRecovery;
        QTest::mouseClick(settings->row(QStringLiteral("paper")), Qt::LeftButton);
        QWidget *question = layer(settings, QStringLiteral("paperKitQuestion"));
        QVERIFY(question);
        QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("withKit")), Qt::LeftButton);
        // Asking for a new kit first asks for the master password; Return submits the prompt.
        PasswordPromptDialog *prompt = nullptr;
        QTRY_VERIFY((prompt = settings->window()->findChild<PasswordPromptDialog *>()));
        type(prompt->field(), kMaster);
        QTest::keyClick(prompt->field(), Qt::Key_Return);
        if (choice.isEmpty()) {
            QWidget *offer = nullptr;
            QTRY_VERIFY((offer = layer(settings, QStringLiteral("offerPdf"))));
            QTest::keyClick(offer, Qt::Key_Escape);
            QTRY_VERIFY(!layer(settings, QStringLiteral("offerPdf")));
            // A short wait lets any late kit write happen before the test asserts that the kit and
            // the outputs are unchanged.
            QTest::qWait(50);
            QCOMPARE(model.doc()->vaultKeyRecovery, kitBefore);
            QVERIFY(h.documents.saved.isEmpty() && h.documents.printed.isEmpty());
            return;
        }
        if (vaultRefuses) {
            QTRY_VERIFY(layer(settings, QStringLiteral("offerPdf")));
            // Read-only is switched on only once the offer is shown, so the PDF still goes to the
            // printer and only the kit write that follows it fails.
            model.setReadOnly(true);
            choose(settings, choice);
            QTRY_VERIFY(h.app->messageBar().text().startsWith(
                QStringLiteral("The paper vault was made, but its new emergency kit could not be saved.")));
            QCOMPARE(h.documents.printed.size(), 1);
            QCOMPARE(model.doc()->vaultKeyRecovery, kitBefore);
            return;
        }
        choose(settings, choice);
        // The kit changes only after the PDF was delivered, so this waits for the change rather
        // than checking it at once.
        QTRY_VERIFY(model.doc()->vaultKeyRecovery != kitBefore);
        QVERIFY(h.documents.lastBytes.startsWith("%PDF"));
        QVERIFY(!model.kitUnconfirmed());
    }
};

QTEST_MAIN(TestExportFlows)
#include "tst_export_flows.moc"

// The landed screens as a demanding designer and a keyboard user meet them:
// live theme and language switches, geometry, keyboard order and names.
#include "main/screen_probe.h"

#include "ui/screens/create_vault_screen.h"
#include "ui/widgets/centered_column.h"
#include "ui/widgets/password_field.h"

#include "ui/theme/fonts.h"
#include "ui/widgets/qr_view.h"

#include <QFile>
#include <QScrollArea>

using namespace tavlik;
using test::AppHarness;

namespace {

// Window size for the wide rows of geometry; the narrow size below is the only one at which
// geometry checks the side margins, and renderedDetails starts its vault at that size too.
const QSize kWide(1280, 820);
// At 420 pixels wide, the column content must sit exactly CenteredColumn::kSideMargin from both
// page edges.
const QSize kNarrow(420, 820);

// Waits for what opening a screen starts (the kit's document, a dialog).
void settle(QWidget *page, const QString &screen)
{
    // Only the "offer-pdf" screen gets an extra wait. QTRY_VERIFY keeps running the event loop
    // until a child named "offerPdf" exists, and fails on timeout.
    if (screen == u"offer-pdf")
        QTRY_VERIFY(page->findChild<QWidget *>(QStringLiteral("offerPdf")));
    // A zero wait still handles pending events, so layouts and posted work finish before anything
    // is measured or snapshotted.
    QTest::qWait(0);
}

// Builds data-row names such as "kit/dark" from the screen "kit" and the switch "dark".
QString rowName(const QString &screen, const QString &what) { return screen + u'/' + what; }

} // namespace

// Each private slot is a test function, and a slot ending in _data supplies the rows its partner
// runs once per row. The moc include at the end is needed because this Q_OBJECT class lives in a
// .cpp file.
class TestScreenPolish : public QObject {
    Q_OBJECT
private slots:
    // Each screen from test::screenNames() gets five rows: four languages and one dark-theme row.
    void liveSwitchMatchesAFreshBuild_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("language"); // empty: switch the theme to dark instead
        for (const QString &screen : test::screenNames()) {
            // Each row must change what the screen shows, because the test requires the snapshot
            // after the switch to differ from the one before it.
            for (const char *language : {"fr", "nl", "es", "it"})
                QTest::newRow(qPrintable(rowName(screen, QString::fromLatin1(language))))
                    << screen << QString::fromLatin1(language);
            QTest::newRow(qPrintable(rowName(screen, QStringLiteral("dark")))) << screen << QString();
        }
    }

    // A screen open during a switch shows exactly what the same screen built
    // in the new language or theme shows: texts, tooltips, accessible names,
    // colours of labels, marks, spinners and icons.
    void liveSwitchMatchesAFreshBuild()
    {
        QFETCH(QString, screen);
        QFETCH(QString, language);

        // The live harness keeps its screen open through the switch. The fresh harness below
        // builds the same screen already in the target state.
        AppHarness live;
        // Light to start with, whatever an earlier row left the palette in.
        live.preferences.setValue(QString::fromLatin1(preferenceKeys::themeMode), int(AppThemeMode::light));
        QWidget *page = test::openScreen(live, screen);
        settle(page, screen);
        // This snapshot is used only to prove that the switch changed something.
        const QStringList before = test::snapshot(page);
        // Both switches go through the app model, the path a user's action takes, rather than
        // through the stored preferences.
        if (language.isEmpty())
            test::run(live.app->model().setThemeMode(AppThemeMode::dark));
        else
            test::run(live.app->model().setLocaleOverride(language));
        // Rows made again for the new language replace the old ones once
        // the event loop deletes them.
        QCoreApplication::sendPostedEvents();
        // Snapshot taken after the posted deletions above, so the replaced rows no longer appear
        // in it.
        const QStringList switched = test::snapshot(page);

        // In the fresh harness the preference is set before the screen opens, so the screen is
        // built only once, directly in the new language or theme.
        AppHarness fresh;
        if (language.isEmpty())
            fresh.preferences.setValue(QString::fromLatin1(preferenceKeys::themeMode), int(AppThemeMode::dark));
        else
            fresh.preferences.setValue(QString::fromLatin1(preferenceKeys::locale), language);
        QWidget *freshPage = test::openScreen(fresh, screen);
        settle(freshPage, screen);
        const QStringList built = test::snapshot(freshPage);

        // Guards against an empty pass: without a real change, two identical default snapshots
        // could still match the fresh build.
        QVERIFY(switched != before);
        // Checking the sizes first and then each entry means a failure reports the first differing
        // pair, not a bare mismatch of whole lists.
        QCOMPARE(switched.size(), built.size());
        for (qsizetype i = 0; i < built.size(); ++i)
            QCOMPARE(switched.at(i), built.at(i));
    }

    // Six screens, two sizes and five languages give 60 rows, named like "unlock/narrow/fr".
    // Unlike the live-switch rows, these include "en".
    void geometry_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("language");
        for (const char *screen : {"welcome", "create", "unlock", "recover", "kit", "editor"})
            for (const auto &[sizeName, size] : {std::pair{"wide", kWide}, std::pair{"narrow", kNarrow}})
                for (const char *language : {"en", "fr", "nl", "es", "it"})
                    QTest::newRow(qPrintable(QStringLiteral("%1/%2/%3").arg(screen, sizeName, language)))
                        << QString::fromLatin1(screen) << size << QString::fromLatin1(language);
    }

    // One height for every button; 24 units of side margin when narrow; the
    // unlock field exactly as wide as the buttons; no text clipped.
    void geometry()
    {
        QFETCH(QString, screen);
        QFETCH(QSize, size);
        QFETCH(QString, language);
        AppHarness h;
        h.preferences.setValue(QString::fromLatin1(preferenceKeys::locale), language);
        // The screen is opened at the row's window size, so the layout is computed for that width.
        QWidget *page = test::openScreen(h, screen, size);
        QTest::qWait(0);

        // Buttons hidden within the page are skipped, since their geometry plays no part in what
        // is shown.
        for (Button *button : page->findChildren<Button *>()) {
            if (!button->isVisibleTo(page))
                continue;
            // Every visible button must be exactly 44 pixels tall, whatever the screen, size or
            // language.
            QCOMPARE(button->height(), 44);
            // These screens have room for every label whole, in every language.
            QCOMPARE(button->shownLabel(), button->text());
        }
        // Each visible line edit must be at least as tall as its size hint, both empty and after
        // text is typed.
        for (QLineEdit *field : page->findChildren<QLineEdit *>()) {
            if (!field->isVisibleTo(page))
                continue;
            QVERIFY2(field->height() >= field->sizeHint().height(), qPrintable(field->placeholderText()));
            // Typing can swap the field's font (renderedDetails shows the hint face giving way to
            // the secret style), so the height is checked again. QTRY allows for a relayout that
            // lands a few events later.
            field->setText(QStringLiteral("Tr0ub4dor&3")); // a password field changes face
            QTRY_VERIFY2(field->height() >= field->sizeHint().height(), qPrintable(field->placeholderText()));
        }
        // Labels with empty text are skipped. Wrapped labels need the height their text takes at
        // their current width; unwrapped labels need at least their hinted width.
        for (QLabel *label : page->findChildren<QLabel *>()) {
            if (!label->isVisibleTo(page) || label->text().isEmpty())
                continue;
            if (label->wordWrap())
                QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(label->text()));
            else
                QVERIFY2(label->width() >= label->sizeHint().width(),
                         qPrintable(QStringLiteral("%1 %2<%3 parent %4 min %5")
                                        .arg(label->text())
                                        .arg(label->width())
                                        .arg(label->sizeHint().width())
                                        .arg(label->parentWidget()->width())
                                        .arg(label->parentWidget()->minimumSizeHint().width())));
        }

        // Every screen in the geometry rows is expected to hold a CenteredColumn; a missing one
        // fails the row.
        auto *column = page->findChild<CenteredColumn *>();
        QVERIFY(column);
        // Mapping the content's origin to the page gives its rectangle in page coordinates, the
        // same frame as page->width().
        const QRect content(column->content()->mapTo(page, QPoint(0, 0)), column->content()->size());
        if (size == kNarrow) {
            QCOMPARE(content.left(), CenteredColumn::kSideMargin);
            // QRect::right() is left + width − 1. With a page of 420, a margin of 24 and content
            // width 372, right is 395, and 420 − 395 − 1 = 24.
            QCOMPARE(page->width() - content.right() - 1, CenteredColumn::kSideMargin);
        }

        // qobject_cast yields null for every other screen, so only the unlock rows compare the
        // field with the button.
        if (auto *unlock = qobject_cast<UnlockScreen *>(page)) {
            const QRect field(unlock->passwordField()->mapTo(page, QPoint(0, 0)), unlock->passwordField()->size());
            const QRect button(unlock->unlockButton()->mapTo(page, QPoint(0, 0)), unlock->unlockButton()->size());
            QCOMPARE(field.left(), button.left());
            QCOMPARE(field.width(), button.width());
        }
    }

    // Each row lists accessible names in Tab order, starting from the widget that holds focus
    // right after the screen opens. Names may repeat, as "Copy" and "Save" do; only the sequence
    // counts.
    void keyboardOrderAndNames_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QStringList>("order"); // accessible names, from the first focus
        QTest::newRow("welcome") << QStringLiteral("welcome")
                                 << QStringList{QStringLiteral("Create a vault"),
                                                QStringLiteral("I already have an account")};
        QTest::newRow("create") << QStringLiteral("create")
                                << QStringList{QStringLiteral("Master password"),
                                               QStringLiteral("Confirm the master password"),
                                               QStringLiteral("Create the vault"), QStringLiteral("Back")};
        QTest::newRow("unlock") << QStringLiteral("unlock")
                                << QStringList{QStringLiteral("Master password"), QStringLiteral("Unlock"),
                                               QStringLiteral("Forgot password")};
        QTest::newRow("recover") << QStringLiteral("recover")
                                 << QStringList{QStringLiteral("Recovery kit"), QStringLiteral("New master password"),
                                                QStringLiteral("Confirm the master password"),
                                                QStringLiteral("Recover and unlock"), QStringLiteral("Back")};
        QTest::newRow("kit") << QStringLiteral("kit")
                             << QStringList{QStringLiteral("Emergency kit"), QStringLiteral("Print or save as PDF"),
                                            QStringLiteral("I saved my recovery key")};
        QTest::newRow("password-prompt") << QStringLiteral("password-prompt")
                                         << QStringList{QStringLiteral("Master password"), QStringLiteral("Cancel"),
                                                        QStringLiteral("Continue")};
        QTest::newRow("name-confirm") << QStringLiteral("name-confirm")
                                      << QStringList{QStringLiteral("Bank"), QStringLiteral("Cancel")};
        QTest::newRow("chooser") << QStringLiteral("chooser")
                                 << QStringList{QStringLiteral("SSH server"), QStringLiteral("Mail account"),
                                                QStringLiteral("Website"),    QStringLiteral("SSH key"),
                                                QStringLiteral("API token"),  QStringLiteral("Crypto wallet"),
                                                QStringLiteral("Secure note")};
        // Wide vault with an item selected: search, list, the detail pane,
        // the app's rail and lock, the categories and "New item".
        QTest::newRow("vault") << QStringLiteral("vault")
                               << QStringList{QStringLiteral("Search a host, an account…"),
                                              QStringLiteral("Vault"),
                                              QStringLiteral("Favorite"),
                                              QStringLiteral("Edit"),
                                              QStringLiteral("Close"),
                                              QStringLiteral("Copy"),
                                              QStringLiteral("Reveal"),
                                              QStringLiteral("Copy"),
                                              QStringLiteral("Delete"),
                                              QStringLiteral("Vault"),
                                              QStringLiteral("Generator"),
                                              QStringLiteral("Health"),
                                              QStringLiteral("Settings"),
                                              QStringLiteral("Lock"),
                                              QStringLiteral("All items"),
                                              QStringLiteral("SSH server"),
                                              QStringLiteral("Mail account"),
                                              QStringLiteral("Website"),
                                              QStringLiteral("SSH key"),
                                              QStringLiteral("API token"),
                                              QStringLiteral("Crypto wallet"),
                                              QStringLiteral("Secure note"),
                                              QStringLiteral("Trash"),
                                              QStringLiteral("New item")};
        QTest::newRow("detail") << QStringLiteral("detail")
                                << QStringList{QStringLiteral("Favorite"), QStringLiteral("Edit"),
                                               QStringLiteral("Copy"),     QStringLiteral("Reveal"),
                                               QStringLiteral("Copy"),     QStringLiteral("Delete"),
                                               QStringLiteral("Back")};
        QTest::newRow("generator") << QStringLiteral("generator")
                                   << QStringList{QStringLiteral("Generator"),  QStringLiteral("Password"),
                                                  QStringLiteral("Length"),     QStringLiteral("Uppercase"),
                                                  QStringLiteral("Digits"),     QStringLiteral("Symbols"),
                                                  QStringLiteral("Regenerate"), QStringLiteral("Copy"),
                                                  QStringLiteral("Vault"),      QStringLiteral("Generator"),
                                                  QStringLiteral("Health"),     QStringLiteral("Settings"),
                                                  QStringLiteral("Lock")};
        QTest::newRow("editor") << QStringLiteral("editor")
                                << QStringList{QStringLiteral("Name"),
                                               QStringLiteral("Website address"),
                                               QStringLiteral("Username"),
                                               QStringLiteral("Password"),
                                               QStringLiteral("Generator"),
                                               QStringLiteral("Reveal"),
                                               QStringLiteral("Authenticator key (2FA)"),
                                               QStringLiteral("Reveal"),
                                               QStringLiteral("Favorite"),
                                               QStringLiteral("Save"),
                                               QStringLiteral("Back"),
                                               QStringLiteral("Save")};
    }

    // Tab goes down each screen in reading order (the back control last) and
    // every stop has a name a screen reader can say.
    void keyboardOrderAndNames()
    {
        QFETCH(QString, screen);
        QFETCH(QStringList, order);
        AppHarness h;
        QWidget *page = test::openScreen(h, screen);
        // Focus and key events need an active window: until it is active, focusWidget() can be
        // null and Tab moves nothing.
        h.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&h.window));
        QTest::qWait(0);
        // The starting point is whichever widget the screen focuses on its own; a screen that
        // focuses nothing fails here.
        QWidget *first = QApplication::focusWidget();
        QVERIFY(first);
        // Real Tab presses, until the focus comes round to the start.
        QStringList names;
        QWidget *at = first;
        // The cap of 40 is above the longest expected list (24 names), so a focus loop that never
        // returns to the start ends instead of hanging.
        for (int i = 0; i < 40; ++i) {
            // The name is recorded before Tab is pressed, so the list starts with the first
            // widget, matching the data rows.
            names.append(test::accessibleNameOf(at));
            QTest::keyClick(at, Qt::Key_Tab);
            at = QApplication::focusWidget();
            if (at == first)
                break;
        }
        // Tells a real round trip apart from stopping at the cap.
        QCOMPARE(at, first);

        // Every control that can take the focus has a name.
        QWidget *scope = page->findChild<Overlay *>() ? static_cast<QWidget *>(page->findChild<Overlay *>()) : page;
        for (QWidget *w : scope->findChildren<QWidget *>())
            if (w->isVisibleTo(scope) && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
                QVERIFY2(!test::accessibleNameOf(w).isEmpty(), w->metaObject()->className());
        // The order is compared last, so a missing name is reported before an order mismatch.
        QCOMPARE(names, order);
    }

    // A vault whose file says "account_email": "" has no account: the unlock
    // subtitle names the app, never " · 1 item".
    void emptyAccountEmailCountsAsNone()
    {
        AppHarness h;
        // The app is dropped after the vault is created, so the file edited below is what the next
        // start reads.
        h.startWithLockedVault();
        h.app.reset();
        QFile file(h.vaultFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray text = file.readAll();
        file.close();
        // The key must be absent to begin with; otherwise the insert would produce a second
        // "account_email" member.
        QVERIFY(!text.contains("account_email"));
        // Inserts the member right after the first '{', with a trailing comma, so {"a":1} becomes
        // {"account_email":"","a":1}.
        text.insert(text.indexOf('{') + 1, "\"account_email\":\"\",");
        // Truncate discards the old contents before the new text is written.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        h.start();
        auto *unlock = h.root<UnlockScreen>();
        QVERIFY(unlock);
        QStringList texts;
        // All label texts are gathered, and one of them must read exactly "Tavlik · 0 items". On
        // failure they are printed joined by '|'.
        for (QLabel *label : unlock->findChildren<QLabel *>())
            texts.append(label->text());
        QVERIFY2(texts.contains(QStringLiteral("Tavlik \u00b7 0 items")), qPrintable(texts.join(u'|')));
    }

    // The details the renders showed: hints in the text face, plain inputs
    // at 15, disabled inputs sunk, the QR box outlined, title-bar icons in
    // `text`, the breach badge on the gauge's label row.
    void renderedDetails()
    {
        AppHarness h;
        // Starts at the narrow size and, in this test, reaches the recover screen through the
        // unlock screen's forgot button.
        h.startWithLockedVault(kNarrow);
        auto *unlock = h.root<UnlockScreen>();
        PasswordField *field = unlock->passwordField();
        // An empty password field shows its hint in the text face at 15 pixels.
        QVERIFY(field->showingHint());
        QCOMPARE(field->font().family(), textFont(15).family());
        QCOMPARE(field->font().pixelSize(), 15);
        // One character ends the hint state. The family then matches the secret style built from
        // the live tokens at size 16; only the family is compared.
        field->setText(QStringLiteral("x"));
        QVERIFY(!field->showingHint());
        QCOMPARE(field->font().family(), secretStyle(h.app->scope().tokens(), 16).font.family());
        field->clear();

        // The forgot button puts a RecoverScreen on top, and it is reached through h.top().
        unlock->forgotButton()->click();
        auto *recover = h.top<RecoverScreen>();
        QCOMPARE(recover->emailField()->font().pixelSize(), 15);
        auto *bar = recover->findChild<TitleBar *>();
        // The back button's glyph must use the theme's `text` colour, and its tooltip must read
        // "Back".
        QCOMPARE(bar->backButton()->glyphColor(), h.app->scope().tokens().text);
        QCOMPARE(bar->backButton()->toolTip(), QStringLiteral("Back"));

        // The badge starts on the row of the gauge's labels.
        recover->passwordField()->setText(QStringLiteral("Tr0ub4dor&3"));
        auto *gauge = recover->findChild<StrengthGauge *>();
        auto *badge = recover->findChild<BreachBadge *>();
        // The badge may appear only after later events, so visibility is polled before positions
        // are compared.
        QTRY_VERIFY(badge->isVisible());
        // The badge's top must equal the gauge's top plus StrengthGauge::kLabelTop, which is the
        // row of the gauge's labels.
        QCOMPARE(badge->mapTo(recover, QPoint(0, 0)).y(),
                 gauge->mapTo(recover, QPoint(0, 0)).y() + StrengthGauge::kLabelTop);

        // A disabled input shows it: the window's colour instead of `surface`.
        test::run(h.app->model().setThemeMode(AppThemeMode::dark));
        // The field is enabled and shown before the first grab, so it paints in its normal state.
        recover->emailField()->setEnabled(true);
        recover->emailField()->show();
        // Pixel (20, 20) is taken well inside the field, away from its outline.
        const QColor enabled = recover->emailField()->grab().toImage().pixelColor(20, 20);
        recover->emailField()->setEnabled(false);
        const QColor disabled = recover->emailField()->grab().toImage().pixelColor(20, 20);
        // name() gives #rrggbb, so the comparisons ignore alpha.
        QCOMPARE(enabled.name(), TavlikTokens::dark().surface.name());
        QCOMPARE(disabled.name(), TavlikTokens::dark().background.name());
    }

    // Five segments stay readable when empty: each empty segment's edge
    // differs from the window behind it.
    void emptyGaugeReadsAsFiveSegments()
    {
        AppHarness h;
        // The light theme is forced so the window colour used in the scan is known.
        h.preferences.setValue(QString::fromLatin1(preferenceKeys::themeMode), int(AppThemeMode::light));
        h.startWithLockedVault();
        h.root<UnlockScreen>()->forgotButton()->click();
        auto *gauge = h.top<RecoverScreen>()->findChild<StrengthGauge *>();
        // The scan below assumes an empty gauge, with no segment filled.
        QCOMPARE(gauge->filledSegments(), 0);
        const QImage image = gauge->grab().toImage();
        const QColor window = TavlikTokens::light().background;
        int segments = 0;
        bool inSegment = false;
        // Walks the top pixel row. A pixel counts as ink when it is opaque and differs from the
        // window colour, and each switch from no ink to ink starts a new segment, so five
        // separated runs count as 5.
        for (int x = 0; x < image.width(); ++x) {
            const bool ink = image.pixelColor(x, 0) != window && image.pixelColor(x, 0).alpha() > 0;
            if (ink && !inSegment)
                ++segments;
            inSegment = ink;
        }
        QCOMPARE(segments, 5);
        // A tenth of the way across falls in the middle of the first of five equal segments. Its
        // lightness, on QColor's 0–255 scale, must differ from the window's by at least 20.
        const QColor edge = image.pixelColor(image.width() / 10, 0);
        QVERIFY(qAbs(edge.lightness() - window.lightness()) >= 20);
    }

    void kitQrBoxIsOutlined()
    {
        AppHarness h;
        // Light theme, so the border token and the white interior have known values.
        h.preferences.setValue(QString::fromLatin1(preferenceKeys::themeMode), int(AppThemeMode::light));
        QWidget *page = test::openScreen(h, QStringLiteral("kit"));
        auto *qr = page->findChild<QrView *>();
        // The box is the QR view's direct parent: its top pixel row must be the border colour, and
        // pixel row 5 must already be white inside.
        QWidget *box = qr->parentWidget();
        const QImage image = box->grab().toImage();
        QCOMPARE(image.pixelColor(box->width() / 2, 0).name(), TavlikTokens::light().border.name());
        QCOMPARE(image.pixelColor(box->width() / 2, 5).name(), QStringLiteral("#ffffff"));
    }
};

// QTEST_MAIN supplies main(), creates the application object and runs every test slot in order.
QTEST_MAIN(TestScreenPolish)
#include "tst_screen_polish.moc"

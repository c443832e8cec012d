#include "support/stderr_capture.h"
#include "ui/ui_harness.h"
#include "ui/widgets/breach_badge.h"
#include "ui/widgets/button.h"
#include "ui/widgets/category_badge.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/message_bar.h"
#include "ui/widgets/name_confirm_dialog.h"
#include "ui/widgets/qr_view.h"
#include "ui/widgets/secret_row.h"
#include "ui/widgets/strength_gauge.h"
#include "ui/widgets/totp_ring.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace tavlik;
using namespace std::chrono_literals;
using test::UiHarness;

namespace {

// A host window with the app-wide message bar.
struct Screen {
    explicit Screen(UiHarness &h) : bar(new MessageBar(h.scope, &window))
    {
        window.resize(800, 600);
        window.show();
    }
    QWidget window;
    MessageBar *bar;
};

} // namespace

class TestControls : public QObject {
    Q_OBJECT
private slots:
    void maskedSecretsShowTwelveBullets_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("one character") << "x";
        QTest::newRow("500 characters") << QString(500, u'a');
    }
    void maskedSecretsShowTwelveBullets()
    {
        QFETCH(QString, value);
        UiHarness h;
        SecretRow row(h.scope, {QStringLiteral("Password"), value, true, true});
        QCOMPARE(row.displayedText(), QString(12, QChar(0x2022)));
        QCOMPARE(row.accessibleName(), QStringLiteral("Password"));
        QCOMPARE(row.accessibleDescription(), QStringLiteral("Password, Hide"));
        QCOMPARE(row.revealButton()->toolTip(), QStringLiteral("Reveal"));
        row.toggleReveal();
        QCOMPARE(row.displayedText(), value);
        QCOMPARE(row.revealButton()->toolTip(), QStringLiteral("Hide"));
        QCOMPARE(row.accessibleDescription(), QString());
    }

    void copyingAMaskedSecretCopiesItWhole()
    {
        UiHarness h;
        Screen screen(h);
        const QString key = QStringLiteral(
            "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n-----END OPENSSH PRIVATE KEY-----");
        SecretRow row(h.scope, {QStringLiteral("Private key"), key, true, true, true}, &screen.window);
        QVERIFY(row.copyButton()->isEnabled());
        QTest::mouseClick(row.copyButton(), Qt::LeftButton);
        QCOMPARE(h.clipboard.writes, QStringList{key});
        QCOMPARE(screen.bar->text(), QStringLiteral("Copied. Clipboard will clear in 30 s."));
    }

    void aFailedCopyIsSaidAndLogged()
    {
        UiHarness h;
        Screen screen(h);
        h.clipboard.broken = true;
        SecretRow row(h.scope, {QStringLiteral("Password"), QStringLiteral("pw"), true}, &screen.window);
        test::StderrCapture errors;
        QTest::mouseClick(row.copyButton(), Qt::LeftButton);
        QCOMPARE(screen.bar->text(), h.scope.l10n().errorGeneric());
        QVERIFY2(errors.text().contains("tavlik: copy failed: clipboard unavailable"), errors.text().constData());
    }

    void copyMessageDuration_data()
    {
        QTest::addColumn<int>("clipboardSeconds");
        QTest::addColumn<int>("shownSeconds");
        QTest::newRow("30 s clamps to 6") << 30 << 6;
        QTest::newRow("1 s clamps to 2") << 1 << 2;
        QTest::newRow("4 s stays") << 4 << 4;
    }
    void copyMessageDuration()
    {
        QFETCH(int, clipboardSeconds);
        QFETCH(int, shownSeconds);
        UiHarness h;
        test::run(h.model.setClipboardSeconds(clipboardSeconds));
        Screen screen(h);
        SecretRow row(h.scope, {QStringLiteral("Username"), QStringLiteral("alice")}, &screen.window);
        row.copy();
        QVERIFY(screen.bar->showing());
        h.time.advance(std::chrono::seconds(shownSeconds) - 1ms);
        QVERIFY(screen.bar->showing());
        h.time.advance(1ms);
        QVERIFY(!screen.bar->showing());
    }

    void emptyValueCannotBeCopied()
    {
        UiHarness h;
        SecretRow row(h.scope, {QStringLiteral("Token"), QString(), true});
        QVERIFY(!row.copyButton()->isEnabled());
        row.copy();
        QVERIFY(h.clipboard.writes.isEmpty());
    }

    void revealingAgainRestartsTheFullDelay()
    {
        UiHarness h;
        test::run(h.model.setRevealSeconds(10));
        SecretRow row(h.scope, {QStringLiteral("Password"), QStringLiteral("pw"), true});
        row.toggleReveal();
        h.time.advance(8s);
        row.toggleReveal(); // hide
        row.toggleReveal(); // reveal again: a fresh 10 s
        h.time.advance(9s);
        QVERIFY(row.revealed());
        h.time.advance(1s);
        QVERIFY(!row.revealed());
        QCOMPARE(row.displayedText(), SecretRow::kMask);
    }

    void rowGoneCancelsItsTimer()
    {
        UiHarness h;
        const int before = h.time.activeTimers();
        {
            SecretRow row(h.scope, {QStringLiteral("Password"), QStringLiteral("pw"), true});
            row.toggleReveal();
            QCOMPARE(h.time.activeTimers(), before + 1);
        }
        QCOMPARE(h.time.activeTimers(), before);
    }

    void rebuildingKeepsTheRevealedState()
    {
        UiHarness h;
        SecretRow row(h.scope, {QStringLiteral("Password"), QStringLiteral("pw"), true});
        row.toggleReveal();
        row.setContent({QStringLiteral("Password"), QStringLiteral("pw2"), true});
        QVERIFY(row.revealed());
        QCOMPARE(row.displayedText(), QStringLiteral("pw2"));
    }

    void totpRingColours_data()
    {
        QTest::addColumn<int>("advanceSeconds");
        QTest::addColumn<int>("remaining");
        QTest::addColumn<bool>("accent");
        QTest::newRow("20 s left") << 0 << 20 << true;
        QTest::newRow("7 s left") << 13 << 7 << true;
        QTest::newRow("6 s left") << 14 << 6 << false;
        QTest::newRow("1 s left") << 19 << 1 << false;
        QTest::newRow("next step") << 20 << 30 << true;
    }
    void totpRingColours()
    {
        QFETCH(int, advanceSeconds);
        QFETCH(int, remaining);
        QFETCH(bool, accent);
        UiHarness h;
        TotpRing ring(h.scope, QStringLiteral("JBSWY3DPEHPK3PXP"));
        h.time.advance(std::chrono::seconds(advanceSeconds)); // the ring refreshes every second
        QCOMPARE(ring.code()->remaining, remaining);
        QCOMPARE(ring.ring()->remaining(), remaining);
        QCOMPARE(ring.ring()->strokeColor(), accent ? h.scope.tokens().accent : h.scope.tokens().warning);
        QCOMPARE(ring.displayedText(), ring.code()->grouped());
        QCOMPARE(ring.displayedText(), totpNow(QStringLiteral("JBSWY3DPEHPK3PXP"), h.time).grouped());
    }

    void invalidKeyShowsADash()
    {
        UiHarness h;
        TotpRing ring(h.scope, QStringLiteral("not base32!"));
        QCOMPARE(ring.displayedText(), QStringLiteral("\u2014"));
        QVERIFY(ring.error());
        ring.setKey(QStringLiteral("JBSWY3DPEHPK3PXP"));
        QCOMPARE(ring.displayedText().size(), 7);
        const int before = h.time.activeTimers();
        {
            TotpRing other(h.scope, QStringLiteral("JBSWY3DPEHPK3PXP"));
            QCOMPARE(h.time.activeTimers(), before + 1);
        }
        QCOMPARE(h.time.activeTimers(), before);
    }

    void strengthGauge_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("segments");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("color"); // token name
        QTest::newRow("empty") << "" << 0 << "Very weak"
                               << "textMuted";
        QTest::newRow("weak") << "hunter2" << 1 << "Weak"
                              << "danger";
        QTest::newRow("excellent") << "correct horse battery staple 42!" << 5 << "Excellent"
                                   << "success";
    }
    void strengthGauge()
    {
        QFETCH(QString, password);
        QFETCH(int, segments);
        QFETCH(QString, color);
        UiHarness h;
        StrengthGauge gauge(h.scope);
        gauge.setPassword(password);
        QCOMPARE(gauge.filledSegments(), segments);
        QTEST(gauge.levelText(), "label");
        const TavlikTokens &t = h.scope.tokens();
        const QColor expected = color == "textMuted" ? t.textMuted : color == "danger" ? t.danger : t.success;
        QCOMPARE(gauge.labelColor(), expected);
        if (password.isEmpty())
            QCOMPARE(gauge.bitsText(), QStringLiteral("\u2248 0 bits of entropy"));
    }

    void strengthLevelColours_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("strength");
        QTest::addColumn<QString>("color");
        QTest::newRow("very weak") << "abc" << int(Strength::veryWeak) << "danger";
        QTest::newRow("medium") << "kitchen42" << int(Strength::medium) << "warning";
        QTest::newRow("good") << "Tr0ub4dor&3" << int(Strength::good) << "success";
    }
    void strengthLevelColours()
    {
        QFETCH(QString, password);
        QFETCH(int, strength);
        QFETCH(QString, color);
        UiHarness h;
        StrengthGauge gauge(h.scope);
        gauge.setPassword(password);
        QCOMPARE(int(gauge.estimate().strength), strength);
        const TavlikTokens &t = h.scope.tokens();
        QCOMPARE(gauge.levelColor(), color == "danger" ? t.danger : color == "warning" ? t.warning : t.success);
        QCOMPARE(gauge.labelColor(), gauge.levelColor());
    }

    // Typing a 10-character password quickly: checking from the fourth
    // character, one lookup 650 ms after the last keystroke.
    void breachBadgeDebounces()
    {
        UiHarness h;
        BreachBadge badge(h.scope, false);
        const QString password = QStringLiteral("qwertyuiop");
        for (int length = 1; length <= password.size(); ++length) {
            badge.setPassword(password.left(length));
            QCOMPARE(badge.state(), length > 3 ? BreachBadge::State::checking : BreachBadge::State::idle);
            h.time.advance(600ms);
        }
        QVERIFY(h.lookups.asked.isEmpty());
        h.time.advance(49ms);
        QVERIFY(h.lookups.asked.isEmpty());
        h.time.advance(1ms);
        QCOMPARE(h.lookups.asked, QStringList{password});
        h.lookups.answer(password, 3);
        QTRY_COMPARE(badge.state(), BreachBadge::State::breached);
        QCOMPARE(badge.text(),
                 QStringLiteral("Compromised password: seen 3 times in breaches. Change it on the account concerned."));
        QCOMPARE(badge.color(), h.scope.tokens().danger);
    }

    void shorteningHidesAndRestoringLooksUpAgain()
    {
        UiHarness h;
        BreachBadge badge(h.scope, true);
        badge.setPassword(QStringLiteral("abcd"));
        h.time.advance(650ms);
        h.lookups.answer(QStringLiteral("abcd"), 0);
        QTRY_COMPARE(badge.state(), BreachBadge::State::clean);
        badge.setPassword(QStringLiteral("abc"));
        QCOMPARE(badge.state(), BreachBadge::State::idle);
        QVERIFY(badge.isHidden());
        badge.setPassword(QStringLiteral("abcd"));
        QCOMPARE(badge.state(), BreachBadge::State::checking);
        h.time.advance(650ms);
        QCOMPARE(h.lookups.asked.size(), 2);
        QTRY_COMPARE(badge.state(), BreachBadge::State::clean);
    }

    void unreachableServiceShowsOffline()
    {
        UiHarness h;
        BreachBadge badge(h.scope, false);
        badge.setPassword(QStringLiteral("secret-1"));
        h.time.advance(650ms);
        h.lookups.answer(QStringLiteral("secret-1"), std::nullopt);
        QTRY_COMPARE(badge.state(), BreachBadge::State::offline);
        QCOMPARE(badge.text(), QStringLiteral("Breach check unavailable"));
    }

    void lateAnswerForAnOlderTextIsDropped()
    {
        UiHarness h;
        BreachBadge badge(h.scope, false);
        badge.setPassword(QStringLiteral("first-text"));
        h.time.advance(650ms);
        badge.setPassword(QStringLiteral("second-text"));
        h.lookups.answer(QStringLiteral("first-text"), 99);
        QTest::qWait(10);
        QCOMPARE(badge.state(), BreachBadge::State::checking);
        h.time.advance(650ms);
        h.lookups.answer(QStringLiteral("second-text"), 0);
        QTRY_COMPARE(badge.state(), BreachBadge::State::clean);
    }

    void badgeGoneBeforeTheAnswer()
    {
        UiHarness h;
        auto *badge = new BreachBadge(h.scope, false);
        badge->setPassword(QStringLiteral("vanishing"));
        h.time.advance(650ms);
        delete badge;
        h.lookups.answer(QStringLiteral("vanishing"), 1); // must not touch the deleted badge
        QTest::qWait(10);
    }

    void qrViewModuleArea()
    {
        QrView view(QStringLiteral("tavlik://recover?kit=AAAA"), 190);
        QCOMPARE(view.moduleArea(), QRectF(12, 12, 166, 166));
        QVERIFY(view.matrix().size >= 21);
        const QImage image = view.grab().toImage();
        QCOMPARE(image.pixelColor(95, 2).rgb(), qRgb(255, 255, 255));     // white even in dark mode
        QCOMPARE(image.pixelColor(14, 14).rgb(), qRgb(0x0D, 0x16, 0x24)); // finder pattern corner
    }

    void categoryBadgeNamesItsType()
    {
        UiHarness h;
        CategoryBadge badge(h.scope, ItemType::apiToken, 40);
        QCOMPARE(badge.accessibleName(), QStringLiteral("API token"));
        h.scope.setLanguage(QStringLiteral("fr"));
        QCOMPARE(badge.accessibleName(), QStringLiteral("Jeton d'API"));
        QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        badge.render(&image, {}, {}, QWidget::DrawChildren);
        QCOMPARE(image.pixelColor(3, 20).alpha(), qRound(0.14 * 255)); // the 14 % square
    }

    void nameConfirmDialog()
    {
        UiHarness h;
        QWidget window;
        window.resize(800, 600);
        window.show();
        const NameConfirmDialog::Texts texts{[] { return QStringLiteral("Delete \"Bank\"?"); },
                                             [] { return QStringLiteral("Type its name"); }, QStringLiteral("Bank"),
                                             [] { return QStringLiteral("Delete"); }};
        auto *dialog = new NameConfirmDialog(h.scope, &window, texts);
        dialog->open(dialog->field());
        QVERIFY(!dialog->confirmButton()->isEnabled());
        QTest::keyClicks(dialog->field(), QStringLiteral("bank"));
        QVERIFY(!dialog->confirmButton()->isEnabled()); // letter case matters
        dialog->field()->setText(QStringLiteral("  Bank "));
        QVERIFY(dialog->confirmButton()->isEnabled()); // blanks around do not
        QCOMPARE(dialog->field()->placeholderText(), QStringLiteral("Bank"));
    }

    void nameConfirmDialogResults_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("expected"); // -1 nothing, 0 false, 1 true
        QTest::newRow("confirm") << "confirm" << 1;
        QTest::newRow("cancel") << "cancel" << 0;
        QTest::newRow("escape") << "escape" << -1;
        QTest::newRow("window closes") << "destroy" << -1;
    }
    void nameConfirmDialogResults()
    {
        QFETCH(QString, action);
        QFETCH(int, expected);
        UiHarness h;
        auto *window = new QWidget;
        window->resize(800, 600);
        window->show();
        std::optional<std::optional<bool>> outcome;
        auto asking = [&]() -> QCoro::Task<> {
            auto task = NameConfirmDialog::ask(h.scope, window,
                                               {[] { return QStringLiteral("t"); }, [] { return QStringLiteral("m"); },
                                                QStringLiteral("Bank"), [] { return QStringLiteral("Delete"); }});
            outcome = co_await task;
        };
        QCoro::Task<> running = asking();
        auto *dialog = window->findChild<NameConfirmDialog *>();
        QVERIFY(dialog);
        if (action == "confirm") {
            dialog->field()->setText(QStringLiteral("Bank"));
            QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        } else if (action == "cancel") {
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        } else if (action == "escape") {
            QTest::keyClick(dialog->field(), Qt::Key_Escape);
        } else {
            delete window;
            window = nullptr;
        }
        QTRY_VERIFY(outcome.has_value());
        const int got = !*outcome ? -1 : **outcome ? 1 : 0;
        QCOMPARE(got, expected);
        delete window;
    }
};

QTEST_MAIN(TestControls)
#include "tst_controls.moc"

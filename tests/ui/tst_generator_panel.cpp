// The generator panel in the tab (copy) and in the editor's sheet (use):
// mode, length and switch rules, a new text for every change, and the sheet
// as a dialog or a bottom sheet.
#include "core/passwords/generator.h"
#include "ui/screens/generator_panel.h"
#include "ui/ui_harness.h"
#include "ui/widgets/bottom_sheet.h"
#include "ui/widgets/button.h"
#include "ui/widgets/strength_gauge.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTextEdit>

using namespace tavlik;
using test::UiHarness;

namespace {

bool hasClass(const QString &text, const char *set)
{
    for (const QChar c : text)
        if (QByteArrayView(set).contains(char(c.unicode())))
            return true;
    return false;
}

// What the panel shows agrees with the text it made.
void requireConsistent(const GeneratorPanel &panel)
{
    const QString text = panel.text();
    QCOMPARE(text.size(), panel.options().length);
    QCOMPARE(panel.resultView()->toPlainText(), text);
    QCOMPARE(panel.lengthSlider()->value(), panel.options().length);
    QCOMPARE(panel.lengthLabel()->text(), QString::number(panel.options().length));
    QVERIFY(panel.modeButton(panel.options().mode)->isChecked());
}

} // namespace

class TestGeneratorPanel : public QObject {
    Q_OBJECT
private slots:
    void startsWithATwentyCharacterPassword()
    {
        UiHarness h;
        GeneratorPanel panel(h.scope, false, GeneratorMode::password);
        QCOMPARE(panel.options(), GeneratorOptions{});
        requireConsistent(panel);
        for (const char *set :
             {generatorSets::lower, generatorSets::upper, generatorSets::digits, generatorSets::symbols})
            QVERIFY(hasClass(panel.text(), set));
        QVERIFY(panel.uppercaseSwitch()->isVisibleTo(&panel));
        QVERIFY(panel.symbolsSwitch()->isVisibleTo(&panel));
        QCOMPARE(panel.mainButton()->text(), QStringLiteral("Copy"));
        QCOMPARE(panel.lengthSlider()->minimum(), 8);
        QCOMPARE(panel.lengthSlider()->maximum(), 64);
    }

    // A mode resets the length and keeps the three switches' values; what a
    // mode does not use is hidden, not changed.
    void modesKeepTheSwitches()
    {
        UiHarness h;
        GeneratorPanel panel(h.scope, false, GeneratorMode::password);
        panel.symbolsSwitch()->click(); // off
        QVERIFY(!panel.options().symbols);
        panel.lengthSlider()->setValue(33);
        QCOMPARE(panel.options().length, 33);

        panel.modeButton(GeneratorMode::pin)->click();
        QCOMPARE(panel.options().mode, GeneratorMode::pin);
        QCOMPARE(panel.options().length, 6);
        QVERIFY(!panel.uppercaseSwitch()->isVisibleTo(&panel));
        QVERIFY(!panel.digitsSwitch()->isVisibleTo(&panel));
        QVERIFY(!panel.symbolsSwitch()->isVisibleTo(&panel));
        QCOMPARE(panel.lengthSlider()->minimum(), 4);
        QCOMPARE(panel.lengthSlider()->maximum(), 12);
        requireConsistent(panel);

        panel.modeButton(GeneratorMode::password)->click();
        QCOMPARE(panel.options().length, 20);
        QVERIFY(!panel.options().symbols);
        QVERIFY(!panel.symbolsSwitch()->isChecked());
        QVERIFY(panel.uppercaseSwitch()->isChecked());
        QVERIFY(panel.symbolsSwitch()->isVisibleTo(&panel));
        QVERIFY(!hasClass(panel.text(), generatorSets::symbols));
        requireConsistent(panel);

        panel.symbolsSwitch()->click(); // on again
        panel.modeButton(GeneratorMode::pronounceable)->click();
        QVERIFY(!panel.symbolsSwitch()->isVisibleTo(&panel));
        QVERIFY(panel.uppercaseSwitch()->isVisibleTo(&panel));
        QVERIFY(panel.options().symbols); // kept, without effect
        QVERIFY(!hasClass(panel.text(), generatorSets::symbols));
        requireConsistent(panel);
    }

    void pinLengthEnds_data()
    {
        QTest::addColumn<bool>("lowest");
        QTest::newRow("lowest") << true;
        QTest::newRow("highest") << false;
    }

    void pinLengthEnds()
    {
        QFETCH(bool, lowest);
        UiHarness h;
        GeneratorPanel panel(h.scope, false, GeneratorMode::pin);
        QSlider *slider = panel.lengthSlider();
        slider->triggerAction(lowest ? QAbstractSlider::SliderToMinimum : QAbstractSlider::SliderToMaximum);
        QCOMPARE(panel.text().size(), lowest ? 4 : 12);
        for (const QChar c : panel.text())
            QVERIFY(c.isDigit());
        requireConsistent(panel);
    }

    // Every change makes a new text at once; regenerate keeps the options.
    void everyChangeMakesANewText()
    {
        UiHarness h;
        GeneratorPanel panel(h.scope, false, GeneratorMode::password);
        QString last = panel.text();
        const auto changed = [&] {
            const bool differs = panel.text() != last;
            last = panel.text();
            return differs;
        };
        panel.regenerateButton()->click();
        QVERIFY(changed());
        QCOMPARE(panel.options(), GeneratorOptions{});
        panel.lengthSlider()->setValue(21);
        QVERIFY(changed());
        panel.digitsSwitch()->click();
        QVERIFY(changed());
        QVERIFY(!hasClass(panel.text(), generatorSets::digits));
        panel.uppercaseSwitch()->click();
        QVERIFY(changed());
        QVERIFY(!hasClass(panel.text(), generatorSets::upper));
        requireConsistent(panel);
        QCOMPARE(panel.gauge()->accessibleDescription(),
                 h.scope.l10n().entropyBits(int(std::lround(estimateEntropy(panel.text()).bits))));
    }

    void copyFormCopiesWithTheMessage()
    {
        UiHarness h;
        GeneratorPanel panel(h.scope, false, GeneratorMode::password);
        QSignalSpy shown(&h.scope, &AppScope::messageShown);
        panel.mainButton()->click();
        QTRY_COMPARE(h.clipboard.writes, QStringList{panel.text()});
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.at(0).at(0).toString(), h.scope.l10n().copied(h.model.clipboardSeconds()));
    }

    void sheetHandsBackTheText_data()
    {
        QTest::addColumn<int>("hostWidth");
        QTest::addColumn<bool>("pin");
        QTest::addColumn<bool>("use");
        QTest::newRow("wide dialog, password, use") << 1000 << false << true;
        QTest::newRow("narrow sheet, PIN, use") << 420 << true << true;
        QTest::newRow("wide dialog, dismissed") << 1000 << false << false;
        QTest::newRow("narrow sheet, dismissed") << 420 << true << false;
    }

    // A dialog from 840 wide, a bottom sheet below; "Use" gives the text,
    // dismissing gives nothing.
    void sheetHandsBackTheText()
    {
        QFETCH(int, hostWidth);
        QFETCH(bool, pin);
        QFETCH(bool, use);
        UiHarness h;
        QWidget host;
        host.resize(hostWidth, 820);
        host.show();
        std::optional<std::optional<QString>> outcome;
        auto asking = [&]() -> QCoro::Task<> {
            auto task = showGeneratorSheet(h.scope, &host, pin);
            outcome = co_await task;
        };
        QCoro::Task<> running = asking();
        auto *layer = host.findChild<Overlay *>(QStringLiteral("generatorSheet"));
        QVERIFY(layer);
        QCOMPARE(qobject_cast<BottomSheet *>(layer) != nullptr, hostWidth < 840);
        auto *panel = layer->findChild<GeneratorPanel *>();
        QCOMPARE(panel->options().mode, pin ? GeneratorMode::pin : GeneratorMode::password);
        QCOMPARE(panel->text().size(), pin ? 6 : 20);
        QCOMPARE(panel->mainButton()->text(), QStringLiteral("Use"));
        const QString text = panel->text();
        if (use)
            panel->mainButton()->click();
        else
            QTest::keyClick(panel->mainButton(), Qt::Key_Escape);
        QTRY_VERIFY(outcome.has_value());
        QCOMPARE(*outcome, use ? std::optional<QString>(text) : std::nullopt);
        QVERIFY(h.clipboard.writes.isEmpty()); // the sheet never copies
    }
};

QTEST_MAIN(TestGeneratorPanel)
#include "tst_generator_panel.moc"

// The app's buttons as a keyboard user and a designer see them: the focus
// ring of every look, one height, icons at their exact size apart from the
// label, labels elided rather than clipped, and the busy state.
#include "ui/theme/color_scheme.h"
#include "ui/ui_harness.h"
#include "ui/widgets/button.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

using namespace tavlik;

namespace {

// Pixels of `color` on the button's outer ring (2 units deep), out of those
// checked along the middle of its left and right edges.
int ringPixels(const QImage &image, const QColor &color)
{
    int hits = 0;
    const int y = image.height() / 2;
    for (int x : {0, 1, image.width() - 2, image.width() - 1})
        if (QColor(image.pixel(x, y)).name() == color.name())
            ++hits;
    return hits;
}

struct Window {
    QWidget widget;
    QVBoxLayout *column = new QVBoxLayout(&widget);
    Window()
    {
        widget.resize(360, 400);
        widget.show();
        widget.activateWindow();
    }
    bool active() { return QTest::qWaitForWindowActive(&widget); }
};

} // namespace

class TestButtons : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        applyTheme(*qobject_cast<QApplication *>(QCoreApplication::instance()), buildTavlikTheme(Brightness::light));
    }

    void focusRingAndHeight_data()
    {
        QTest::addColumn<QByteArray>("look");
        QTest::addColumn<QString>("icon");
        for (const char *look : {looks::filledButton, looks::outlinedButton, looks::textButton, looks::dangerButton}) {
            QTest::newRow(look) << QByteArray(look) << QString();
            QTest::newRow(QByteArray(look).append("+icon").constData()) << QByteArray(look) << QStringLiteral("print");
        }
    }

    // Every look shows the accent ring when focused, and neither focus nor
    // the look changes the height: 44 for all.
    void focusRingAndHeight()
    {
        QFETCH(QByteArray, look);
        QFETCH(QString, icon);
        test::UiHarness h;
        const QColor accent = h.scope.tokens().accent;
        Window window;
        auto *other = new Button(h.scope, QStringLiteral("Elsewhere"), looks::outlinedButton, &window.widget);
        auto *button = new Button(h.scope, QStringLiteral("Print or save as PDF"), look.constData(), &window.widget);
        button->setIconName(icon);
        window.column->addWidget(other);
        window.column->addWidget(button);
        QVERIFY(window.active());

        other->setFocus();
        QVERIFY(!button->hasFocus());
        QCOMPARE(button->sizeHint().height(), 44);
        QCOMPARE(button->height(), 44);
        QCOMPARE(ringPixels(button->grab().toImage(), accent), 0);

        button->setFocus();
        QVERIFY(button->hasFocus());
        QCOMPARE(button->sizeHint().height(), 44);
        QCOMPARE(button->height(), 44);
        QCOMPARE(ringPixels(button->grab().toImage(), accent), 4);
    }

    // The icon is drawn at 18 units for the screen's pixel ratio, 8 units
    // before the label, and the whole is centred.
    void iconSitsApartFromTheLabel()
    {
        test::UiHarness h;
        Window window;
        auto *button = new Button(h.scope, QStringLiteral("Print"), looks::outlinedButton, &window.widget);
        window.column->addWidget(button);
        window.column->addStretch();
        QVERIFY(window.active());
        const int plainWidth = button->sizeHint().width();
        button->setIconName(QStringLiteral("print"));
        QCOMPARE(button->sizeHint().width(), plainWidth + Button::kIconSize + Button::kIconGap);

        // Columns with ink: the icon's, then a gap of at least 8, then the label's.
        const QImage image = button->grab().toImage();
        const QColor background = QColor(image.pixel(image.width() / 2, 3));
        QList<bool> ink;
        for (int x = 3; x < image.width() - 3; ++x) {
            bool any = false;
            for (int y = 8; y < image.height() - 8 && !any; ++y)
                any = QColor(image.pixel(x, y)) != background;
            ink.append(any);
        }
        const int iconStart = int(ink.indexOf(true));
        const int iconEnd = int(ink.indexOf(false, iconStart));
        const int labelStart = int(ink.indexOf(true, iconEnd));
        QVERIFY(iconStart > 0);
        QVERIFY2(iconEnd - iconStart <= Button::kIconSize, "the icon is not scaled up");
        QVERIFY2(labelStart - iconEnd >= Button::kIconGap - 1, qPrintable(QString::number(labelStart - iconEnd)));
        const int inkEnd = int(ink.lastIndexOf(true));
        QVERIFY(qAbs(iconStart - (int(ink.size()) - 1 - inkEnd)) <= 3); // centred
    }

    void narrowButtonsElideTheirLabel_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("roomy") << 320;
        QTest::newRow("narrow") << 120;
        QTest::newRow("tiny") << 70;
    }

    // Too narrow for the label: it ends with an ellipsis inside the frame,
    // never cut at both sides.
    void narrowButtonsElideTheirLabel()
    {
        QFETCH(int, width);
        test::UiHarness h;
        QWidget host;
        auto *button = new Button(h.scope, QStringLiteral("J'ai déjà un compte"), looks::outlinedButton, &host);
        button->setIconName(QStringLiteral("check"));
        button->resize(width, 44);
        host.show();
        const QString shown = button->shownLabel();
        const int needed = button->fontMetrics().horizontalAdvance(shown);
        QVERIFY(needed <= button->labelRoom());
        if (shown != button->text())
            QVERIFY(shown.endsWith(u'…'));
        if (width == 320)
            QCOMPARE(shown, button->text());
        else
            QVERIFY(shown != button->text());
    }

    void busyShowsTheSpinnerAndBusyLabel()
    {
        test::UiHarness h;
        QWidget host;
        auto *column = new QVBoxLayout(&host);
        auto *button = new Button(h.scope, QStringLiteral("Create"), looks::filledButton, &host);
        column->addWidget(button, 0, Qt::AlignLeft);
        host.resize(400, 200);
        host.show();
        button->setBusy(true, QStringLiteral("Creating…"));
        QTRY_VERIFY(button->width() >= button->sizeHint().width()); // the layout makes room
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->shownLabel(), QStringLiteral("Creating…"));
        QCOMPARE(button->accessibleName(), QStringLiteral("Creating…"));
        auto *spinner = button->findChild<QWidget *>();
        QVERIFY(spinner && spinner->isVisible());
        button->setBusy(false);
        QVERIFY(button->isEnabled());
        QCOMPARE(button->shownLabel(), QStringLiteral("Create"));
        QVERIFY(!spinner->isVisible());
        QVERIFY(button->accessibleName().isEmpty()); // the label speaks for itself again
    }
};

QTEST_MAIN(TestButtons)
#include "tst_buttons.moc"

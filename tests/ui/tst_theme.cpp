#include "ui/theme/brand_mark.h"
#include "ui/theme/category.h"
#include "ui/theme/color_scheme.h"
#include "ui/theme/fonts.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"

#include <QApplication>
#include <QFontInfo>
#include <QPainter>
#include <QSvgRenderer>
#include <QTest>

#include "ui/fake_color_scheme.h"

using namespace tavlik;

namespace {

const QColor &token(const TavlikTokens &t, int index)
{
    const QColor *all[] = {&t.background,     &t.surface,         &t.surfaceHigh,  &t.border,         &t.text,
                           &t.textMuted,      &t.primary,         &t.onPrimary,    &t.primarySoft,    &t.accentStrong,
                           &t.accent,         &t.success,         &t.warning,      &t.danger,         &t.successSoft,
                           &t.warningSoft,    &t.dangerSoft,      &t.categoryTeal, &t.categoryIndigo, &t.categoryBlue,
                           &t.categoryViolet, &t.categoryMagenta, &t.categoryLime, &t.categorySlate};
    return *all[index];
}

} // namespace

class TestTheme : public QObject {
    Q_OBJECT
private slots:
    void tokens_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<uint>("light");
        QTest::addColumn<uint>("dark");
        const std::tuple<const char *, uint, uint> table[] = {
            {"background", 0xFFEDF0F3, 0xFF0A1018},     {"surface", 0xFFFFFFFF, 0xFF111925},
            {"surfaceHigh", 0xFFE3E8EE, 0xFF182231},    {"border", 0xFFCCD4DE, 0xFF243044},
            {"text", 0xFF0D1624, 0xFFE4EAF2},           {"textMuted", 0xFF556174, 0xFF8E9BB0},
            {"primary", 0xFF1D3A60, 0xFF93B7E6},        {"onPrimary", 0xFFFFFFFF, 0xFF0A1627},
            {"primarySoft", 0xFFDCE6F3, 0xFF1A2B44},    {"accentStrong", 0xFF8F6112, 0xFFE2B458},
            {"accent", 0xFFC8932F, 0xFFE2B458},         {"success", 0xFF17794F, 0xFF4CC38A},
            {"warning", 0xFFA8540A, 0xFFF0A146},        {"danger", 0xFFB8322A, 0xFFF2786D},
            {"successSoft", 0xFFDDF0E6, 0xFF12301F},    {"warningSoft", 0xFFF8EADB, 0xFF372712},
            {"dangerSoft", 0xFFF8E3E1, 0xFF3A1C1C},     {"categoryTeal", 0xFF0B7066, 0xFF3CCFBC},
            {"categoryIndigo", 0xFF4B45D6, 0xFFA9B2FF}, {"categoryBlue", 0xFF1F63D6, 0xFF82B2FF},
            {"categoryViolet", 0xFF7340D8, 0xFFC3AEFF}, {"categoryMagenta", 0xFFB41E5E, 0xFFF58BB8},
            {"categoryLime", 0xFF4A7A10, 0xFFA7DB55},   {"categorySlate", 0xFF4A5668, 0xFFC2CCDA},
        };
        int index = 0;
        for (const auto &[name, light, dark] : table)
            QTest::newRow(name) << index++ << light << dark;
    }
    void tokens()
    {
        QFETCH(int, index);
        QFETCH(uint, light);
        QFETCH(uint, dark);
        QCOMPARE(token(TavlikTokens::light(), index).rgba(), light);
        QCOMPARE(token(TavlikTokens::dark(), index).rgba(), dark);
    }

    void rolesDifferByMode()
    {
        const TavlikTheme light = buildTavlikTheme(Brightness::light);
        const TavlikTheme dark = buildTavlikTheme(Brightness::dark);
        QCOMPARE(light.roles.onError.rgba(), 0xFFFFFFFFu);
        QCOMPARE(dark.roles.onError.rgba(), 0xFF1A0505u);
        QCOMPARE(dark.tokens.accent, dark.tokens.accentStrong);
        QVERIFY(light.tokens.accent != light.tokens.accentStrong);
        QCOMPARE(light.roles.focus, light.tokens.accent);
        QCOMPARE(light.palette.color(QPalette::Window), light.tokens.background);
        QCOMPARE(dark.palette.color(QPalette::Base), dark.tokens.surface);
    }

    // Light: a dark bar (background `text`, white text); dark: a raised
    // surface with `text`-coloured text.
    void messageBarLooks()
    {
        const TavlikTheme light = buildTavlikTheme(Brightness::light);
        QVERIFY(light.styleSheet.contains("QFrame[tavlik=\"messageBar\"] { background: #0d1624;"));
        QVERIFY(light.styleSheet.contains("QFrame[tavlik=\"messageBar\"] QLabel { color: #ffffff;"));
        const TavlikTheme dark = buildTavlikTheme(Brightness::dark);
        QVERIFY(dark.styleSheet.contains("QFrame[tavlik=\"messageBar\"] { background: #182231;"));
        QVERIFY(dark.styleSheet.contains("QFrame[tavlik=\"messageBar\"] QLabel { color: #e4eaf2;"));
        QVERIFY(!light.styleSheet.contains('@')); // every placeholder filled
        // Inputs: one unit of `border`, two of `accent` when focused.
        QVERIFY(light.styleSheet.contains("border: 1px solid #ccd4de; border-radius: 10px; padding: 12px 14px;"));
        QVERIFY(light.styleSheet.contains(":focus { border: 2px solid #c8932f; padding: 11px 13px; }"));
    }

    void categories()
    {
        const TavlikTokens &t = TavlikTokens::light();
        QCOMPARE(categoryColor(ItemType::sshKey, t), categoryColor(ItemType::apiToken, t));
        QCOMPARE(categoryColor(ItemType::sshKey, t), t.categoryViolet);
        QVERIFY(categoryIcon(ItemType::sshKey) != categoryIcon(ItemType::apiToken));
        QCOMPARE(categoryColor(ItemType::sshServer, t), t.categoryTeal);
        QCOMPARE(categoryColor(ItemType::cryptoWallet, TavlikTokens::dark()), TavlikTokens::dark().categoryMagenta);
        QSet<QString> icons;
        for (ItemType type : kAllItemTypes) {
            QVERIFY2(hasIcon(categoryIcon(type)), qPrintable(categoryIcon(type)));
            QVERIFY(categoryColor(type, t) != t.categoryLime);
            icons.insert(categoryIcon(type));
        }
        QCOMPARE(icons.size(), 7);
    }

    void iconsAreTinted()
    {
        const QImage image = tintedIcon(QStringLiteral("lock"), QColor(0xFF, 0, 0), 24).toImage();
        QCOMPARE(image.size(), QSize(24, 24));
        int red = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() == 255) {
                    QCOMPARE(pixel.rgb(), qRgb(255, 0, 0));
                    ++red;
                }
            }
        QVERIFY(red > 30);
        QVERIFY(tintedIcon(QStringLiteral("no_such_icon"), Qt::red, 24).isNull());
    }

    void brandMarkGeometry()
    {
        const BrandMarkPaths mark = brandMarkPaths(64);
        QCOMPARE(mark.shield.boundingRect(), QRectF(10, 6, 44, 54));
        QCOMPARE(mark.shield.elementAt(0).x, 10.0);
        QCOMPARE(mark.shield.elementAt(0).y, 6.0);
        QVERIFY(mark.shield.contains(QPointF(14, 10)));  // a merlon
        QVERIFY(!mark.shield.contains(QPointF(23, 10))); // the gap between merlons
        QVERIFY(mark.shield.contains(QPointF(32, 58)));  // the point
        const QRectF keyhole = mark.keyhole.boundingRect();
        QCOMPARE(keyhole.top(), 30 - 7.2);
        QCOMPARE(keyhole.bottom(), 49.0);
        QCOMPARE(keyhole.left(), 32 - 7.2); // the head is wider than the slot's foot (25.6–38.4)
        QCOMPARE(keyhole.right(), 32 + 7.2);
        QVERIFY(mark.keyhole.contains(QPointF(26.2, 48.2)));  // the slot's foot, inside its rounded corner
        QVERIFY(!mark.keyhole.contains(QPointF(25.7, 48.9))); // cut off by the corner's arc
        QCOMPARE(keyhole.center().x(), 32.0);                 // symmetric about x = 32
        // Any other size scales uniformly.
        QCOMPARE(brandMarkPaths(128).shield.boundingRect(), QRectF(20, 12, 88, 108));
    }

    void brandMarkDrawsItsColours()
    {
        const QImage image = brandMarkPixmap(64, QColor(0x1D, 0x3A, 0x60), QColor(0xC8, 0x93, 0x2F)).toImage();
        QCOMPARE(image.pixelColor(14, 10).rgb(), qRgb(0x1D, 0x3A, 0x60));
        QCOMPARE(image.pixelColor(32, 30).rgb(), qRgb(0xC8, 0x93, 0x2F));
        QCOMPARE(image.pixelColor(23, 10).alpha(), 0);
    }

    // The installed app icon is the same figure as the painted mark.
    void appIconMatchesTheMark()
    {
        QSvgRenderer svg(QStringLiteral(TAVLIK_DATA_DIR "/tavlik.svg"));
        QVERIFY(svg.isValid());
        QImage icon(128, 128, QImage::Format_ARGB32_Premultiplied);
        icon.fill(Qt::transparent);
        QPainter painter(&icon);
        svg.render(&painter);
        painter.end();
        const QImage mark = brandMarkPixmap(128, QColor(0x1D, 0x3A, 0x60), QColor(0xC8, 0x93, 0x2F))
                                .toImage()
                                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        int differing = 0;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) {
                const QColor a = icon.pixelColor(x, y), b = mark.pixelColor(x, y);
                if (qAbs(a.alpha() - b.alpha()) > 64 || qAbs(a.red() - b.red()) > 64)
                    ++differing;
            }
        QVERIFY2(differing < 40, qPrintable(QString::number(differing))); // edges only
    }

    void textStyles()
    {
        const TavlikTokens &t = TavlikTokens::light();
        QCOMPARE(secretStyle(t, 20).letterSpacing(), 0.4);
        QCOMPARE(secretStyle(t, 15).letterSpacing(), 0.3);
        QCOMPARE(secretStyle(t, 16).font.weight(), QFont::Weight(500));
        QCOMPARE(*secretStyle(t, 16).lineHeight, 24.0 / 17.0);
        QCOMPARE(otpStyle(t).font.pixelSize(), 32);
        QCOMPARE(otpStyle(t).font.weight(), QFont::Weight(600));
        QCOMPARE(labelSmallCaps(t).letterSpacing(), 0.88);
        QCOMPARE(*labelSmallCaps(t).color, t.textMuted);
        QVERIFY(!archivo(20, 600, 100).color);
        const TextScale scale = textScale(t);
        QCOMPARE(scale.displayLarge.font.pixelSize(), 34);
        QCOMPARE(scale.displayLarge.letterSpacing(), -0.4);
        QCOMPARE(*scale.bodySmall.color, t.textMuted);
    }

    // The shipped faces are what Qt draws with, not a fallback.
    void shippedFontsAreUsed()
    {
        QVERIFY(registerTavlikFonts());
        QCOMPARE(QFontInfo(textFont(14)).family(), QStringLiteral("Atkinson Hyperlegible Next"));
        QCOMPARE(QFontInfo(monoFont(14)).family(), QStringLiteral("Atkinson Hyperlegible Mono"));
        QCOMPARE(QFontInfo(archivoFont(34, 800, 125)).family(), QStringLiteral("Archivo 125"));
        QCOMPARE(QFontInfo(archivoFont(20, 650, 104)).family(), QStringLiteral("Archivo 104"));
        QCOMPARE(QFontInfo(archivoFont(20, 700, 112)).family(), QStringLiteral("Archivo 112"));
        // Real weights, not synthesised bold: the bold face is wider than regular.
        const QString sample = QStringLiteral("Hyperlegible");
        QVERIFY(QFontMetrics(textFont(14, 700)).horizontalAdvance(sample) >
                QFontMetrics(textFont(14, 400)).horizontalAdvance(sample));
        QCOMPARE(QFontInfo(textFont(14, 600)).weight(), 600);
        QCOMPARE(QFontInfo(monoFont(16, 500)).weight(), 500);
    }

    void themeModeFollowsTheDesktop()
    {
        test::FakeColorScheme desktop;
        QCOMPARE(brightnessFor(AppThemeMode::light, &desktop), Brightness::light);
        QCOMPARE(brightnessFor(AppThemeMode::dark, &desktop), Brightness::dark);
        desktop.set(Brightness::dark);
        QCOMPARE(brightnessFor(AppThemeMode::system, &desktop), Brightness::dark);
        QCOMPARE(brightnessFor(AppThemeMode::light, &desktop), Brightness::light);
        desktop.set(Brightness::light);
        QCOMPARE(brightnessFor(AppThemeMode::system, &desktop), Brightness::light);
        // No stated preference: the platform palette decides.
        desktop.set(std::nullopt);
        QGuiApplication::setPalette(buildTavlikTheme(Brightness::dark).palette);
        QCOMPARE(brightnessFor(AppThemeMode::system, &desktop), Brightness::dark);
        QGuiApplication::setPalette(buildTavlikTheme(Brightness::light).palette);
        QCOMPARE(brightnessFor(AppThemeMode::system, nullptr), Brightness::light);
    }
};

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"

/*
 * Loads the bundled font files into Qt once, then builds fonts for the text, mono and Archivo
 * families at a given pixel size and weight. Archivo exists only as four fixed width and weight
 * instances, so archivoFont picks the nearest one.
 */
#include "ui/theme/fonts.h"

#include <QDir>
#include <QFontDatabase>

#include <array>
#include <cstdio>
#include <cstdlib>

// Q_INIT_RESOURCE must be called outside any namespace, hence this file-level helper.
static void initTavlikFontResources() { Q_INIT_RESOURCE(tavlik_fonts); }

namespace tavlik {

namespace {

struct ArchivoInstance {
    int width;
    int weight;
};
constexpr std::array<ArchivoInstance, 4> kArchivo{{{100, 600}, {104, 650}, {112, 700}, {125, 800}}};

QFont withWeight(QFont font, qreal pixelSize, int weight)
{
    // Sizes are rounded and held at no less than 1, so 0.4 becomes 1.
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(QFont::Weight(weight));
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

} // namespace

bool registerTavlikFonts()
{
    // The static lambda runs once, on the first call; later calls return its stored result, a
    // failure included.
    static const bool loaded = [] {
        initTavlikFontResources();
        bool all = true;
        const QDir folder(QStringLiteral(":/tavlik/fonts"));
        for (const QString &name : folder.entryList({QStringLiteral("*.ttf")})) {
            if (QFontDatabase::addApplicationFont(folder.filePath(name)) < 0) {
                std::fprintf(stderr, "tavlik: cannot load font %s\n", qPrintable(name));
                all = false;
            }
        }
        return all;
    }();
    return loaded;
}

QFont textFont(qreal pixelSize, int weight)
{
    return withWeight(QFont(QString::fromLatin1(kTextFamily)), pixelSize, weight);
}

QFont monoFont(qreal pixelSize, int weight)
{
    QFont font = withWeight(QFont(QString::fromLatin1(kMonoFamily)), pixelSize, weight);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    return font;
}

QFont archivoFont(qreal pixelSize, int weight, int width)
{
    const auto distance = [&](const ArchivoInstance &instance) {
        // A width difference counts ten times as much as a weight difference. For weight 700 at
        // width 110, (104, 650) scores 60 + 50 = 110 and (112, 700) scores 20, so Archivo 112
        // wins; on a tie, the earlier instance stays.
        return std::abs(instance.width - width) * 10 + std::abs(instance.weight - weight);
    };
    const ArchivoInstance *best = &kArchivo[0];
    for (const ArchivoInstance &instance : kArchivo)
        if (distance(instance) < distance(*best))
            best = &instance;
    // Each instance is a family of one face: asking for its own weight class
    // keeps Qt from synthesising bold.
    return withWeight(QFont(QStringLiteral("Archivo %1").arg(best->width)), pixelSize, best->weight);
}

} // namespace tavlik

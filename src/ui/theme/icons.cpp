/*
 * Renders icons from the bundled SVG set as pixmaps in one colour, caching them in Qt's pixmap
 * cache by name, colour, size and ratio.
 */
#include "ui/theme/icons.h"

#include <QFile>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

static void initTavlikIconResources() { Q_INIT_RESOURCE(tavlik_icons); }

namespace tavlik {

namespace {

QString pathOf(const QString &name)
{
    // The static initialiser registers the icon resources once, before the first path is built.
    static const bool ready = (initTavlikIconResources(), true);
    Q_UNUSED(ready);
    return QStringLiteral(":/tavlik/icons/%1.svg").arg(name);
}

} // namespace

bool hasIcon(const QString &name) { return QFile::exists(pathOf(name)); }

QPixmap tintedIcon(const QString &name, const QColor &color, int size, qreal devicePixelRatio)
{
    // Rows and buttons paint icons on every frame: each tint is drawn once.
    const QString key =
        QStringLiteral("tavlik-icon:%1:%2:%3:%4").arg(name).arg(color.rgba()).arg(size).arg(devicePixelRatio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    QSvgRenderer renderer(pathOf(name));
    // A missing or unreadable file returns an empty pixmap, and nothing is cached for it.
    if (!renderer.isValid())
        return {};
    const int side = qCeil(size * devicePixelRatio);
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, side, side));
        // Keep the glyph's coverage, replace its colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), color);
    }
    pixmap.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QIcon tintedQIcon(const QString &name, const QColor &color, int size)
{
    QIcon icon;
    // Pixmaps at ratios 1 and 2 let the icon use the sharper one for each screen.
    icon.addPixmap(tintedIcon(name, color, size, 1.0));
    icon.addPixmap(tintedIcon(name, color, size, 2.0));
    return icon;
}

} // namespace tavlik

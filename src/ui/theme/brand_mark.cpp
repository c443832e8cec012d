/*
 * Draws the brand mark, a notched shield with a keyhole, from two vector paths laid out on a
 * 64-unit grid and scaled to any size. brandMarkPaths builds the shapes, and paintBrandMark fills
 * them with no outline. Both brandMarkPixmap and the BrandMark widget draw through paintBrandMark.
 */
#include "ui/theme/brand_mark.h"

#include "ui/theme/tokens.h"

#include <QPainter>

namespace tavlik {

namespace {

// A clockwise quarter arc of radius r from `from` to `to`, appended to the path
// as a cubic Bézier (arcTo in Qt takes a rectangle and angles instead).
void quarterArc(QPainterPath &path, QPointF from, QPointF to, QPointF centre)
{
    constexpr qreal k = 0.5522847498307936; // 4/3 · (√2 − 1)
    // The control points lie on the tangents at each end, k times the radius out. For the slot's
    // first corner, from (38.4, 47.4) about centre (36.8, 47.4), a = (1.6, 0), so the first
    // control point is from + (0, 1.6·k).
    const QPointF a = from - centre;
    const QPointF b = to - centre;
    path.cubicTo(from + QPointF(-a.y(), a.x()) * k, to + QPointF(b.y(), -b.x()) * k, to);
}

} // namespace

BrandMarkPaths brandMarkPaths(qreal size)
{
    // Every coordinate is in grid units times u: at size 96, u = 1.5, so the first point (10, 6)
    // lands at (15, 9).
    const qreal u = size / 64.0;
    const auto p = [u](qreal x, qreal y) { return QPointF(x * u, y * u); };
    BrandMarkPaths paths;

    QPainterPath &shield = paths.shield;
    shield.moveTo(p(10, 6));
    for (const auto &[x, y] :
         {std::pair{18, 6}, {18, 14}, {28, 14}, {28, 6}, {36, 6}, {36, 14}, {46, 14}, {46, 6}, {54, 6}, {54, 32}})
        shield.lineTo(p(x, y));
    shield.cubicTo(p(54, 45.5), p(45, 54.5), p(32, 60));
    shield.cubicTo(p(19, 54.5), p(10, 45.5), p(10, 32));
    shield.closeSubpath();

    QPainterPath &keyhole = paths.keyhole;
    keyhole.addEllipse(p(32, 30), 7.2 * u, 7.2 * u);
    QPainterPath slot;
    slot.moveTo(p(28.6, 34.5));
    slot.lineTo(p(35.4, 34.5));
    slot.lineTo(p(38.4, 47.4));
    quarterArc(slot, p(38.4, 47.4), p(36.8, 49), p(36.8, 47.4));
    slot.lineTo(p(27.2, 49));
    quarterArc(slot, p(27.2, 49), p(25.6, 47.4), p(27.2, 47.4));
    slot.closeSubpath();
    // The head circle and the slot overlap; uniting them gives one outline, so the overlap is not
    // left empty by the path's odd-even fill.
    keyhole = keyhole.united(slot);
    return paths;
}

void paintBrandMark(QPainter &painter, qreal size, const QColor &body, const QColor &keyhole)
{
    const BrandMarkPaths paths = brandMarkPaths(size);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(body);
    painter.drawPath(paths.shield);
    painter.setBrush(keyhole);
    painter.drawPath(paths.keyhole);
    painter.restore();
}

QPixmap brandMarkPixmap(int size, const QColor &body, const QColor &keyhole, qreal devicePixelRatio)
{
    // The image gets the physical pixel count and is drawn at that scale, then tagged with the
    // ratio so it reports its logical size: size 24 at ratio 1.5 gives a 36-pixel square.
    QPixmap pixmap(qCeil(size * devicePixelRatio), qCeil(size * devicePixelRatio));
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintBrandMark(painter, size * devicePixelRatio, body, keyhole);
    painter.end();
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon brandMarkIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(brandMarkPixmap(size, TavlikTokens::light().primary, TavlikTokens::light().accent));
    return icon;
}

BrandMark::BrandMark(int size, QColor body, QColor keyhole, QWidget *parent)
    : QWidget(parent),
      size_(size),
      body_(std::move(body)),
      keyhole_(std::move(keyhole))
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
}

void BrandMark::setColors(const QColor &body, const QColor &keyhole)
{
    // When neither colour changes, it returns before update(), so no repaint is queued.
    if (body == body_ && keyhole == keyhole_)
        return;
    body_ = body;
    keyhole_ = keyhole;
    update();
}

void BrandMark::paintEvent(QPaintEvent *)
{
    ++paints_;
    QPainter painter(this);
    paintBrandMark(painter, size_, body_, keyhole_);
}

} // namespace tavlik

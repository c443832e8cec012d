#pragma once

#include <QColor>
#include <QIcon>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>

#include <optional>

namespace tavlik {

// The brand mark's three shapes in a square of side `size` (u = size / 64).
struct BrandMarkPaths {
    QPainterPath shield;  // body colour
    QPainterPath keyhole; // head and slot, keyhole colour
};
BrandMarkPaths brandMarkPaths(qreal size);

// Draws the mark into a painter at the origin.
void paintBrandMark(class QPainter &painter, qreal size, const QColor &body, const QColor &keyhole);
// The mark as an image (the app icon, the gallery).
QPixmap brandMarkPixmap(int size, const QColor &body, const QColor &keyhole, qreal devicePixelRatio = 1.0);

// The app icon: the mark in the light theme's colours, at the usual sizes.
QIcon brandMarkIcon();

// The mark as a widget: a square of `size`; colours default to the tokens
// `primary` and `accent` of the active theme, passed by the owner.
class BrandMark : public QWidget {
    Q_OBJECT
public:
    BrandMark(int size, QColor body, QColor keyhole, QWidget *parent = nullptr);
    // Repaints only when a colour changes.
    void setColors(const QColor &body, const QColor &keyhole);
    QSize sizeHint() const override { return {size_, size_}; }
    int paintCount() const { return paints_; }
    const QColor &bodyColor() const { return body_; }
    const QColor &keyholeColor() const { return keyhole_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int size_;
    QColor body_;
    QColor keyhole_;
    int paints_ = 0;
};

} // namespace tavlik

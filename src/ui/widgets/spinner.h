/*
 * Declares a fixed-size square spinner whose colour can change at any time; it animates only while
 * shown.
 */
#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace tavlik {

// A small turning arc: work under way.
class Spinner : public QWidget {
    Q_OBJECT
public:
    Spinner(int size, QColor color, QWidget *parent = nullptr);
    void setColor(const QColor &color);
    const QColor &color() const { return color_; }
    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int size_;
    QColor color_;
    // Start angle of the arc in degrees, 0 to 360, written by turn_.
    qreal angle_ = 0;
    QVariantAnimation *turn_;
};

} // namespace tavlik

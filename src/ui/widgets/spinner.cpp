/*
 * Draws a 270-degree arc that turns while the widget is visible. A looping 900 ms animation from 0
 * to 360 writes angle_ and repaints. showEvent starts the animation and hideEvent stops it, so it
 * runs only while the widget is shown.
 */
#include "ui/widgets/spinner.h"

#include <QPainter>
#include <QVariantAnimation>

namespace tavlik {

Spinner::Spinner(int size, QColor color, QWidget *parent)
    : QWidget(parent),
      size_(size),
      color_(std::move(color)),
      turn_(new QVariantAnimation(this))
{
    setFixedSize(size, size);
    turn_->setStartValue(0.0);
    turn_->setEndValue(360.0);
    turn_->setDuration(900);
    // A loop count of -1 repeats until stop().
    turn_->setLoopCount(-1);
    connect(turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant &angle) {
        angle_ = angle.toReal();
        update();
    });
}

void Spinner::setColor(const QColor &color)
{
    color_ = color;
    update();
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Pen width is size/9 with a floor of 2: size 36 gives 4, size 12 gives 2.
    QPen pen(color_, qMax(2.0, size_ / 9.0));
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Insetting by the pen width keeps the stroke and its round caps inside the widget.
    const qreal inset = pen.widthF();
    // Qt angles are in 1/16 degree; negating the angle moves the start clockwise as angle_ grows.
    painter.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), int(-angle_ * 16), 270 * 16);
}

void Spinner::showEvent(QShowEvent *event)
{
    turn_->start();
    QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent *event)
{
    turn_->stop();
    QWidget::hideEvent(event);
}

} // namespace tavlik

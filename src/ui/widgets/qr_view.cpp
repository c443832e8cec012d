/*
 * Draws a QR code for a text at a fixed square size. setData() encodes the text into a matrix only
 * when the text changes. paintEvent fills a rounded white card, then paints each dark module as a
 * square inside the area inset by kPadding.
 */
#include "ui/widgets/qr_view.h"

#include <QPainter>

namespace tavlik {

QrView::QrView(QString data, int side, QWidget *parent) : QWidget(parent), side_(side)
{
    setFixedSize(side, side);
    setData(data);
}

void QrView::setData(const QString &data)
{
    // A repeated text is skipped only when a matrix already exists; an empty matrix is encoded
    // again.
    if (data == data_ && matrix_.size > 0)
        return; // encoded once per text
    data_ = data;
    matrix_ = encodeQr(data);
    update();
}

QRectF QrView::moduleArea() const { return QRectF(kPadding, kPadding, side_ - 2 * kPadding, side_ - 2 * kPadding); }

void QrView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(0xFFFFFFFF));
    painter.drawRoundedRect(rect(), 12, 12);
    if (matrix_.size == 0)
        return;
    const QRectF area = moduleArea();
    // For example, side 200 leaves a 176-unit area, and a 25-module code gives 7.04 units per
    // module.
    const qreal module = area.width() / matrix_.size;
    // Antialiasing is turned off so module edges stay sharp.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(QColor::fromRgba(0xFF0D1624));
    for (int row = 0; row < matrix_.size; ++row)
        for (int column = 0; column < matrix_.size; ++column)
            if (matrix_.isDark(row, column))
                // Half a unit more to the right and bottom: no seams between modules.
                painter.drawRect(
                    QRectF(area.x() + column * module, area.y() + row * module, module + 0.5, module + 0.5));
}

} // namespace tavlik

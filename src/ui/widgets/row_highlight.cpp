/*
 * Paints the shared row highlight on a box inset by one unit: a filled rounded box when
 * highlighted, a 2-unit accent ring when focused. When both apply, the ring is drawn over the
 * fill.
 */
#include "ui/widgets/row_highlight.h"

#include "ui/theme/tokens.h"

#include <QPainter>

namespace tavlik {

void paintRowHighlight(QPainter &painter, const QRect &rect, const TavlikTokens &tokens, bool highlighted, bool focused)
{
    const QRectF box = QRectF(rect).adjusted(1, 1, -1, -1);
    if (highlighted) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(tokens.primarySoft);
        painter.drawRoundedRect(box, 10, 10);
    }
    if (focused) {
        painter.setPen(QPen(tokens.accent, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, 10, 10);
    }
}

} // namespace tavlik

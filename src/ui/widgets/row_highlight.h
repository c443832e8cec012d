#pragma once

class QPainter;
class QRect;

namespace tavlik {

struct TavlikTokens;

// The look of a pressable row (category rail, choice lists): a rounded
// `primarySoft` background when highlighted, the `accent` ring when focused.
void paintRowHighlight(QPainter &painter, const QRect &rect, const TavlikTokens &tokens, bool highlighted,
                       bool focused);

} // namespace tavlik

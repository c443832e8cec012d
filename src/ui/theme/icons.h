#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace tavlik {

// An icon of the shipped set (Material Symbols, outlined) by its name, e.g.
// "content_copy", drawn in one colour at a square logical size for the
// device pixel ratio. An unknown name gives an empty pixmap.
QPixmap tintedIcon(const QString &name, const QColor &color, int size, qreal devicePixelRatio = 1.0);
QIcon tintedQIcon(const QString &name, const QColor &color, int size = 24);
bool hasIcon(const QString &name);

} // namespace tavlik

#pragma once

#include <QList>

class QWidget;

namespace tavlik {

// The widgets under `subtree` that Tab stops at, in their Tab chain order.
QList<QWidget *> tabStopsOf(QWidget *subtree);

// Moves the Tab stops under `subtree` right after `after`, keeping their
// order (a part built later, such as a detail pane, joins the chain where it
// is read). Returns the last one moved, or `after` when there is none.
QWidget *chainAfter(QWidget *after, QWidget *subtree);

} // namespace tavlik

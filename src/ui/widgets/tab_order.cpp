/*
 * Walks Qt's focus chain to list the Tab stops of a subtree and to move them, in order, behind a
 * given widget.
 */
#include "ui/widgets/tab_order.h"

#include <QWidget>

namespace tavlik {

QList<QWidget *> tabStopsOf(QWidget *subtree)
{
    QList<QWidget *> stops;
    // Goes once round the chain from the subtree back to itself, keeping descendants that take Tab
    // focus and have no focus proxy.
    for (QWidget *w = subtree->nextInFocusChain(); w != subtree; w = w->nextInFocusChain())
        if (subtree->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
            stops.append(w);
    return stops;
}

QWidget *chainAfter(QWidget *after, QWidget *subtree)
{
    QWidget *last = after;
    for (QWidget *stop : tabStopsOf(subtree)) {
        // Each call places the stop right after the previous one, building the order link by link.
        QWidget::setTabOrder(last, stop);
        last = stop;
    }
    return last;
}

} // namespace tavlik

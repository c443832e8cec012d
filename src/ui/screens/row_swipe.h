#pragma once

#include <QObject>
#include <QPersistentModelIndex>
#include <QPoint>

#include <functional>

class QListView;
class QVariantAnimation;

namespace tavlik {

// Swipe from end to start on a row of a list: the row follows the pointer,
// and a swipe past a third of the row's width runs the action once; the row
// then springs back (it never goes away). Rows the predicate refuses do not
// move; a swipe does not count as a click.
class RowSwipe : public QObject {
    Q_OBJECT
public:
    RowSwipe(QListView *view, std::function<bool(const QModelIndex &)> canSwipe,
             std::function<void(const QModelIndex &)> action);

    void setEnabled(bool enabled);
    // The row being swiped and how far (pixels, towards the start).
    const QPersistentModelIndex &row() const { return row_; }
    int offset() const { return offset_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setOffset(int offset);
    void springBack();

    QListView *view_;
    std::function<bool(const QModelIndex &)> canSwipe_;
    std::function<void(const QModelIndex &)> action_;
    QVariantAnimation *spring_;
    bool enabled_ = true;
    bool tracking_ = false;
    bool swiping_ = false;
    QPoint pressedAt_;
    QPersistentModelIndex row_;
    int offset_ = 0;
};

} // namespace tavlik

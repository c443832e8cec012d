/*
 * Adds a leftward swipe gesture to the rows of a list view by filtering mouse events on its
 * viewport. A left press on a row that canSwipe accepts starts tracking. Movement that is mostly
 * leftward and past a small slop turns into a swipe whose offset follows the pointer. A release at
 * a third of the row's width or more runs the action, and each finished swipe animates the offset
 * back to zero. The offset and the swiped row are kept here, and that row's rectangle is repainted
 * on each change.
 */
#include "ui/screens/row_swipe.h"

#include <QListView>
#include <QMouseEvent>
#include <QVariantAnimation>

namespace tavlik {

namespace {

// Movement before a press becomes a swipe (and no longer a click).
constexpr int kSlop = 10;

} // namespace

// Parented to the view, so it is destroyed with it.
RowSwipe::RowSwipe(QListView *view, std::function<bool(const QModelIndex &)> canSwipe,
                   std::function<void(const QModelIndex &)> action)
    : QObject(view),
      view_(view),
      canSwipe_(std::move(canSwipe)),
      action_(std::move(action)),
      spring_(new QVariantAnimation(this))
{
    spring_->setDuration(180);
    spring_->setEasingCurve(QEasingCurve::OutCubic);
    connect(spring_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setOffset(value.toInt()); });
    // When the spring ends, the offset snaps to 0 and the row is forgotten.
    connect(spring_, &QVariantAnimation::finished, this, [this] {
        setOffset(0);
        row_ = QPersistentModelIndex();
    });
    view_->viewport()->installEventFilter(this);
}

void RowSwipe::setEnabled(bool enabled)
{
    enabled_ = enabled;
    // Disabling during a swipe drops the offset at once, without animation.
    if (!enabled && offset_ != 0) {
        spring_->stop();
        setOffset(0);
        row_ = QPersistentModelIndex();
    }
    tracking_ = swiping_ = false;
}

void RowSwipe::setOffset(int offset)
{
    offset_ = offset;
    // Only the swiped row's rectangle is repainted; with no valid row nothing is.
    if (row_.isValid())
        view_->viewport()->update(view_->visualRect(row_));
}

void RowSwipe::springBack()
{
    spring_->stop();
    spring_->setStartValue(offset_);
    spring_->setEndValue(0);
    spring_->start();
}

bool RowSwipe::eventFilter(QObject *watched, QEvent *event)
{
    if (!enabled_ || watched != view_->viewport())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *press = static_cast<QMouseEvent *>(event);
        const QModelIndex index = view_->indexAt(press->position().toPoint());
        // Only a left press on a valid index that canSwipe_ accepts is tracked. The press itself
        // is always passed on, so clicks and selection still work.
        tracking_ = press->button() == Qt::LeftButton && index.isValid() && canSwipe_(index);
        swiping_ = false;
        if (tracking_) {
            spring_->stop();
            pressedAt_ = press->position().toPoint();
            row_ = index;
        }
        return false;
    }
    case QEvent::MouseMove: {
        if (!tracking_)
            return false;
        const QPoint moved = static_cast<QMouseEvent *>(event)->position().toPoint() - pressedAt_;
        // Example: a move of (-12, 5) becomes a swipe, but (-12, 15) does not, and neither does
        // any move to the right.
        if (!swiping_ && moved.x() < -kSlop && -moved.x() > qAbs(moved.y()))
            swiping_ = true;
        if (!swiping_)
            return false;
        // The offset is the leftward distance clamped between 0 and the viewport width; once
        // swiping starts, moves are consumed.
        setOffset(qBound(0, -moved.x(), view_->viewport()->width()));
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (!tracking_)
            return false;
        tracking_ = false;
        // A press that never became a swipe passes its release on, so it stays a click.
        if (!swiping_)
            return false;
        swiping_ = false;
        // Example: on a 300-pixel-wide row, the action runs at an offset of 100 or more.
        if (row_.isValid() && offset_ >= view_->visualRect(row_).width() / 3)
            action_(row_);
        springBack();
        return true; // a swipe is no click
    }
    default: return false;
    }
}

} // namespace tavlik

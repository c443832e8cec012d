#include "ui/widgets/centered_column.h"

#include <QEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tavlik {

CenteredColumn::CenteredColumn(int maxWidth, QWidget *parent)
    : QWidget(parent),
      maxWidth_(maxWidth),
      scroll_(new QScrollArea(this)),
      content_(new QWidget),
      column_(new QVBoxLayout)
{
    scroll_->setWidgetResizable(true);
    scroll_->setFocusPolicy(Qt::NoFocus); // the controls inside take the focus, not the frame
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *holder = new QWidget;
    rows_ = new QVBoxLayout(holder);
    rows_->setContentsMargins(kSideMargin, kSideMargin, kSideMargin, kSideMargin);
    rows_->setSpacing(0);
    rows_->addStretch(1);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(12);
    content_->setLayout(column_);
    rows_->addWidget(content_);
    rows_->addStretch(1);
    scroll_->setWidget(holder);
    // Centred by its side margins: exactly kSideMargin until the column
    // reaches its width, more beyond (stretches would share out the space).
    scroll_->viewport()->installEventFilter(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll_);
}

bool CenteredColumn::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize) {
        const int side = qMax(kSideMargin, (scroll_->viewport()->width() - maxWidth_) / 2);
        rows_->setContentsMargins(side, kSideMargin, side, kSideMargin);
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tavlik

#include "ui/widgets/centered_column.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tavlik {

CenteredColumn::CenteredColumn(int maxWidth, QWidget *parent)
    : QWidget(parent), scroll_(new QScrollArea(this)), content_(new QWidget), column_(new QVBoxLayout) {
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *holder = new QWidget;
    auto *rows = new QVBoxLayout(holder);
    rows->setContentsMargins(24, 24, 24, 24);
    rows->addStretch(1);
    auto *centre = new QHBoxLayout;
    centre->addStretch(1);
    content_->setMaximumWidth(maxWidth);
    content_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(12);
    content_->setLayout(column_);
    centre->addWidget(content_, 100);
    centre->addStretch(1);
    rows->addLayout(centre);
    rows->addStretch(1);
    scroll_->setWidget(holder);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll_);
}

} // namespace tavlik

#pragma once

#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace tavlik {

// Scrollable content centred in a column of limited width with 24 pixels of
// margin, vertically centred when it is shorter than the view.
class CenteredColumn : public QWidget {
    Q_OBJECT
public:
    CenteredColumn(int maxWidth, QWidget *parent = nullptr);
    QVBoxLayout *column() const { return column_; }
    QWidget *content() const { return content_; }

private:
    QScrollArea *scroll_;
    QWidget *content_;
    QVBoxLayout *column_;
};

} // namespace tavlik

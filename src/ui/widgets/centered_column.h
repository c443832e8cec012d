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
    static constexpr int kSideMargin = 24;

    CenteredColumn(int maxWidth, QWidget *parent = nullptr);
    QVBoxLayout *column() const { return column_; }
    QWidget *content() const { return content_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int maxWidth_;
    QScrollArea *scroll_;
    QWidget *content_;
    QVBoxLayout *column_;
    QVBoxLayout *rows_ = nullptr;
};

} // namespace tavlik

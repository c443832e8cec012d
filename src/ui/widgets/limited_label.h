#pragma once

#include <QWidget>

namespace tavlik {

// Text wrapped to at most `maxLines` lines, the last one cut with an ellipsis
// when the text does not fit (QLabel cannot limit lines).
class LimitedLabel : public QWidget {
    Q_OBJECT
public:
    explicit LimitedLabel(QWidget *parent = nullptr);

    void setText(const QString &text);
    const QString &text() const { return text_; }
    void setMaxLines(int lines);
    int maxLines() const { return maxLines_; }
    void setColor(const QColor &color);
    // The lines as drawn at the current width (the last one elided).
    QStringList visibleLines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QStringList layoutLines(int width) const;

    QString text_;
    int maxLines_ = 2;
    QColor color_;
};

} // namespace tavlik

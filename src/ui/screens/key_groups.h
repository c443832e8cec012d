#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>

namespace tavlik {

// Groups of a recovery key flowing centred in lines (10 pixels apart side by
// side, 8 between lines) in the monospaced face. It takes the keyboard focus
// (shown by a ring in the focus colour) but offers nothing to copy, and a key
// press on it does nothing: the first focus of the kit screen.
class KeyGroups : public QWidget {
    Q_OBJECT
public:
    explicit KeyGroups(QStringList groups, QWidget *parent = nullptr);
    void setColors(const QColor &text, const QColor &focus);
    const QStringList &groups() const { return groups_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<QStringList> lines(int width) const;

    QStringList groups_;
    QColor color_;
    QColor focus_;
};

} // namespace tavlik

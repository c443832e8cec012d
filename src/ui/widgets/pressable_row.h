#pragma once

#include <QAbstractButton>
#include <QKeyEvent>

namespace tavlik {

// A painted row that acts as a button: Return and Enter press it, as Space
// does for any button (lists of rows are read with the keyboard).
class PressableRow : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
};

} // namespace tavlik

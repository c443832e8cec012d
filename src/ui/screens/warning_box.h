#pragma once

#include "ui/app_scope/app_scope.h"

#include <QFrame>

#include <functional>

class QLabel;

namespace tavlik {

// A caution notice: warning icon and text on the soft warning colour.
class WarningBox : public QFrame {
    Q_OBJECT
public:
    WarningBox(AppScope &scope, std::function<QString()> text, QWidget *parent = nullptr);

private:
    void refresh();

    AppScope &scope_;
    std::function<QString()> text_;
    QLabel *icon_;
    QLabel *label_;
};

} // namespace tavlik

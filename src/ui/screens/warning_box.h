#pragma once

#include "ui/app_scope/app_scope.h"

#include <QFrame>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace tavlik {

class Button;

// A caution notice: warning icon and text on the soft warning colour, with
// an optional action below the text.
class WarningBox : public QFrame {
    Q_OBJECT
public:
    WarningBox(AppScope &scope, std::function<QString()> text, QWidget *parent = nullptr);

    // Adds the action button (outlined), relabelled with the language.
    Button *setAction(std::function<QString()> label);
    QString text() const;

private:
    void refresh();

    AppScope &scope_;
    std::function<QString()> text_;
    QLabel *icon_;
    QLabel *label_;
    QVBoxLayout *texts_;
    Button *action_ = nullptr;
    std::function<QString()> actionLabel_;
};

} // namespace tavlik

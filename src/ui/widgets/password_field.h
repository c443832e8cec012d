#pragma once

#include <QLineEdit>

namespace tavlik {

class AppScope;

// A hidden-text input in the secret style: no suggestions, no input method
// predictions, nothing kept for undo after it is cleared.
class PasswordField : public QLineEdit {
    Q_OBJECT
public:
    PasswordField(AppScope &scope, QString hint, int size = 16, QWidget *parent = nullptr);
    // Overwrites the text before dropping it.
    void wipe();

private:
    void restyle();

    AppScope &scope_;
    int size_;
};

} // namespace tavlik

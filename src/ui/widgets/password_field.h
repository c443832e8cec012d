#pragma once

#include <QLineEdit>

namespace tavlik {

class AppScope;

// A hidden-text input in the secret style (its hint, while empty, in the
// input hint style): no suggestions, no input method predictions, nothing
// kept for undo after it is cleared.
class PasswordField : public QLineEdit {
    Q_OBJECT
public:
    PasswordField(AppScope &scope, QString hint, int size = 16, QWidget *parent = nullptr);
    // The hint, which is also the name a screen reader says.
    void setHint(const QString &hint);
    // Overwrites the text before dropping it.
    void wipe();
    // True while empty: the hint shows, in the text face.
    bool showingHint() const { return showingHint_; }

private:
    void restyle();

    AppScope &scope_;
    int size_;
    bool showingHint_ = true;
};

} // namespace tavlik

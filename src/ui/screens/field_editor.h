#pragma once

#include "core/vault/item_type.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace tavlik {

class AppScope;
class BreachBadge;
class IconButton;

// The editor of one field of an item: its caption, the input and the
// trailing buttons (compact breach badge, generator, eye). A secret field
// starts masked: a one-line field is then obscured with dots, a multi-line
// field is never obscured but shows one line until unmasked (then six).
class FieldEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr int kUnmaskedLines = 6;

    FieldEditor(AppScope &scope, const FieldSpec &spec, QString text, QWidget *parent = nullptr);
    ~FieldEditor() override;

    const QString &key() const { return key_; }
    QString text() const;
    // Replaces the whole text (the generator's choice): no selection left.
    void setText(const QString &text);
    bool masked() const { return masked_; }
    void setMasked(bool masked);
    // Lines the input shows now.
    int visibleLines() const;
    // True while the text shows as dots.
    bool obscured() const;
    // A value that shows only after the master password (a recovery
    // phrase): dots and read-only until reveal(); text() is the value all
    // the while. The eye then asks (revealRequested) instead of unmasking.
    void conceal();
    void reveal();
    bool concealed() const { return concealed_; }

    // The one input: a line edit, or a plain text edit for multi-line fields.
    QWidget *input() const;
    QLineEdit *lineEdit() const { return line_; }
    QPlainTextEdit *textEdit() const { return multi_; }
    BreachBadge *badge() const { return badge_; }
    IconButton *generatorButton() const { return generator_; }
    IconButton *eyeButton() const { return eye_; }

    // "password", "passphrase" and "pin" can be filled from the generator.
    static bool isGeneratorKey(const QString &key);

signals:
    void textChanged(const QString &text);
    void generatorRequested();
    void revealRequested();

private:
    void restyle();
    void fitHeight();
    void wipe();

    AppScope &scope_;
    QString key_;
    FieldSpec spec_;
    bool masked_;
    bool concealed_ = false;
    QString concealedValue_;
    QLabel *caption_;
    QLineEdit *line_ = nullptr;
    QPlainTextEdit *multi_ = nullptr;
    BreachBadge *badge_ = nullptr;
    IconButton *generator_ = nullptr;
    IconButton *eye_ = nullptr;
};

} // namespace tavlik

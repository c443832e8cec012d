/*
 * A password line edit that hides its echo and keeps input methods off. It shows the normal text
 * face while the placeholder is visible and the secret style at its size once something is typed.
 * restyle records which state it styled, so textChanged sets a font again only when emptiness
 * flips. wipe overwrites and clears the text.
 */
#include "ui/widgets/password_field.h"

#include "ui/app_scope/app_scope.h"
#include "ui/theme/fonts.h"

namespace tavlik {

PasswordField::PasswordField(AppScope &scope, QString hint, int size, QWidget *parent)
    : QLineEdit(parent),
      scope_(scope),
      size_(size)
{
    setEchoMode(QLineEdit::Password);
    setHint(hint);
    setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    connect(&scope_, &AppScope::themeChanged, this, &PasswordField::restyle);
    // The hint reads like every input's; what is typed takes the secret face.
    connect(this, &QLineEdit::textChanged, this, [this](const QString &text) {
        // Only a change between empty and non-empty restyles, not every keystroke.
        if (text.isEmpty() != showingHint_)
            restyle();
    });
    restyle();
}

void PasswordField::setHint(const QString &hint)
{
    setPlaceholderText(hint);
    setAccessibleName(hint);
}

void PasswordField::wipe()
{
    // Same NUL overwrite as wipeCodeField; setModified(false) then reports the field as unedited.
    setText(QString(text().size(), u'\0'));
    clear();
    setModified(false);
}

void PasswordField::restyle()
{
    // The textChanged check compares against this flag, so it must be refreshed here.
    showingHint_ = text().isEmpty();
    setFont(showingHint_ ? textFont(15) : secretStyle(scope_.tokens(), size_).font);
}

} // namespace tavlik

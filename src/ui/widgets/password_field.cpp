#include "ui/widgets/password_field.h"

#include "ui/app_scope/app_scope.h"

namespace tavlik {

PasswordField::PasswordField(AppScope &scope, QString hint, int size, QWidget *parent)
    : QLineEdit(parent), scope_(scope), size_(size) {
    setEchoMode(QLineEdit::Password);
    setPlaceholderText(hint);
    setAccessibleName(hint);
    setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                        Qt::ImhNoAutoUppercase);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    connect(&scope_, &AppScope::themeChanged, this, &PasswordField::restyle);
    restyle();
}

void PasswordField::wipe() {
    setText(QString(text().size(), u'\0'));
    clear();
    setModified(false);
}

void PasswordField::restyle() {
    setFont(secretStyle(scope_.tokens(), size_).font);
}

} // namespace tavlik

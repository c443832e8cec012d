/*
 * Turns a QLineEdit into a six-digit code input, and empties it again.
 */
#include "ui/widgets/code_field.h"

#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace tavlik {

void makeCodeField(QLineEdit *field)
{
    field->setMaxLength(6);
    field->setAlignment(Qt::AlignCenter);
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), field));
    field->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
}

void wipeCodeField(QLineEdit *field)
{
    // setText resets the undo history, so the digits are first replaced by as many NULs before
    // clear() empties the field.
    field->setText(QString(field->text().size(), u'\0'));
    field->clear();
}

} // namespace tavlik

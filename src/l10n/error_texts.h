#pragma once

#include "l10n/app_localizations.h"

#include <QString>

#include <exception>

namespace tavlik {

// What a person is told when an operation failed, in the catalogue's
// language: the one mapping of errors to texts, shared by the screens and
// the CLI (which passes the English catalogue). Never holds a secret.
QString errorText(const AppLocalizations &l10n, const std::exception &error);

// The text for a code of the sync service on the account screens. `email`
// fills the code-sent text of "email_code_required".
QString accountErrorText(const AppLocalizations &l10n, const QString &code, const QString &email);

} // namespace tavlik

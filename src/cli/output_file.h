#pragma once

#include "cli/invocation.h"
#include "l10n/app_localizations.h"

#include <QByteArray>
#include <QString>

namespace tavlik::cli {

// A file the command writes (export, PDF). Checked before any work so that a
// long operation does not end in "file exists"; written whole through a
// temporary file, readable by the owner only from the first byte and never
// through a symbolic link.
class OutputFile {
public:
    // Failure when the file exists and `overwrite` is false.
    OutputFile(QString path, bool overwrite);
    void write(const QByteArray &bytes) const;

private:
    QString path_;
};

// The catalogue for printed documents: --lang, else the app's language
// setting, else the system's languages (the app's rules).
const AppLocalizations &documentLanguage(const Invocation &call);

} // namespace tavlik::cli

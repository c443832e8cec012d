/*
 * Checks output paths and writes the files that commands produce, and picks the language of
 * printed documents. An OutputFile rejects an existing path as soon as it is built, unless
 * overwrite is set. It then writes through writePrivateFile, with I/O errors turned into CLI
 * failures.
 */
#include "cli/output_file.h"

#include "cli/cli_errors.h"
#include "core/app_model/app_model.h"
#include "core/app_model/qt_platform.h"
#include "core/errors.h"
#include "core/private_file.h"
#include "l10n/localization.h"

#include <QFileInfo>
#include <QLocale>

namespace tavlik::cli {

OutputFile::OutputFile(QString path, bool overwrite) : path_(std::move(path))
{
    // Commands build the OutputFile before unlocking, so this check runs before any slow work.
    if (!overwrite && QFileInfo::exists(path_))
        throw Failure(QStringLiteral("%1 exists; add --force to replace it").arg(path_));
}

void OutputFile::write(const QByteArray &bytes) const
{
    try {
        writePrivateFile(path_, bytes);
    } catch (const IoError &error) {
        // The I/O error's own message becomes the Failure text.
        throw Failure(QString::fromUtf8(error.what()));
    }
}

const AppLocalizations &documentLanguage(const Invocation &call)
{
    std::optional<QString> chosen = call.value(QStringLiteral("--lang"));
    // Only an explicit --lang is validated here. A stored setting goes to resolveInterfaceLanguage
    // as it is.
    if (chosen && !isSupportedLanguage(*chosen))
        throw UsageError(QStringLiteral("--lang takes fr, en, nl, es or it"));
    if (!chosen) {
        const QVariant stored = SettingsPreferenceStore().value(QLatin1StringView(preferenceKeys::locale));
        // An empty stored locale counts as unset, so the system languages decide.
        if (stored.isValid() && !stored.toString().isEmpty())
            chosen = stored.toString();
    }
    return lookupAppLocalizations(resolveInterfaceLanguage(chosen, QLocale::system().uiLanguages()));
}

} // namespace tavlik::cli

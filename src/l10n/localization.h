#pragma once

#include "l10n/app_localizations.h"

#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>

class QTranslator;

namespace tavlik {

// The interface languages, in order of preference when nothing matches.
inline constexpr std::array<const char *, 5> kSupportedLanguages{"fr", "en", "nl", "es", "it"};

// "en-US", "en_GB" or "EN" → "en".
QString languageCodeOf(QStringView locale);
bool isSupportedLanguage(QStringView languageCode);

// The catalogue of a supported language code ("en", "es", "fr", "it", "nl"),
// created on first use and kept for the life of the program. Any other code is
// a programming error: InvalidArgument.
const AppLocalizations &lookupAppLocalizations(QStringView languageCode);

// The interface language: the override when set (French when it is not a
// supported language), else the first of the system's preferred languages
// that is supported, else French.
QString resolveInterfaceLanguage(const std::optional<QString> &override, const QStringList &systemLanguages);

// Qt's own translations of its standard controls (qtbase_*.qm), following the
// interface language. Installed on the running QCoreApplication.
class QtStandardTranslations {
public:
    QtStandardTranslations();
    ~QtStandardTranslations();
    // Replaces the installed translation; false when Qt ships none for it
    // (English needs none).
    bool apply(const QString &languageCode);

private:
    std::unique_ptr<QTranslator> translator_;
};

} // namespace tavlik

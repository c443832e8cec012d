/*
 * Reduces locale strings to language codes and chooses the interface language, falling back to the
 * first supported one. It hands out one catalogue object per supported language and keeps Qt's own
 * translator in step with the chosen language.
 */
#include "l10n/localization.h"

#include "core/errors.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace tavlik {

QString languageCodeOf(QStringView locale)
{
    qsizetype end = 0;
    // Stops at the first '-' or '_': "pt_BR" gives "pt". An empty string gives an empty code,
    // which is never supported.
    while (end < locale.size() && locale[end] != u'-' && locale[end] != u'_')
        ++end;
    return locale.first(end).toString().toLower();
}

bool isSupportedLanguage(QStringView languageCode)
{
    // Exact, case-sensitive comparison; languageCodeOf has already lowercased the code.
    return std::any_of(kSupportedLanguages.begin(), kSupportedLanguages.end(),
                       [&](const char *code) { return languageCode == QLatin1StringView(code); });
}

const AppLocalizations &lookupAppLocalizations(QStringView languageCode)
{
    if (languageCode == u"fr") {
        // Function-local statics are built on first request and live until exit, so the returned
        // references stay valid.
        static const AppLocalizationsFr fr;
        return fr;
    }
    if (languageCode == u"en") {
        static const AppLocalizationsEn en;
        return en;
    }
    if (languageCode == u"nl") {
        static const AppLocalizationsNl nl;
        return nl;
    }
    if (languageCode == u"es") {
        static const AppLocalizationsEs es;
        return es;
    }
    if (languageCode == u"it") {
        static const AppLocalizationsIt it;
        return it;
    }
    // Callers are expected to pass only codes that isSupportedLanguage accepts.
    throw InvalidArgument(QStringLiteral("unsupported interface language \"%1\"").arg(languageCode));
}

QString resolveInterfaceLanguage(const std::optional<QString> &override, const QStringList &systemLanguages)
{
    // The first entry of kSupportedLanguages.
    const QString fallback = QString::fromLatin1(kSupportedLanguages.front());
    if (override) {
        const QString code = languageCodeOf(*override);
        // A set override wins even when unsupported, and the system list is not consulted:
        // override "de_DE" with system ["en_US"] gives "fr".
        return isSupportedLanguage(code) ? code : fallback;
    }
    for (const QString &locale : systemLanguages) {
        const QString code = languageCodeOf(locale);
        if (isSupportedLanguage(code))
            return code;
    }
    return fallback;
}

QtStandardTranslations::QtStandardTranslations() = default;

QtStandardTranslations::~QtStandardTranslations()
{
    if (translator_)
        QCoreApplication::removeTranslator(translator_.get());
}

bool QtStandardTranslations::apply(const QString &languageCode)
{
    // The old translator is removed before loading, so a failed load leaves none installed and Qt
    // shows its untranslated texts.
    if (translator_) {
        QCoreApplication::removeTranslator(translator_.get());
        translator_.reset();
    }
    auto translator = std::make_unique<QTranslator>();
    // For "fr", this loads qtbase_fr from Qt's translations folder.
    if (!translator->load(QStringLiteral("qtbase_") + languageCode, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(translator.get());
    // Held here for as long as it is installed; the destructor uninstalls it.
    translator_ = std::move(translator);
    return true;
}

} // namespace tavlik

/*
 * Holds the shared theme, the message catalogue and the injected services. Its setters rebuild
 * state and emit a signal only on a real change, and the message calls are turned into signals for
 * the message bar. It starts light and in English until something sets otherwise.
 */
#include "ui/app_scope/app_scope.h"

#include "core/detached_task.h"

#include "l10n/localization.h"

namespace tavlik {

AppScope::AppScope(Services services, QObject *parent)
    : QObject(parent),
      services_(std::move(services)),
      theme_(buildTavlikTheme(Brightness::light)),
      l10n_(&lookupAppLocalizations(u"en"))
{}

void AppScope::setBrightness(Brightness brightness)
{
    // With the same brightness, the theme is not rebuilt and themeChanged is not emitted.
    if (theme_.brightness == brightness)
        return;
    theme_ = buildTavlikTheme(brightness);
    emit themeChanged();
}

void AppScope::setLanguage(const QString &languageCode)
{
    const AppLocalizations *next = &lookupAppLocalizations(languageCode);
    // Catalogues are compared by address, so two codes that resolve to the same catalogue emit
    // nothing.
    if (next == l10n_)
        return;
    l10n_ = next;
    emit languageChanged();
}

void AppScope::showMessage(const QString &text, std::chrono::milliseconds duration)
{
    emit messageShown(text, duration);
}

void AppScope::clearMessages() { emit messagesCleared(); }

void AppScope::copySecret(const QString &text)
{
    // For example, a 30 s clipboard delay shows the message for 6 s, and a 1 s delay shows it for
    // 2 s.
    const int seconds = model().clipboardSeconds();
    clearMessages();
    showMessage(l10n().copied(seconds), std::chrono::seconds(copiedMessageSeconds(seconds)));
    // A failed copy replaces that message: nobody is left believing it worked.
    startDetached(model().copySecret(text), QStringLiteral("copy"), [this] {
        clearMessages();
        showMessage(l10n().errorGeneric());
    });
}

} // namespace tavlik

/*
 * Recomputes the language and brightness from the model and the desktop on each model or
 * colour-scheme change, and pushes them into the scope and the application. applied_ stays empty
 * until the first refresh, which is how that first call installs the translations and the theme
 * without announcing a change.
 */
#include "ui/app_scope/appearance.h"

#include "ui/app_scope/app_scope.h"

#include <QApplication>

namespace tavlik {

AppearanceFollower::AppearanceFollower(AppScope &scope, ColorSchemeSource *desktop, QApplication *application,
                                       QStringList systemLanguages, QObject *parent)
    : QObject(parent),
      scope_(scope),
      desktop_(desktop),
      application_(application),
      systemLanguages_(std::move(systemLanguages))
{
    connect(&scope_.model(), &AppModel::changed, this, &AppearanceFollower::refresh);
    if (desktop_)
        connect(desktop_, &ColorSchemeSource::changed, this, &AppearanceFollower::refresh);
    refresh();
}

void AppearanceFollower::refresh()
{
    const AppModel &model = scope_.model();
    const QString language = resolveInterfaceLanguage(model.localeOverride(), systemLanguages_);
    if (language != scope_.l10n().localeName()) {
        translations_.apply(language);
        scope_.setLanguage(language);
    } else if (!applied_) {
        // The first refresh installs Qt's translations even when the resolved language already
        // matches the scope's catalogue.
        translations_.apply(language);
    }
    const Brightness brightness = brightnessFor(model.themeMode(), desktop_);
    // The change is announced only when an earlier brightness exists and differs, so start-up does
    // not fade.
    if (applied_ && applied_ != brightness)
        scope_.announceThemeChange();
    // The application's look first, so restyling controls read the new sheet.
    if (application_ && applied_ != brightness)
        applyTheme(*application_, buildTavlikTheme(brightness));
    applied_ = brightness;
    // The scope's setter ignores an unchanged brightness, so calling it on every refresh adds no
    // extra themeChanged.
    scope_.setBrightness(brightness);
}

} // namespace tavlik

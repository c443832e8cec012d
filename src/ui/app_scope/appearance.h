#pragma once

#include "l10n/localization.h"
#include "ui/theme/color_scheme.h"

#include <QObject>
#include <QStringList>

#include <functional>

class QApplication;

namespace tavlik {

class AppScope;

// Keeps the scope's theme and language in step with the settings and the
// desktop: the theme mode (system follows the desktop's colour scheme live),
// the language override or the system's languages, and Qt's own
// translations of its standard controls. Applies the theme to the
// application when one is given.
class AppearanceFollower : public QObject {
    Q_OBJECT
public:
    AppearanceFollower(AppScope &scope, ColorSchemeSource *desktop, QApplication *application,
                       QStringList systemLanguages, QObject *parent = nullptr);

    // Re-reads the settings and the desktop; called on every model change.
    void refresh();

private:
    AppScope &scope_;
    ColorSchemeSource *desktop_;
    QApplication *application_;
    QStringList systemLanguages_;
    QtStandardTranslations translations_;
    std::optional<Brightness> applied_;
};

} // namespace tavlik

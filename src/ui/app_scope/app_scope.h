#pragma once

#include "core/app_model/app_model.h"
#include "core/app_model/platform.h"
#include "core/clock.h"
#include "l10n/app_localizations.h"
#include "ui/app_scope/platform_services.h"
#include "ui/theme/theme.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <functional>

namespace tavlik {

class PageStack;

// How many times a password was seen in known breaches (0 when never); fails
// when the range service cannot be reached.
using BreachLookup = std::function<QCoro::Task<qint64>(QString password)>;

// What every screen and control reads: the app model, the active theme and
// message catalogue, time, and the app-wide message bar. The app root owns
// it; controls get it when they are made and follow its signals.
class AppScope : public QObject {
    Q_OBJECT
public:
    struct Services {
        AppModel &model;
        Scheduler &scheduler;
        const Clock &clock;
        BreachLookup breachCount;
        DocumentOutput *documents = nullptr;
        bool systemTray = false; // the desktop has one: the app can keep running there
    };

    explicit AppScope(Services services, QObject *parent = nullptr);

    AppModel &model() const { return services_.model; }
    Scheduler &scheduler() const { return services_.scheduler; }
    const Clock &clock() const { return services_.clock; }
    QCoro::Task<qint64> breachCount(QString password) const { return services_.breachCount(std::move(password)); }

    DocumentOutput *documents() const { return services_.documents; }
    bool hasSystemTray() const { return services_.systemTray; }
    // The app's page stack, once the root has made it.
    PageStack *pages() const { return pages_; }
    void setPages(PageStack *pages) { pages_ = pages; }

    const TavlikTheme &theme() const { return theme_; }
    const TavlikTokens &tokens() const { return theme_.tokens; }
    const AppLocalizations &l10n() const { return *l10n_; }

    // Swaps the theme or language; controls restyle on the signals.
    void setBrightness(Brightness brightness);
    // Said just before the look changes (the root keeps a picture of the old
    // look to fade from).
    void announceThemeChange() { emit themeChanging(); }
    void setLanguage(const QString &languageCode);

    // The message bar: one message at a time, the newest replacing the rest.
    void showMessage(const QString &text, std::chrono::milliseconds duration = std::chrono::seconds(4));
    void clearMessages();
    // Copies a secret (cleared after the clipboard setting) and says so with
    // `copied`; a copy that fails replaces that message with an error.
    void copySecret(const QString &text);
    // How long the "copied" message stays: the clearing delay, within 2–6 s.
    static int copiedMessageSeconds(int clipboardSeconds) { return qBound(2, clipboardSeconds, 6); }

signals:
    void themeChanging();
    void themeChanged();
    void languageChanged();
    void messageShown(const QString &text, std::chrono::milliseconds duration);
    void messagesCleared();

private:
    Services services_;
    PageStack *pages_ = nullptr;
    TavlikTheme theme_;
    const AppLocalizations *l10n_;
};

} // namespace tavlik

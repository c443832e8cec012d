/*
 * Prepares and shows the main window, then starts the app inside it. The window is sized and
 * centred before it is shown. TavlikApp is created with the window as its parent, its view becomes
 * the central widget, and only then is it started.
 */
#include "main/app_entry.h"

#include "main/tavlik_app.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QStandardPaths>

namespace tavlik {

void prepareWindow(QMainWindow &window)
{
    window.setWindowState(Qt::WindowNoState);
    window.setWindowTitle(QStringLiteral("Tavlik"));
    window.setMinimumSize(kWindowMinWidth, kWindowMinHeight);
    window.resize(kWindowWidth, kWindowHeight);
    // Before the window is placed, screen() may be null, so the primary screen is used instead.
    if (const QScreen *screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen()) {
        // boundedTo clamps each dimension separately: a default wider than the available area is
        // cut to that width while its height is kept.
        QRect frame(QPoint(), QSize(kWindowWidth, kWindowHeight).boundedTo(screen->availableGeometry().size()));
        frame.moveCenter(screen->availableGeometry().center());
        window.setGeometry(frame);
    }
}

void startApp(QMainWindow &window, HostServices services, AppOptions options)
{
    prepareWindow(window);
    window.show();
    window.activateWindow();
    // Parented to the window, so it is destroyed with it.
    auto *app = new TavlikApp(defaultVaultFile(), services, std::move(options), &window);
    window.setCentralWidget(app->view());
    app->start();
}

} // namespace tavlik

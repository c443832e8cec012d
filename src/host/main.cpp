// The tavlik executable: owns the process, the event loop and the main window,
// provides the Linux platform services, and hands the window to the app.

#include "core/app_model/qt_platform.h"
#include "host/linux/clipboard.h"
#include "host/linux/polkit_prompt.h"
#include "main/app_entry.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavlik"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tavlik"));
    QApplication::setDesktopFileName(QStringLiteral("tavlik"));

    tavlik::SettingsPreferenceStore preferences;
    tavlik::DesktopClipboard clipboard;
    QMainWindow window;
    tavlik::startApp(window, {preferences, clipboard, tavlik::SecureStore::instance(), &tavlik::polkitAuthenticate});
    return application.exec();
}

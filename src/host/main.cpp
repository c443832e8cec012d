// The tavlik executable: owns the process, the event loop and the main window,
// and hands the window to the app library.

#include "main/app_entry.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavlik"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tavlik"));
    QApplication::setDesktopFileName(QStringLiteral("tavlik"));

    QMainWindow window;
    tavlik::startApp(window);
    window.show();
    return application.exec();
}

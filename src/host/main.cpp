// The tavlik executable: owns the process, the event loop and the main window,
// provides the Linux platform services, and hands the window to the app.

#include "core/app_model/qt_platform.h"
#include "core/build_settings.h"
#include "core/huge_page_heap.h"
#include "core/private_file.h"
#include "core/process_hardening.h"
#include "host/linux/clipboard.h"
#include "host/linux/document_output.h"
#include "host/linux/polkit_prompt.h"
#include "host/linux/portal_color_scheme.h"
#include "host/linux/session_lock_watcher.h"
#include "host/linux/single_instance.h"
#include "main/app_entry.h"
#include "ui/theme/brand_mark.h"

#include <QApplication>
#include <QIcon>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>

namespace {

// With TAVLIK_REPORT_FIRST_FRAME set, says "tavlik: first frame" on stderr
// once the first paint of any widget is done (the window's own area is
// covered by its children), for start-up measurements (scripts/speed.sh).
class FirstFrameReport final : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !reported_) {
            reported_ = true;
            QTimer::singleShot(0, [] { std::fputs("tavlik: first frame\n", stderr); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool reported_ = false;
};

} // namespace

int main(int argc, char *argv[])
{
    tavlik::useHugePageHeap(argv);
    // Before anything holds a secret or writes a file.
    tavlik::hardenProcess();
    tavlik::restrictNewFiles();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavlik"));
    QApplication::setApplicationVersion(QString::fromLatin1(tavlik::buildSettings::version));
    QApplication::setApplicationDisplayName(QStringLiteral("Tavlik"));
    QApplication::setDesktopFileName(QStringLiteral("tavlik"));
    QApplication::setQuitOnLastWindowClosed(true);
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("tavlik"), tavlik::brandMarkIcon()));

    // A second start hands its link to the running one and leaves.
    tavlik::SingleInstance instance(QApplication::arguments());
    if (!instance.claim())
        return 0;

    tavlik::SettingsPreferenceStore preferences;
    tavlik::DesktopClipboard clipboard;
    tavlik::PortalColorScheme colorScheme;
    tavlik::SessionLockWatcher sessionLock;
    QMainWindow window;
    FirstFrameReport firstFrame;
    if (qEnvironmentVariableIsSet("TAVLIK_REPORT_FIRST_FRAME"))
        application.installEventFilter(&firstFrame);
    tavlik::DesktopDocumentOutput documents(&window);
    QObject::connect(&instance, &tavlik::SingleInstance::activationRequested, &window, [&window] {
        window.showNormal();
        window.raise();
        window.activateWindow();
    });
    tavlik::startApp(window, {preferences, clipboard, tavlik::SecureStore::instance(), &tavlik::polkitAuthenticate,
                              &documents, &instance, &colorScheme, &sessionLock});
    return application.exec();
}

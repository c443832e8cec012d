#include "host/linux/clipboard.h"
#include "host/linux/polkit_prompt.h"
#include "host/linux/session_lock_watcher.h"
#include "support/test_support.h"

#include <QClipboard>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>

using namespace tavlik;

class TestLinuxServices : public QObject {
    Q_OBJECT
    QProcess bus_;
    QString busAddress_;

private slots:
    // A private message bus of our own stands for both the session and the
    // system bus.
    void initTestCase()
    {
        bus_.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        QVERIFY2(bus_.waitForReadyRead(10000), "dbus-daemon did not start");
        busAddress_ = QString::fromUtf8(bus_.readLine()).trimmed();
        QVERIFY(!busAddress_.isEmpty());
    }
    void cleanupTestCase()
    {
        bus_.terminate();
        bus_.waitForFinished(3000);
    }

    // The screen savers' ActiveChanged(true) and logind's
    // PrepareForSleep(true) lock the session; their "false" does not.
    void sessionLockSignals_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<bool>("value");
        QTest::addColumn<bool>("locks");
        const QString freedesktop = QStringLiteral("org.freedesktop.ScreenSaver");
        const QString gnome = QStringLiteral("org.gnome.ScreenSaver");
        const QString login = QStringLiteral("org.freedesktop.login1");
        QTest::newRow("screen saver on") << freedesktop << "/org/freedesktop/ScreenSaver" << freedesktop
                                         << "ActiveChanged" << true << true;
        QTest::newRow("screen saver off")
            << freedesktop << "/org/freedesktop/ScreenSaver" << freedesktop << "ActiveChanged" << false << false;
        QTest::newRow("GNOME screen saver on")
            << gnome << "/org/gnome/ScreenSaver" << gnome << "ActiveChanged" << true << true;
        QTest::newRow("going to sleep") << login << "/org/freedesktop/login1"
                                        << "org.freedesktop.login1.Manager"
                                        << "PrepareForSleep" << true << true;
        QTest::newRow("waking up") << login << "/org/freedesktop/login1"
                                   << "org.freedesktop.login1.Manager"
                                   << "PrepareForSleep" << false << false;
    }
    void sessionLockSignals()
    {
        QFETCH(QString, sender);
        QFETCH(QString, path);
        QFETCH(QString, interface);
        QFETCH(QString, signal);
        QFETCH(bool, value);
        QFETCH(bool, locks);
        const QString name = QString::fromLatin1(QTest::currentDataTag());
        QDBusConnection watched = QDBusConnection::connectToBus(busAddress_, QStringLiteral("watched ") + name);
        QDBusConnection emitter = QDBusConnection::connectToBus(busAddress_, QStringLiteral("emitter ") + name);
        QVERIFY(watched.isConnected() && emitter.isConnected());
        QVERIFY(emitter.registerService(sender)); // logind's signals count only from logind
        SessionLockWatcher watcher(watched, watched);
        QSignalSpy locked(&watcher, &SessionLockEvents::sessionLocked);
        QDBusMessage message = QDBusMessage::createSignal(path, interface, signal);
        message << value;
        QVERIFY(emitter.send(message));
        // A signal that locks arrives; one that must not is given the same time.
        if (locks)
            QVERIFY(locked.wait(5000));
        else
            QTest::qWait(300);
        QCOMPARE(locked.count(), locks ? 1 : 0);
        emitter.unregisterService(sender);
        QDBusConnection::disconnectFromBus(QStringLiteral("watched ") + name);
        QDBusConnection::disconnectFromBus(QStringLiteral("emitter ") + name);
    }

    void copiedSecretsAreMarkedForClipboardManagers()
    {
        DesktopClipboard clipboard;
        test::run(clipboard.setText(QStringLiteral("hunter2")));
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        QCOMPARE(data->text(), QStringLiteral("hunter2"));
        QCOMPARE(data->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
        test::run(clipboard.setText(QString()));
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
    }

    // The wipe at the end of the countdown, through a desktop that refuses
    // writes from an unfocused window as Wayland compositors do: the direct
    // write is never tried then; wl-copy clears, or the wipe waits for focus.
    // Text another program copied meanwhile is never touched.
    void clipboardWipe_data()
    {
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("toolWorks");
        QTest::addColumn<bool>("copiedElsewhere");
        QTest::addColumn<int>("toolRuns");
        QTest::addColumn<QString>("leftAfterCountdown");
        QTest::addColumn<QString>("leftAfterFocus");
        QTest::newRow("X11") << false << false << false << false << 0 << ""
                             << "";
        QTest::newRow("Wayland, focused") << true << true << false << false << 0 << ""
                                          << "";
        QTest::newRow("Wayland, unfocused, wl-copy") << true << false << true << false << 1 << ""
                                                     << "";
        // Still offered until focus comes back, but emptied: a paste gets nothing.
        QTest::newRow("Wayland, unfocused, no wl-copy") << true << false << false << false << 1 << ""
                                                        << "";
        QTest::newRow("copied elsewhere (X11)") << false << true << true << true << 0 << "theirs"
                                                << "theirs";
        QTest::newRow("copied elsewhere (Wayland, unfocused)") << true << false << true << true << 0 << "theirs"
                                                               << "theirs";
    }
    void clipboardWipe()
    {
        QFETCH(bool, wayland);
        QFETCH(bool, focused);
        QFETCH(bool, toolWorks);
        QFETCH(bool, copiedElsewhere);
        QFETCH(int, toolRuns);
        QFETCH(QString, leftAfterCountdown);
        QFETCH(QString, leftAfterFocus);
        int runs = 0;
        bool hasFocus = focused;
        DesktopClipboard clipboard({[wayland] { return wayland; }, [&hasFocus] { return hasFocus; },
                                    [&runs, toolWorks]() -> QCoro::Task<bool> {
                                        ++runs;
                                        if (toolWorks) // as wl-copy --clear does, from outside
                                            QGuiApplication::clipboard()->clear();
                                        co_return toolWorks;
                                    }});
        test::run(clipboard.setText(QStringLiteral("hunter2")));
        if (copiedElsewhere)
            QGuiApplication::clipboard()->setText(QStringLiteral("theirs"));
        test::run(clipboard.wipe());
        QCOMPARE(runs, toolRuns);
        QCOMPARE(QGuiApplication::clipboard()->text(), leftAfterCountdown);
        QCOMPARE(clipboard.wipePending(), wayland && !focused && !toolWorks && !copiedElsewhere);

        hasFocus = true;
        clipboard.onFocused();
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), leftAfterFocus);
        QVERIFY(!clipboard.wipePending());
        QCOMPARE(runs, toolRuns); // focus wipes directly
    }

    // A new copy while an unfocused wipe waits replaces the secret it was
    // waiting to wipe: that copy's own countdown takes over.
    void newCopyCancelsAWaitingWipe()
    {
        bool hasFocus = false;
        DesktopClipboard clipboard(
            {[] { return true; }, [&hasFocus] { return hasFocus; }, []() -> QCoro::Task<bool> { co_return false; }});
        test::run(clipboard.setText(QStringLiteral("first")));
        test::run(clipboard.wipe());
        QVERIFY(clipboard.wipePending());
        test::run(clipboard.setText(QStringLiteral("second")));
        QVERIFY(!clipboard.wipePending());
        hasFocus = true;
        clipboard.onFocused();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("second"));
    }

    void withoutPolkitTheSystemPromptSaysNo()
    {
        // No system bus here (or no polkit, or our action not installed):
        // the answer is a quick false, never an exception.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tavlik-test-system-bus");
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!test::run(polkitAuthenticate(QStringLiteral("Unlock your Tavlik vault"))));
        QVERIFY(clock.elapsed() < 2000);
    }
};

QTEST_MAIN(TestLinuxServices)
#include "tst_linux_services.moc"

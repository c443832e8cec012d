// Tasks started without a waiter: failures are logged and reported, never lost.
#include "core/detached_task.h"
#include "core/errors.h"
#include "support/stderr_capture.h"
#include "support/test_support.h"

#include <QCoroTimer>
#include <QTimer>

using namespace tavlik;
using namespace std::chrono_literals;

namespace {

// Throws before its first suspension; the test expects startDetached to have logged and reported
// this before it returns.
QCoro::Task<> failNow()
{
    throw StateError(StateCode::locked);
    co_return;
}

// Fails only after a 5 ms timer, so the error arrives through the event loop, which QTRY_COMPARE
// runs; steps shows the timer was passed.
QCoro::Task<> failLater(int *steps)
{
    QTimer timer;
    timer.start(5ms);
    co_await timer;
    ++*steps;
    throw IoError(QStringLiteral("disk gone"));
}

QCoro::Task<> succeedLater(int *steps)
{
    QTimer timer;
    timer.start(5ms);
    co_await timer;
    ++*steps;
}

} // namespace

class TestDetachedTask : public QObject {
    Q_OBJECT
private slots:
    void aFailureAtOnceIsLoggedAndReported()
    {
        test::StderrCapture errors;
        int reported = 0;
        startDetached(failNow(), QStringLiteral("sync"), [&] { ++reported; });
        QCOMPARE(reported, 1);
        // The log line is the prefix, then the task's name, then the error's description.
        QCOMPARE(errors.text(), QByteArray("tavlik: sync failed: locked\n"));
    }

    void aFailureAfterWaitingIsLoggedWhenItHappens()
    {
        test::StderrCapture errors;
        int steps = 0;
        int reported = 0;
        startDetached(failLater(&steps), QStringLiteral("clipboard wipe"), [&] { ++reported; });
        // Nothing is reported yet, since the task is still waiting on its timer.
        QCOMPARE(reported, 0);
        QTRY_COMPARE(reported, 1);
        QCOMPARE(steps, 1);
        QCOMPARE(errors.text(), QByteArray("tavlik: clipboard wipe failed: disk gone\n"));
    }

    void successSaysNothing()
    {
        test::StderrCapture errors;
        int steps = 0;
        int reported = 0;
        startDetached(succeedLater(&steps), QStringLiteral("sync"), [&] { ++reported; });
        QTRY_COMPARE(steps, 1);
        // Waits past the task's end so that a late report would still be counted.
        QTest::qWait(20);
        QCOMPARE(reported, 0);
        QVERIFY(errors.text().isEmpty());
    }

    void typedErrorsUseTheirTextForm()
    {
        // Typed errors print as Type(code); other exceptions give their what() text.
        QCOMPARE(describeError(TypedError(QStringLiteral("SealException"), QStringLiteral("wrong_key"))),
                 QStringLiteral("SealException(wrong_key)"));
        QCOMPARE(describeError(std::runtime_error("plain")), QStringLiteral("plain"));
    }
};

QTEST_GUILESS_MAIN(TestDetachedTask)
#include "tst_detached_task.moc"

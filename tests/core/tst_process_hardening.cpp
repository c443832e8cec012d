#include "core/process_hardening.h"

#include <QTest>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tavlik;

namespace {

// What a child process finds after hardening itself (the test runner keeps
// its own settings).
enum ChildResult { hardened = 0, dumpable = 1, mayWriteCoreFile = 2 };

[[noreturn]] void checkInChild()
{
    hardenProcess();
    if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0)
        ::_exit(dumpable);
    rlimit core{};
    // The hard limit too, so that nothing in the process raises it again.
    if (::getrlimit(RLIMIT_CORE, &core) != 0 || core.rlim_cur != 0 || core.rlim_max != 0)
        ::_exit(mayWriteCoreFile);
    ::_exit(hardened);
}

} // namespace

class TestProcessHardening : public QObject {
    Q_OBJECT
private slots:
    void noCoreDumpAndNotDumpable()
    {
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0)
            checkInChild();
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), int(hardened));
    }
};

QTEST_GUILESS_MAIN(TestProcessHardening)
#include "tst_process_hardening.moc"

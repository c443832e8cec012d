// Child process of the crash test: saves ever newer documents to the given
// file until it is killed, printing each revision once it is saved.

#include "core/blocking_wait.h"
#include "core/vault/local_store.h"
#include "vault_fixtures.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    if (argc != 3)
        return 2;
    tavlik::LocalStore store(QString::fromLocal8Bit(argv[1]));
    const int items = std::atoi(argv[2]);
    for (qint64 revision = 1;; ++revision) {
        tavlik::blockingWait(store.save(tavlik::test::sampleDocument(items, revision)));
        std::printf("%lld\n", revision);
        std::fflush(stdout);
    }
}

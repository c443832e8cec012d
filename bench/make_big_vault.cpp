// Writes a 10 000-item vault with the default key derivation (master password
// "pw") to the file given, for the start-up, memory and CLI measurements of
// scripts/speed.sh.

#include "big_vault.h"
#include "core/crypto/kdf_params.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage: tavlik_make_big_vault FILE\n", stderr);
        return 2;
    }
    tavlik::BigVault vault(tavlik::defaultKdf);
    const QString target = QString::fromLocal8Bit(argv[1]);
    QFile::remove(target);
    if (!QFile::copy(vault.store.file(), target)) {
        std::fprintf(stderr, "tavlik: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

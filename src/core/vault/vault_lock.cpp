#include "core/vault/vault_lock.h"

#include "core/errors.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tavlik {

VaultLock::VaultLock(VaultLock &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

VaultLock &VaultLock::operator=(VaultLock &&other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

VaultLock::~VaultLock() {
    if (fd_ >= 0) ::close(fd_); // closing the descriptor releases the lock
}

std::optional<VaultLock> VaultLock::tryAcquire(const QString &vaultFile,
                                               std::chrono::milliseconds patience) {
    const QString folder = QFileInfo(vaultFile).absolutePath();
    if (!QDir(folder).exists()) {
        if (!QDir().mkpath(folder))
            throw IoError(QStringLiteral("cannot create %1").arg(folder));
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QByteArray path = QFile::encodeName(lockFileOf(vaultFile));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw IoError(QStringLiteral("cannot open %1: %2")
                          .arg(lockFileOf(vaultFile), QString::fromLocal8Bit(std::strerror(errno))));
    VaultLock lock(fd);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return lock;
        if (errno != EWOULDBLOCK && errno != EINTR)
            throw IoError(QStringLiteral("cannot lock %1: %2")
                              .arg(lockFileOf(vaultFile), QString::fromLocal8Bit(std::strerror(errno))));
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        QThread::msleep(50);
    }
}

} // namespace tavlik

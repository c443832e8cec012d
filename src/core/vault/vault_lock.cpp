/*
 * Implements VaultLock with flock on "<vault file>.lock". tryAcquire creates the folder and lock
 * file if needed, tries a non-blocking exclusive lock, and on success writes the holder's name
 * into the file. holderOf reads that name back without taking the lock. Each lock object owns its
 * descriptor: moves hand it over, and closing it in the destructor releases the lock.
 */
#include "core/vault/vault_lock.h"

#include "core/errors.h"
#include "core/private_file.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tavlik {

namespace {

constexpr char kAppName[] = "tavlik";
constexpr char kCliName[] = "tavlik-cli";

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

void recordHolder(int fd, VaultLock::Holder holder)
{
    // Truncating before writing at offset 0 keeps a shorter name from leaving the tail of a longer
    // one: "tavlik" written over "tavlik-cli" would otherwise still read "tavlik-cli".
    const char *name = holder == VaultLock::Holder::app ? kAppName : kCliName;
    // Best effort: the lock works without the name, which only words refusals.
    if (::ftruncate(fd, 0) == 0)
        (void)!::pwrite(fd, name, std::strlen(name), 0);
}

} // namespace

// The moved-from object gets -1, so its destructor closes nothing.
VaultLock::VaultLock(VaultLock &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

VaultLock &VaultLock::operator=(VaultLock &&other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

VaultLock::~VaultLock()
{
    if (fd_ >= 0)
        ::close(fd_); // closing the descriptor releases the lock
}

std::optional<VaultLock> VaultLock::tryAcquire(const QString &vaultFile, Holder holder)
{
    makePrivateDirectories(QFileInfo(vaultFile).absolutePath());
    const QString lockFile = lockFileOf(vaultFile);
    const int fd = openPrivateFile(lockFile, O_RDWR | O_CREAT);
    // Wrapping the descriptor at once means every return or throw below closes it.
    VaultLock lock(fd);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            recordHolder(fd, holder);
            return lock;
        }
        // A signal interrupted the call; it is retried.
        if (errno == EINTR)
            continue;
        // Another descriptor holds the lock; the caller is expected to retry later.
        if (errno == EWOULDBLOCK)
            return std::nullopt;
        throw IoError(QStringLiteral("cannot lock %1: %2").arg(lockFile, systemError()));
    }
}

std::optional<VaultLock::Holder> VaultLock::holderOf(const QString &vaultFile)
{
    // O_NOFOLLOW makes a symbolic-link lock file fail to open, which reads as an unknown holder.
    const int fd =
        ::open(QFile::encodeName(lockFileOf(vaultFile)).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    // Zero-filled and read at most 15 bytes, so the buffer stays terminated for strcmp;
    // "tavlik-cli" needs only 10.
    char name[16] = {};
    const ssize_t got = ::read(fd, name, sizeof name - 1);
    ::close(fd);
    if (got <= 0)
        return std::nullopt;
    if (std::strcmp(name, kAppName) == 0)
        return Holder::app;
    if (std::strcmp(name, kCliName) == 0)
        return Holder::cli;
    return std::nullopt;
}

} // namespace tavlik

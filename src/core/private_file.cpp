/*
 * Creates, reads and replaces owner-only files with POSIX calls, turning every failure into an
 * IoError that names the path and carries the strerror text. openPrivateFile is where files are
 * opened, and it refuses a final symbolic link. readPrivateFile builds on it, and so does
 * writePrivateFileWith. The writer goes through a temporary file, fsync, rename and a folder sync,
 * so a reader sees either the old file or the new one.
 */
#include "core/private_file.h"

#include "core/errors.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavlik {

namespace {

QString reason() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Reads errno as the failing call left it, so no other call may run between that call and this
// one.
[[noreturn]] void fail(const QString &what, const QString &path)
{
    throw IoError(QStringLiteral("%1 %2: %3").arg(what, path, reason()));
}

bool isSymbolicLink(const QByteArray &path)
{
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

void writeAll(int fd, std::string_view bytes, const QString &path)
{
    // write may take fewer bytes than asked or be interrupted. The loop resumes at the first
    // unwritten byte and retries on EINTR.
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("cannot write"), path);
        }
        bytes.remove_prefix(size_t(written));
    }
}

void syncDirectory(const QString &directory)
{
    const int fd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fail(QStringLiteral("cannot open directory"), directory);
    // The descriptor is closed before the result is checked, so a failed sync does not leave it
    // open.
    const int rc = ::fsync(fd);
    ::close(fd);
    if (rc != 0)
        fail(QStringLiteral("cannot sync directory"), directory);
}

} // namespace

void makePrivateDirectories(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return;
    const QString parent = info.absolutePath();
    // The root is its own parent, which ends the recursion.
    if (parent != info.absoluteFilePath())
        makePrivateDirectories(parent);
    // EEXIST is tolerated when the folder appears between the isDir check and mkdir.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
        fail(QStringLiteral("cannot create directory"), path);
}

int openPrivateFile(const QString &path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    // O_NOFOLLOW makes open fail with ELOOP when the last path component is a symbolic link.
    if (errno == ELOOP)
        throw IoError(QStringLiteral("refusing %1: it is a symbolic link").arg(path));
    fail(QStringLiteral("cannot open"), path);
}

QByteArray readPrivateFile(const QString &path, qint64 maxBytes)
{
    const int fd = openPrivateFile(path, O_RDONLY);
    QFile file;
    // With AutoCloseHandle the QFile owns the descriptor from here on. Only a failed open needs
    // the manual close.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw IoError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    }
    // One byte past the limit tells a file that is too large.
    QByteArray bytes = maxBytes < 0 ? file.readAll() : file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError)
        throw IoError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    // With a limit of 100, a 101-byte file yields 101 bytes and is refused, while a 100-byte file
    // passes.
    if (maxBytes >= 0 && bytes.size() > maxBytes)
        throw IoError(QStringLiteral("refusing %1: larger than %2 bytes").arg(path).arg(maxBytes));
    return bytes;
}

void writePrivateFile(const QString &path, std::string_view bytes)
{
    writePrivateFileWith(path, [&bytes](const PrivateFileSink &sink) { sink(bytes); });
}

void writePrivateFileWith(const QString &path, const std::function<void(const PrivateFileSink &)> &produce)
{
    const QString directory = QFileInfo(path).absolutePath();
    const QString temporary = path + QStringLiteral(".tmp");
    const QByteArray temporaryPath = QFile::encodeName(temporary);
    if (isSymbolicLink(temporaryPath))
        throw IoError(QStringLiteral("refusing %1: it is a symbolic link").arg(temporary));
    // Removing a stale temporary lets the O_EXCL open below succeed. A missing one is fine.
    if (::unlink(temporaryPath.constData()) != 0 && errno != ENOENT)
        fail(QStringLiteral("cannot remove the stale"), temporary);
    // O_EXCL: if anything appears there meanwhile, we fail instead of writing into it.
    const int fd = openPrivateFile(temporary, O_WRONLY | O_CREAT | O_EXCL);
    try {
        if (::fchmod(fd, 0600) != 0)
            fail(QStringLiteral("cannot protect"), temporary);
        produce([fd, &temporary](std::string_view bytes) { writeAll(fd, bytes, temporary); });
        // The data reaches the disk before the rename, so the rename never exposes a half-written
        // file.
        if (::fsync(fd) != 0)
            fail(QStringLiteral("cannot flush"), temporary);
    } catch (...) {
        ::close(fd);
        ::unlink(temporaryPath.constData());
        throw;
    }
    if (::close(fd) != 0) {
        // errno is saved before unlink, which could overwrite it.
        const QString error = reason();
        ::unlink(temporaryPath.constData());
        throw IoError(QStringLiteral("cannot close %1: %2").arg(temporary, error));
    }
    if (::rename(temporaryPath.constData(), QFile::encodeName(path).constData()) != 0) {
        const QString error = reason();
        ::unlink(temporaryPath.constData());
        throw IoError(QStringLiteral("cannot replace %1: %2").arg(path, error));
    }
    // Syncing the folder makes the rename itself durable.
    syncDirectory(directory);
}

void restrictNewFiles() { ::umask(077); }

} // namespace tavlik

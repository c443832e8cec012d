#include "core/vault/local_store.h"

#include "core/errors.h"

#include <QDateTime>
#include <QFile>
#include <QStandardPaths>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavlik {

QString defaultVaultFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/vault.json");
}

namespace {

QString reason() { return QString::fromLocal8Bit(std::strerror(errno)); }

[[noreturn]] void fail(const QString &what, const QString &path)
{
    throw IoError(QStringLiteral("%1 %2: %3").arg(what, path, reason()));
}

// Creates the directory and any missing parents, each private to the user.
void makeDirectories(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return;
    const QString parent = info.absolutePath();
    if (parent != info.absoluteFilePath())
        makeDirectories(parent);
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
        fail(QStringLiteral("cannot create directory"), path);
}

void writeAll(int fd, const std::string &text, const QString &path)
{
    const char *cursor = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, cursor, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("cannot write"), path);
        }
        cursor += written;
        left -= size_t(written);
    }
}

void syncDirectory(const QString &directory)
{
    const int fd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fail(QStringLiteral("cannot open directory"), directory);
    const int rc = ::fsync(fd);
    ::close(fd);
    if (rc != 0)
        fail(QStringLiteral("cannot sync directory"), directory);
}

bool onlyBlanks(const QByteArray &bytes)
{
    for (const char c : bytes) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')
            continue;
        if (quint8(c) < 0x80)
            return false;
        // Non-ASCII: decide with Unicode white space (no-break spaces and the like).
        return QString::fromUtf8(bytes).trimmed().isEmpty();
    }
    return true;
}

} // namespace

LocalStore::LocalStore(QString file) : file_(std::move(file)) {}

QCoro::Task<std::optional<VaultDocument>> LocalStore::load()
{
    QFile file(file_);
    if (!file.exists()) {
        unreadable_ = false;
        co_return std::nullopt;
    }
    unreadable_ = true; // until the document has been read completely
    if (!file.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("cannot read %1: %2").arg(file_, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw IoError(QStringLiteral("cannot read %1: %2").arg(file_, file.errorString()));
    if (onlyBlanks(bytes)) {
        unreadable_ = false;
        co_return std::nullopt;
    }
    const std::optional<Json> json = parseJson(bytes);
    if (!json)
        throw FormatError(QStringLiteral("vault file is not valid JSON"));
    if (!json->is_object())
        throw TypeError(QStringLiteral("vault file does not hold a JSON object"));
    VaultDocument doc = VaultDocument::fromJson(*json);
    unreadable_ = false;
    co_return doc;
}

void LocalStore::moveUnreadableFileAside()
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString aside = file_ + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = file_ + QStringLiteral(".unreadable-") + stamp + u'-' + QString::number(n);
    if (::rename(QFile::encodeName(file_).constData(), QFile::encodeName(aside).constData()) != 0
        && errno != ENOENT)
        fail(QStringLiteral("cannot move aside the unreadable vault file"), file_);
    std::fprintf(stderr, "tavlik: the vault file could not be read and was kept as %s\n",
                 qPrintable(aside));
    unreadable_ = false;
}

QCoro::Task<> LocalStore::save(const VaultDocument &doc)
{
    const QString directory = QFileInfo(file_).absolutePath();
    makeDirectories(directory);
    if (unreadable_)
        moveUnreadableFileAside();

    const std::string text = dumpJson(doc.toJson());
    const QString temporary = file_ + QStringLiteral(".tmp");
    const QByteArray temporaryPath = QFile::encodeName(temporary);
    const int fd = ::open(temporaryPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        fail(QStringLiteral("cannot create"), temporary);
    try {
        if (::fchmod(fd, 0600) != 0)
            fail(QStringLiteral("cannot protect"), temporary);
        writeAll(fd, text, temporary);
        if (::fsync(fd) != 0)
            fail(QStringLiteral("cannot flush"), temporary);
    } catch (...) {
        ::close(fd);
        ::unlink(temporaryPath.constData());
        throw;
    }
    if (::close(fd) != 0) {
        const QString error = reason();
        ::unlink(temporaryPath.constData());
        throw IoError(QStringLiteral("cannot close %1: %2").arg(temporary, error));
    }
    if (::rename(temporaryPath.constData(), QFile::encodeName(file_).constData()) != 0)
        fail(QStringLiteral("cannot replace"), file_);
    syncDirectory(directory);
    co_return;
}

} // namespace tavlik

/*
 * Reads and writes one vault file and peeks at its key-derivation settings before a full load.
 * LocalStore sends every asynchronous save through a pool with a single thread, so writes land in
 * the order they were asked for. load, keepCopyAside and saveNow first wait for that pool to
 * drain. A load that finds a file but cannot read it leaves unreadable_ set, and the next save or
 * saveNow moves that file aside before writing. awaited_ counts save coroutines still suspended,
 * and settleSaves uses it to run their resumptions.
 */
#include "core/vault/local_store.h"

#include "core/errors.h"
#include "core/json.h"
#include "core/private_file.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace tavlik {

std::optional<KdfParams> peekVaultKdf(const QString &file)
{
    // Only the first 4096 bytes come in, with one read call, so a "kdf" member that starts or ends
    // beyond them gives nothing.
    QByteArray head(4096, Qt::Uninitialized);
    try {
        const int fd = openPrivateFile(file, O_RDONLY);
        const ssize_t got = ::read(fd, head.data(), size_t(head.size()));
        ::close(fd);
        if (got <= 0)
            return std::nullopt;
        head.truncate(qsizetype(got));
    } catch (const IoError &) {
        return std::nullopt;
    }
    constexpr QByteArrayView member = "\"kdf\":{";
    const qsizetype at = head.indexOf(member);
    const qsizetype end = at < 0 ? -1 : head.indexOf('}', at); // the object holds no other
    if (end < 0)
        return std::nullopt;
    // from points at the object's "{": the member text is 7 characters long, so with the member at
    // 20 its brace is at 20 + 7 - 1 = 26.
    const qsizetype from = at + member.size() - 1;
    const std::optional<Json> kdf =
        parseJson(QByteArrayView(head).sliced(from, end + 1 - from), TextHolds::nothingSecret);
    if (!kdf || !kdf->is_object())
        return std::nullopt;
    // Malformed parameters make this a miss rather than an error, since the result is only a hint.
    try {
        return KdfParams::fromJson(*kdf);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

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

} // namespace

// One thread means queued saves run strictly one after another, in queue order.
LocalStore::LocalStore(QString file) : file_(std::move(file)) { writer_.setMaxThreadCount(1); }

QCoro::Task<std::optional<VaultDocument>> LocalStore::load()
{
    writer_.waitForDone(); // the file as the saves asked for left it
    const QFileInfo info(file_);
    // A dangling symbolic link is not taken for a missing file; it goes on to the read below.
    if (!info.exists() && !info.isSymLink()) {
        unreadable_ = false;
        co_return std::nullopt;
    }
    // If the read or the parse throws, the flag stays set, so prepareDirectory moves this file
    // aside before the next write instead of replacing it.
    unreadable_ = true; // until the document has been read completely
    const QByteArray bytes = readPrivateFile(file_);
    std::optional<VaultDocument> doc = VaultDocument::fromFileBytes(bytes);
    unreadable_ = false;
    co_return doc;
}

QString LocalStore::asideName(const QString &why) const
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString base = file_ + u'.' + why + u'-' + stamp;
    QString aside = base;
    // A name already taken gets "-2", then "-3" and so on, each appended to the same base, never
    // chained.
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = base + u'-' + QString::number(n);
    return aside;
}

void LocalStore::keepCopyAside(const QString &why)
{
    writer_.waitForDone();
    const QString aside = asideName(why);
    // QFile takes over the descriptor and closes it (AutoCloseHandle), including when the read
    // fails.
    const int fd = openPrivateFile(file_, O_RDONLY);
    QFile source;
    if (!source.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        fail(QStringLiteral("cannot read the vault file"), file_);
    const QByteArray bytes = source.readAll();
    writePrivateFile(aside, bytes);
    std::fprintf(stderr, "tavlik: the previous vault file was kept as %s\n", qPrintable(aside));
}

void LocalStore::moveUnreadableFileAside()
{
    const QString aside = asideName(QStringLiteral("unreadable"));
    // ENOENT is tolerated: with the file already gone there is nothing to keep, and the flag is
    // still cleared.
    if (::rename(QFile::encodeName(file_).constData(), QFile::encodeName(aside).constData()) != 0 && errno != ENOENT)
        fail(QStringLiteral("cannot move aside the unreadable vault file"), file_);
    std::fprintf(stderr, "tavlik: the vault file could not be read and was kept as %s\n", qPrintable(aside));
    unreadable_ = false;
}

void LocalStore::prepareDirectory()
{
    makePrivateDirectories(QFileInfo(file_).absolutePath());
    // The move happens after the directory exists and before any write could replace the
    // unreadable file.
    if (unreadable_)
        moveUnreadableFileAside();
}

void LocalStore::settleSaves()
{
    // A QFuture's awaiter resumes on a posted call-out event.
    for (int round = 0; round < 100 && awaited_ > 0; ++round) {
        // Saves that resumed coroutines start in turn raise awaited_ again, so rounds repeat until
        // none wait; 100 rounds bound the loop.
        writer_.waitForDone();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::FutureCallOut);
    }
}

void LocalStore::saveNow(const VaultDocument &doc)
{
    // Waiting first keeps an earlier queued save from landing after, and over, this write.
    writer_.waitForDone();
    prepareDirectory();
    writePrivateFile(file_, dumpJson(doc.toJson()));
}

QCoro::Task<> LocalStore::save(const VaultDocument &doc)
{
    // Runs on the calling thread before anything is queued; an IoError here ends the task with no
    // write.
    prepareDirectory();
    // Serialising 10,000 items and syncing 7 MB take long enough to stall
    // the interface: both happen on the writer thread, from a copy.
    struct Save {
        QString file;
        VaultDocument doc;
    };
    // The shared job owns its own copy of the document, so the caller may change or drop doc while
    // the writer works.
    const auto job = std::make_shared<const Save>(Save{file_, doc});
    // Errors are returned as an exception_ptr instead of thrown, so they cross from the writer
    // thread and are rethrown below in the coroutine.
    QFuture<std::exception_ptr> written = QtConcurrent::run(&writer_, [job]() -> std::exception_ptr {
        try {
            writePrivateFile(job->file, dumpJson(job->doc.toJson()));
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    });
    ++awaited_;
    const std::exception_ptr error = co_await written;
    --awaited_;
    if (error)
        std::rethrow_exception(error);
}

} // namespace tavlik

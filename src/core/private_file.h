#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <string_view>

namespace tavlik {

// Files that may hold secrets (the vault, exports, printed vaults, the lock):
// readable by the owner only from their first byte, and never opened through
// a symbolic link, which another user could have planted to redirect a write.

// Creates the folder and any missing parents, each 0700. Throws IoError.
void makePrivateDirectories(const QString &path);

// open(2) with O_NOFOLLOW | O_CLOEXEC and mode 0600 for a new file. Throws
// IoError naming the file, with a clear reason for a symbolic link.
int openPrivateFile(const QString &path, int flags);

// The whole file, read through a descriptor that refuses a symbolic link.
// Throws IoError when it cannot be read or holds more than `maxBytes` (a
// negative limit: no limit).
QByteArray readPrivateFile(const QString &path, qint64 maxBytes = -1);

// Replaces `path` in one step: the bytes go to "<path>.tmp" (created 0600 with
// O_EXCL after a stale one is removed; a symbolic link there is refused),
// flushed to disk, renamed over `path`, and the folder is synced. Throws
// IoError; the previous file is then intact and the temporary removed.
void writePrivateFile(const QString &path, std::string_view bytes);
inline void writePrivateFile(const QString &path, const QByteArray &bytes)
{
    writePrivateFile(path, std::string_view(bytes.constData(), size_t(bytes.size())));
}
// The same for content too large to hold at once: `produce` hands it to the
// sink piece by piece (a piece that cannot be written throws IoError); an
// exception from `produce` leaves the previous file intact.
using PrivateFileSink = std::function<void(std::string_view)>;
void writePrivateFileWith(const QString &path, const std::function<void(const PrivateFileSink &)> &produce);

// Makes every file this process creates private by default (umask 077), so
// that no library's temporary file is ever readable by others.
void restrictNewFiles();

} // namespace tavlik

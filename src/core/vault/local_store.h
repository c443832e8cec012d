#pragma once

#include "core/vault/vault_document.h"

#include <QCoroTask>
#include <QString>
#include <QThreadPool>

#include <optional>

namespace tavlik {

// "<application data folder>/vault.json" (~/.local/share/Tavlik/vault.json):
// the vault of the desktop app and, by default, of the CLI. The application
// name must be set first.
QString defaultVaultFile();

// The key derivation a vault file names near its start (the writer puts
// "kdf" third), from its first few kilobytes; nothing when it is not found
// there or the file cannot be read. A hint for preparing the derivation while
// the file loads; the full load decides.
std::optional<KdfParams> peekVaultKdf(const QString &file);

// Reads and writes "vault.json". Saves are written and synced on a writer
// thread of the store's own, one at a time in the order they were asked for,
// so a later save never lands before an earlier one; load() and
// keepCopyAside() wait for the writes already asked for. Destroying the store
// waits for them too.
class LocalStore {
public:
    explicit LocalStore(QString file);
    LocalStore(const LocalStore &) = delete;
    LocalStore &operator=(const LocalStore &) = delete;

    const QString &file() const { return file_; }

    // The document, or nothing when there is no file or it holds only blanks.
    // Throws IoError, FormatError or TypeError when the file exists but cannot
    // be read; such a file is then moved aside by the next save() rather than
    // overwritten.
    QCoro::Task<std::optional<VaultDocument>> load();

    // Replaces the file in one step: the document goes to "<file>.tmp"
    // (created 0600, flushed to disk), which is renamed over the file, and the
    // directory (created 0700 when missing) is synced. The document is copied
    // when the call is made; the task ends when it is on disk. Throws IoError;
    // the previous file is then intact.
    QCoro::Task<> save(const VaultDocument &doc);
    // save() on the calling thread, after the writes already asked for: for
    // the few changes that replace the whole document and must not let other
    // saves run between their write and taking the new document in use.
    void saveNow(const VaultDocument &doc);
    // Returns once every save asked for is on disk (or failed): before the
    // vault lock is let go.
    void waitForWrites() { writer_.waitForDone(); }
    // waitForWrites(), and the operations awaiting those saves go on here and
    // now (saves they start in turn included): for an owner about to go,
    // whose parts they still use.
    void settleSaves();

    // Keeps a copy of the current file as "<file>.<why>-<UTC time>" (0600),
    // before a save replaces a vault with another one. Throws IoError.
    void keepCopyAside(const QString &why);

    // A load() failed on an existing file that the next save() will move aside.
    bool holdsUnreadableFile() const { return unreadable_; }

private:
    void moveUnreadableFileAside();
    void prepareDirectory();
    QString asideName(const QString &why) const;

    QString file_;
    bool unreadable_ = false;
    QThreadPool writer_; // one thread: writes in order
    int awaited_ = 0;    // save() calls not yet resumed
};

} // namespace tavlik

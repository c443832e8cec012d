#pragma once

#include "core/vault/vault_document.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace tavlik {

// "<application data folder>/vault.json" (~/.local/share/Tavlik/vault.json):
// the vault of the desktop app and, by default, of the CLI. The application
// name must be set first.
QString defaultVaultFile();

// Reads and writes "vault.json". Both operations do their file work before
// they return; they are tasks so callers treat them like every other I/O.
class LocalStore {
public:
    explicit LocalStore(QString file);

    const QString &file() const { return file_; }

    // The document, or nothing when there is no file or it holds only blanks.
    // Throws IoError, FormatError or TypeError when the file exists but cannot
    // be read; such a file is then moved aside by the next save() rather than
    // overwritten.
    QCoro::Task<std::optional<VaultDocument>> load();

    // Replaces the file in one step: the document goes to "<file>.tmp"
    // (created 0600, flushed to disk), which is renamed over the file, and the
    // directory (created 0700 when missing) is synced. Throws IoError; the
    // previous file is then intact.
    QCoro::Task<> save(const VaultDocument &doc);

    // Keeps a copy of the current file as "<file>.<why>-<UTC time>" (0600),
    // before a save replaces a vault with another one. Throws IoError.
    void keepCopyAside(const QString &why);

    // A load() failed on an existing file that the next save() will move aside.
    bool holdsUnreadableFile() const { return unreadable_; }

private:
    void moveUnreadableFileAside();
    QString asideName(const QString &why) const;

    QString file_;
    bool unreadable_ = false;
};

} // namespace tavlik

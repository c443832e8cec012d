#pragma once

#include <QString>

#include <optional>

namespace tavlik {

// An advisory lock on a vault file, held through "<vault file>.lock" beside
// it (flock). The desktop app holds it for its whole life and the CLI while it
// writes, so two programs never rewrite the same vault from stale copies. The
// system releases it when the holder exits, even by a crash. The holder writes
// its name into the file, so that a refused writer can say who is in the way.
class VaultLock {
public:
    // Who holds the lock.
    enum class Holder { app, cli };

    VaultLock(VaultLock &&other) noexcept;
    VaultLock &operator=(VaultLock &&other) noexcept;
    VaultLock(const VaultLock &) = delete;
    VaultLock &operator=(const VaultLock &) = delete;
    ~VaultLock();

    // The lock, or nothing while another process (or another lock object)
    // holds it. Never waits: callers that want to wait retry on a timer, so no
    // event loop is blocked. Creates the vault's folder (0700) when missing.
    // Throws IoError when the lock file cannot be opened, or is a symbolic
    // link (never followed: it could point at another file).
    static std::optional<VaultLock> tryAcquire(const QString &vaultFile, Holder holder);

    // The holder named in the lock file, or nothing when unknown.
    static std::optional<Holder> holderOf(const QString &vaultFile);

    static QString lockFileOf(const QString &vaultFile) { return vaultFile + QStringLiteral(".lock"); }

private:
    explicit VaultLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

} // namespace tavlik

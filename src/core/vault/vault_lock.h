#pragma once

#include <QString>

#include <chrono>
#include <optional>

namespace tavlik {

// An advisory lock on a vault file, held through "<vault file>.lock" beside
// it (flock). The desktop app holds it for its whole life and the CLI while it
// writes, so two programs never rewrite the same vault from stale copies. The
// system releases it when the holder exits, even by a crash.
class VaultLock {
public:
    VaultLock(VaultLock &&other) noexcept;
    VaultLock &operator=(VaultLock &&other) noexcept;
    VaultLock(const VaultLock &) = delete;
    VaultLock &operator=(const VaultLock &) = delete;
    ~VaultLock();

    // The lock, or nothing while another process (or another lock object)
    // holds it. Waits up to `patience`, trying again every 50 ms. Creates the
    // vault's folder (0700) when missing. Throws IoError when the lock file
    // cannot be opened.
    static std::optional<VaultLock> tryAcquire(const QString &vaultFile,
                                               std::chrono::milliseconds patience = {});

    static QString lockFileOf(const QString &vaultFile) { return vaultFile + QStringLiteral(".lock"); }

private:
    explicit VaultLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

} // namespace tavlik

#pragma once

#include "cli/cli_errors.h"
#include "cli/secret_input.h"
#include "core/app_model/app_model.h"
#include "core/app_model/qt_platform.h"
#include "core/blocking_wait.h"
#include "core/vault/local_store.h"
#include "core/vault/vault_lock.h"

#include <memory>
#include <optional>

namespace tavlik::cli {

// How a command uses the vault.
enum class Access {
    read,  // never writes; works beside a running app
    write, // takes the vault lock once the secrets are in, refusing while another process holds it
};

// The vault of one CLI invocation: the file, the app model over it with the
// CLI's platform services (no clipboard; of the app's preferences only the
// sync ones, the rest in memory; the keychain only for commands that use
// the sync session), the lock while writing, and the master password while
// it is needed.
class CliVault {
public:
    // `withSession`: the command talks to the sync service for a linked
    // vault, so the session is kept where the app keeps it (the Secret
    // Service), or where there is none, in the session file beside the vault.
    CliVault(QString vaultFile, SecretInput &input, bool withSession = false);
    ~CliVault();

    const QString &file() const { return file_; }
    AppModel &model() { return *model_; }
    SecretInput &input() { return input_; }

    // Loads the vault file, read-only. Fails when it cannot be read.
    void open();
    // open(), asks for the master password, and for `write` then starts
    // writing. On a terminal a wrong password may be typed again, slowed by
    // the app's throttle.
    void unlock(Access access);
    // Takes the vault lock (never while a prompt waits, so that no other
    // writer is kept waiting on a person) and reads the file again, as
    // another program may have changed it meanwhile. Fails, naming who holds
    // it, while another process has the lock.
    void startWriting();
    // Gives the model the stored session once the vault key is here (the
    // session file opens only with it); nothing when there is none.
    void restoreSession();
    // Failure when the model holds a session that never reached the keychain
    // or the session file: the next command would find itself signed out.
    void requireSessionKept();
    // The master password that unlocked the vault.
    const QString &masterPassword() const { return masterPassword_; }

    // The id of an item given by id or exact name; Failure when none or when
    // several items share that name.
    QString resolveItem(const QString &reference) const;
    bool inTrash(const QString &id) const;

    // Runs a model task on the event loop, turning the model's errors into
    // one clear line.
    template<typename T>
    T await(QCoro::Task<T> &&task);

private:
    void waitOutThrottle();

    QString file_;
    SecretInput &input_;
    bool withSession_;
    LocalStore store_;
    std::optional<VaultLock> lock_;
    std::unique_ptr<PreferenceStore> preferences_;
    std::unique_ptr<Clipboard> clipboard_;
    std::unique_ptr<SecureStore> secure_;
    QtScheduler scheduler_;
    std::unique_ptr<AppModel> model_;
    QString masterPassword_;
};

// A sync service's error code (or a sync error) as one clear line.
QString serviceErrorText(const QString &code);
// The message of a failed vault operation, for the one error line.
QString describeFailure(const std::exception &error);

template<typename T>
T CliVault::await(QCoro::Task<T> &&task)
{
    try {
        return blockingWait(std::move(task));
    } catch (const Failure &) {
        throw;
    } catch (const UsageError &) {
        throw;
    } catch (const std::exception &error) {
        throw Failure(describeFailure(error));
    }
}

} // namespace tavlik::cli

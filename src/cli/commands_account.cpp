// The account at the sync service, and sync: account register, verify,
// login, adopt, logout, status; sync.
#include "cli/cli_errors.h"
#include "cli/invocation.h"
#include "core/api/api_client.h"
#include "core/timestamp.h"

#include <cstdio>

namespace tavlik::cli {

namespace {

const QString kEmailCode = QStringLiteral("email_code_required");
const QString kTotpCode = QStringLiteral("totp_required");

// Maps the status to the word used in text and in --json output. The return after the switch
// covers a value outside the four cases, so the function always returns a string.
QString syncStatusWire(SyncStatus status)
{
    switch (status) {
    case SyncStatus::localOnly: return QStringLiteral("local_only");
    case SyncStatus::synced: return QStringLiteral("synced");
    case SyncStatus::pending: return QStringLiteral("pending");
    case SyncStatus::error: return QStringLiteral("error");
    }
    return QStringLiteral("error");
}

// Without a sync in this run: what waits to go out.
SyncStatus statusAtRest(const AppModel &model)
{
    // An unlinked vault is local only, whatever edits it holds. A linked vault counts as synced
    // only when its dirty set is empty; a single unsent edit makes it pending.
    if (!model.accountLinked())
        return SyncStatus::localOnly;
    return model.doc()->dirty.isEmpty() ? SyncStatus::synced : SyncStatus::pending;
}

// The key set is the same whether the vault is linked or not. email and last_sync are null when
// unlinked, and revision falls back to 0 when the model has no document. error carries the
// service's raw code, while the text output runs it through serviceErrorText.
Json statusJson(const AppModel &model, SyncStatus status)
{
    const VaultDocument *doc = model.doc();
    const bool linked = model.accountLinked();
    Json json = Json::object();
    json["linked"] = linked;
    json["email"] = linked ? Json(toStd(*doc->accountEmail)) : Json();
    json["server"] = toStd(model.serverUrl());
    json["status"] = toStd(syncStatusWire(status));
    json["error"] = model.syncError() ? Json(toStd(*model.syncError())) : Json();
    json["revision"] = doc ? doc->revision : 0;
    json["last_sync"] = linked && model.lastSyncAt() ? Json(toStd(formatTimestamp(*model.lastSyncAt()))) : Json();
    return json;
}

// With --json the whole object is printed even for an unlinked vault. Text output stops after one
// line when the vault is unlinked.
void printStatus(Invocation &call, SyncStatus status)
{
    const AppModel &model = call.vault.model();
    if (call.flag(QStringLiteral("--json"))) {
        printJson(statusJson(model, status));
        return;
    }
    if (!model.accountLinked()) {
        printLine(QStringLiteral("Not linked to an account (service: %1).").arg(model.serverUrl()));
        return;
    }
    printLine(QStringLiteral("Linked to %1 at %2.").arg(*model.doc()->accountEmail, model.serverUrl()));
    QString line = QStringLiteral("Status: %1").arg(syncStatusWire(status));
    if (model.syncError())
        line += QStringLiteral(" (%1)").arg(serviceErrorText(*model.syncError()));
    printLine(line);
    printLine(QStringLiteral("Revision: %1").arg(model.doc()->revision));
    printLine(QStringLiteral("Last sync: %1")
                  .arg(model.lastSyncAt() ? formatTimestamp(*model.lastSyncAt()) : QStringLiteral("never")));
}

// --server, checked before any secret is asked.
std::optional<QString> serverOption(const Invocation &call)
{
    // This runs before any unlock, so a bad address fails as a usage error before the master
    // password is asked. The value kept is the address serviceAddress returns, not the text as
    // typed.
    const std::optional<QString> given = call.value(QStringLiteral("--server"));
    if (!given)
        return std::nullopt;
    const std::optional<QString> address = api::serviceAddress(*given);
    if (!address)
        throw UsageError(
            QStringLiteral("--server needs an https:// address (http:// only for this computer), not \"%1\"")
                .arg(*given));
    return address;
}

// Keeps the address (in the preferences the app reads) before anything is
// sent. A linked vault keeps its service until it signs out: its session
// is bound to it.
void useServer(Invocation &call, const std::optional<QString> &address)
{
    // Without --server, the model keeps whatever service address it already has.
    if (!address)
        return;
    AppModel &model = call.vault.model();
    // Passing the address a linked vault already uses is accepted and simply stored again; only a
    // different address is refused.
    if (model.accountLinked() && *address != model.serverUrl())
        throw Failure(QStringLiteral("the vault is linked through %1; sign out first (tavlik-cli account logout)")
                          .arg(model.serverUrl()));
    model.setServerUrl(*address);
}

void requireLinked(const AppModel &model)
{
    if (!model.accountLinked())
        throw Failure(QStringLiteral("the vault is not linked to an account; see \"tavlik-cli account login\""));
}

// The master password doubles as the account password. The option is checked first, then the vault
// is unlocked for writing, so the server address is stored under the lock.
void registerAccount(Invocation &call)
{
    const std::optional<QString> server = serverOption(call);
    call.vault.unlock(Access::write);
    useServer(call, server);
    AppModel &model = call.vault.model();
    if (model.accountLinked())
        throw Failure(QStringLiteral("the vault is already linked to %1").arg(*model.doc()->accountEmail));
    call.vault.await(model.registerAccount(call.args[0], call.vault.masterPassword()));
    // The first %s shows the normalized address the code was sent to. The suggested follow-up
    // commands repeat EMAIL exactly as it was typed.
    std::fprintf(stderr,
                 "Account made for %s. Confirm the code sent there with \"tavlik-cli account verify %s\", "
                 "then link this vault with \"tavlik-cli account login %s\".\n",
                 qPrintable(normalizeEmail(call.args[0])), qPrintable(call.args[0]), qPrintable(call.args[0]));
}

void verify(Invocation &call)
{
    const std::optional<QString> server = serverOption(call);
    call.vault.unlock(Access::write);
    useServer(call, server);
    // The code is asked after unlock, so the master password prompt comes first. It is wiped on
    // both the success path and the error path.
    QString code = call.vault.input().ask(QStringLiteral("E-mail code: "));
    try {
        call.vault.await(call.vault.model().verifyEmail(call.args[0], code));
    } catch (...) {
        zeroString(&code);
        throw;
    }
    zeroString(&code);
    std::fprintf(stderr, "E-mail address confirmed.\n");
}

void login(Invocation &call)
{
    const std::optional<QString> server = serverOption(call);
    call.vault.unlock(Access::write);
    useServer(call, server);
    AppModel &model = call.vault.model();
    // Taken before signing in, so the recovery-kit warning below appears only when this login is
    // what made the kit stale.
    const bool kitWasDue = model.kitUnconfirmed();
    const QString email = call.args[0];
    const QString &password = call.vault.masterPassword();
    // Each call passes the codes gathered so far; signInWithChallenges adds codes and calls this
    // again while the service asks for them.
    signInWithChallenges(call, [&](std::optional<QString> code, std::optional<QString> totp) {
        return model.loginAccount(email, password, std::move(code), std::move(totp));
    });
    // Fails the command when the new session could not be stored, rather than reporting a link
    // that the next command would not see.
    call.vault.requireSessionKept();
    std::fprintf(stderr, "Linked to %s.\n", qPrintable(*model.doc()->accountEmail));
    if (model.kitUnconfirmed() && !kitWasDue)
        std::fprintf(stderr, "This vault now uses the account's key: your recovery kit no longer opens it. "
                             "Make a new one with \"tavlik-cli kit FILE.pdf\".\n");
    // The link itself succeeded, so a failed first sync is only reported and the command still
    // exits normally.
    if (model.syncStatus() != SyncStatus::synced && model.syncError())
        std::fprintf(stderr, "The first sync did not finish: %s\n", qPrintable(serviceErrorText(*model.syncError())));
}

// Only open() is called, not unlock(): there is no vault yet and so no master password. The
// account password is asked instead.
void adopt(Invocation &call)
{
    const std::optional<QString> server = serverOption(call);
    call.vault.open();
    AppModel &model = call.vault.model();
    const auto requireNoVault = [&] {
        if (model.state() != VaultState::noVault)
            throw Failure(QStringLiteral("a vault already exists at %1; link it with \"tavlik-cli account login\"")
                              .arg(call.vault.file()));
    };
    // Checked before the prompt so an existing vault fails at once, and checked again at 279 once
    // the lock is held.
    requireNoVault();
    useServer(call, server);
    // Asked before startWriting, so the vault lock is never held while this prompt waits for
    // input.
    QString password = call.vault.input().ask(QStringLiteral("Account password: "));
    try {
        call.vault.startWriting();
        requireNoVault(); // another program may have made one meanwhile
        const QString email = call.args[0];
        signInWithChallenges(call, [&](std::optional<QString> code, std::optional<QString> totp) {
            return model.adoptAccount(email, password, std::move(code), std::move(totp));
        });
    } catch (...) {
        zeroString(&password);
        throw;
    }
    zeroString(&password);
    call.vault.requireSessionKept();
    // Waits for the items to arrive so that the count printed below reflects them.
    call.vault.await(model.syncNow()); // the items arrive (waits for the sync the unlock started)
    std::fprintf(stderr, "Vault set up at %s from the account: %lld items.\n", qPrintable(call.vault.file()),
                 static_cast<long long>(model.visibleItems().size()));
    if (model.syncStatus() != SyncStatus::synced && model.syncError())
        std::fprintf(stderr, "The first sync did not finish: %s\n", qPrintable(serviceErrorText(*model.syncError())));
}

void logout(Invocation &call)
{
    call.vault.unlock(Access::write);
    AppModel &model = call.vault.model();
    // Checked after unlocking, because the link state is read from the vault.
    requireLinked(model);
    call.vault.await(model.logoutAccount());
    std::fprintf(stderr, "Signed out; the vault stays here, unlinked.\n");
}

// Opens the vault read-only, with no password and no lock, and reports the state at rest without
// contacting the service.
void status(Invocation &call)
{
    call.vault.open();
    if (call.vault.model().state() == VaultState::noVault)
        throw Failure(QStringLiteral("there is no vault at %1").arg(call.vault.file()));
    printStatus(call, statusAtRest(call.vault.model()));
}

void sync(Invocation &call)
{
    call.vault.unlock(Access::write);
    AppModel &model = call.vault.model();
    requireLinked(model);
    // A sync that leaves the status other than synced does not throw here; the check below turns
    // it into a failure.
    call.vault.await(model.syncNow());
    printStatus(call, model.syncStatus());
    // The status is printed first, then the command fails so the exit code is non-zero. The reason
    // given is the service error if there is one, otherwise the changes still waiting.
    if (model.syncStatus() != SyncStatus::synced) {
        const QString why = model.syncError() ? serviceErrorText(*model.syncError())
                                              : QStringLiteral("changes are still waiting to go out");
        throw Failure(QStringLiteral("sync did not complete: %1").arg(why));
    }
}

} // namespace

// Retries the step until the service accepts it. When the service signals that an e-mail code or
// an authenticator code is required, that code is prompted for once and the step runs again. For
// example, a request for the e-mail code, then for a TOTP, means three calls, the last carrying
// both codes. A second request for a code already given, or any other API error, ends the loop as
// a Failure.
void signInWithChallenges(Invocation &call, const SignInStep &step)
{
    std::optional<QString> code;
    std::optional<QString> totp;
    const auto wipeCodes = [&] {
        if (code)
            zeroString(&*code);
        if (totp)
            zeroString(&*totp);
    };
    // A Failure thrown in the inner handler lands in this outer try, so the codes are wiped on
    // every exit path, including the success path at 365.
    try {
        for (;;) {
            try {
                // A Failure or UsageError from the step, or from a prompt, passes through
                // unchanged. Any other exception becomes a Failure carrying describeFailure's
                // text.
                blockingWait(step(code, totp));
                break;
            } catch (const ApiException &error) {
                // Each code once, in the order the service asks for them.
                if (error.code() == kEmailCode && !code)
                    code = call.vault.input().ask(QStringLiteral("E-mail code: "));
                else if (error.code() == kTotpCode && !totp)
                    totp = call.vault.input().ask(QStringLiteral("Authenticator code: "));
                else
                    throw Failure(describeFailure(error));
            }
        }
    } catch (const Failure &) {
        wipeCodes();
        throw;
    } catch (const UsageError &) {
        wipeCodes();
        throw;
    } catch (const std::exception &error) {
        wipeCodes();
        throw Failure(describeFailure(error));
    }
    wipeCodes();
}

QList<Command> accountCommands()
{
    const QStringList server{QStringLiteral("--server")};
    // The two numbers are the minimum and maximum positional argument counts: 1 and 1 mean exactly
    // EMAIL, and 0 and 0 mean no argument at all.
    return {
        {"account register",
         "account register EMAIL [--server URL]",
         "Make an account at the sync service for this vault (a code is sent to EMAIL).",
         {},
         server,
         1,
         1,
         registerAccount,
         true},
        {"account verify",
         "account verify EMAIL [--server URL]",
         "Confirm the account's e-mail address with the code sent there.",
         {},
         server,
         1,
         1,
         verify,
         true},
        {"account login",
         "account login EMAIL [--server URL]",
         "Link this vault to the account and sync it.",
         {},
         server,
         1,
         1,
         login,
         true},
        {"account adopt",
         "account adopt EMAIL [--server URL]",
         "Set up the account's vault here (a new device with no vault yet).",
         {},
         server,
         1,
         1,
         adopt,
         true},
        {"account logout", "account logout", "Sign out; the vault stays here, unlinked.", {}, {}, 0, 0, logout, true},
        {"account status", "account status [--json]", "Show the link and the last sync.", {"--json"}, {}, 0, 0, status},
        {"sync", "sync [--json]", "Sync the vault once; exit 0 when synced.", {"--json"}, {}, 0, 0, sync, true},
    };
}

} // namespace tavlik::cli

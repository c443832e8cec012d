// The vault itself: create, passwd, recover, kit.
#include "cli/cli_errors.h"
#include "cli/invocation.h"
#include "cli/output_file.h"
#include "core/export/paper_pdf.h"
#include "l10n/texts.h"

#include <QFile>

namespace tavlik::cli {

namespace {

void create(Invocation &call)
{
    // open() rather than unlock(): there is no master password to check yet.
    call.vault.open();
    const auto requireNoVault = [&] {
        if (call.vault.model().state() != VaultState::noVault)
            throw Failure(QStringLiteral("a vault already exists at %1").arg(call.vault.file()));
    };
    // The first check runs before the password prompts, so an existing vault fails before anything
    // is typed.
    requireNoVault();
    QString password = call.vault.input().askNew(QStringLiteral("New master password: "),
                                                 QStringLiteral("Confirm the master password: "));
    QString recoveryKey;
    try {
        // The strength check runs before startWriting, so a weak password fails without taking the
        // writer lock.
        requireStrongMasterPassword(password);
        call.vault.startWriting();
        requireNoVault(); // another program may have made one meanwhile
        // createVault returns the recovery key; the password is zeroed right after it is used.
        recoveryKey = call.vault.await(call.vault.model().createVault(password));
        zeroString(&password);
    } catch (...) {
        zeroString(&password);
        throw;
    }
    // The key is shown only this once: a vault whose key never reached the
    // person is removed rather than reported as made.
    printLine(recoveryKey);
    // The flush surfaces a write error, such as a closed pipe or a full disk, that printLine would
    // not report.
    const bool shown = flushStandardOutput();
    zeroString(&recoveryKey);
    if (!shown) {
        // Removing the new vault file means the person is never left with a vault whose recovery
        // key they did not receive.
        QFile::remove(call.vault.file());
        throw Failure(QStringLiteral("cannot write the recovery key to standard output; the new vault was removed"));
    }
    std::fprintf(stderr,
                 "Vault created at %s. Above is your recovery key, shown only this once; "
                 "keep it offline.\n",
                 qPrintable(call.vault.file()));
}

void changePassword(Invocation &call)
{
    // Write access, and the unlock supplies the current master password that changeMasterPassword
    // needs next.
    call.vault.unlock(Access::write);
    QString password = call.vault.input().askNew(QStringLiteral("New master password: "),
                                                 QStringLiteral("Confirm the new master password: "));
    try {
        requireStrongMasterPassword(password);
        call.vault.await(call.vault.model().changeMasterPassword(call.vault.masterPassword(), password));
        zeroString(&password);
    } catch (...) {
        zeroString(&password);
        throw;
    }
    std::fprintf(stderr, "Master password changed.\n");
}

void recover(Invocation &call)
{
    // open() rather than unlock(): the master password is assumed lost. The vault only has to
    // exist.
    call.vault.open();
    if (call.vault.model().state() == VaultState::noVault)
        throw Failure(QStringLiteral("there is no vault at %1").arg(call.vault.file()));
    // The recovery key is asked once (ask), while the new password is asked twice on a terminal
    // (askNew).
    QString kit = call.vault.input().ask(QStringLiteral("Recovery key: "));
    QString password = call.vault.input().askNew(QStringLiteral("New master password: "),
                                                 QStringLiteral("Confirm the new master password: "));
    try {
        requireStrongMasterPassword(password);
        call.vault.startWriting();
        // A linked vault recovers through its account, which may ask for
        // the authenticator code.
        AppModel &model = call.vault.model();
        // The step ignores the e-mail code and passes only the authenticator code, which
        // signInWithChallenges supplies when the account asks for it.
        signInWithChallenges(call, [&](std::optional<QString>, std::optional<QString> totp) {
            return model.recoverWithKit(std::nullopt, password, kit, std::move(totp));
        });
        call.vault.requireSessionKept();
    } catch (...) {
        // Both secrets are zeroed on every path: here before rethrowing, and after the try on
        // success.
        zeroString(&kit);
        zeroString(&password);
        throw;
    }
    zeroString(&kit);
    zeroString(&password);
    std::fprintf(stderr, "Vault recovered. New master password saved.\n");
}

void kit(Invocation &call)
{
    // The output path is checked before unlocking, so an existing file fails before the password
    // is asked.
    const OutputFile output(call.args[0], call.flag(QStringLiteral("--force")));
    const AppLocalizations &l10n = documentLanguage(call);
    call.vault.unlock(Access::write);
    AppModel &model = call.vault.model();
    PreparedKit prepared = call.vault.await(model.prepareRecoveryKit(call.vault.masterPassword()));
    const QByteArray pdf =
        call.vault.await(buildRecoveryKitPdf(model.doc()->accountEmail, prepared.recoveryKey(), paperTexts(l10n)));
    output.write(pdf);
    // The kit becomes the vault's only after its PDF exists. If the commit fails, the PDF is
    // removed and the old kit keeps working.
    commitPrintedKit(call, std::move(prepared));
    std::fprintf(stderr, "New recovery kit written to %s; the previous kit no longer works.\n",
                 qPrintable(call.args[0]));
}

} // namespace

QList<Command> vaultCommands()
{
    // passwd, recover and kit use the sync session; create does not. Only kit takes an argument.
    return {
        {"create", "create", "Create a vault; prints the recovery key once.", {}, {}, 0, 0, create},
        {"passwd", "passwd", "Change the master password.", {}, {}, 0, 0, changePassword, true},
        {"recover", "recover", "Set a new master password with the recovery key.", {}, {}, 0, 0, recover, true},
        {"kit",
         "kit FILE.pdf [--lang CODE] [--force]",
         "Make a new recovery kit (the previous one stops working).",
         {"--force"},
         {"--lang"},
         1,
         1,
         kit,
         true},
    };
}

} // namespace tavlik::cli

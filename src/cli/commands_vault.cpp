// The vault itself: create, passwd, recover, kit.
#include "cli/cli_errors.h"
#include "cli/invocation.h"
#include "cli/output_file.h"
#include "core/export/paper_pdf.h"
#include "l10n/texts.h"

namespace tavlik::cli {

namespace {

void create(Invocation &call) {
    call.vault.open(Access::write);
    if (call.vault.model().state() != VaultState::noVault)
        throw Failure(QStringLiteral("a vault already exists at %1").arg(call.vault.file()));
    QString password = call.vault.input().askNew(QStringLiteral("New master password: "),
                                                 QStringLiteral("Confirm the master password: "));
    try {
        requireStrongMasterPassword(password);
        const QString recoveryKey = call.vault.await(call.vault.model().createVault(password));
        zeroString(&password);
        std::fprintf(stderr, "Vault created at %s. Your recovery key, shown only this once; "
                             "keep it offline:\n", qPrintable(call.vault.file()));
        printLine(recoveryKey);
    } catch (...) {
        zeroString(&password);
        throw;
    }
}

void changePassword(Invocation &call) {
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

void recover(Invocation &call) {
    call.vault.open(Access::write);
    if (call.vault.model().state() == VaultState::noVault)
        throw Failure(QStringLiteral("there is no vault at %1").arg(call.vault.file()));
    QString kit = call.vault.input().ask(QStringLiteral("Recovery key: "));
    QString password = call.vault.input().askNew(QStringLiteral("New master password: "),
                                                 QStringLiteral("Confirm the new master password: "));
    try {
        requireStrongMasterPassword(password);
        call.vault.await(call.vault.model().recoverWithKit(std::nullopt, password, kit, std::nullopt));
    } catch (...) {
        zeroString(&kit);
        zeroString(&password);
        throw;
    }
    zeroString(&kit);
    zeroString(&password);
    std::fprintf(stderr, "Vault recovered. New master password saved.\n");
}

void kit(Invocation &call) {
    const OutputFile output(call.args[0], call.flag(QStringLiteral("--force")));
    const AppLocalizations &l10n = documentLanguage(call);
    call.vault.unlock(Access::write);
    AppModel &model = call.vault.model();
    const QString key = call.vault.await(model.regenerateRecoveryKit(call.vault.masterPassword()));
    const QByteArray pdf = call.vault.await(
        buildRecoveryKitPdf(model.doc()->accountEmail, key, paperTexts(l10n)));
    output.write(pdf);
    std::fprintf(stderr, "New recovery kit written to %s; the previous kit no longer works.\n",
                 qPrintable(call.args[0]));
}

} // namespace

QList<Command> vaultCommands() {
    return {
        {"create", "create", "Create a vault; prints the recovery key once.", {}, {}, 0, 0, create},
        {"passwd", "passwd", "Change the master password.", {}, {}, 0, 0, changePassword},
        {"recover", "recover", "Set a new master password with the recovery key.", {}, {}, 0, 0, recover},
        {"kit", "kit FILE.pdf [--lang CODE] [--force]",
         "Make a new recovery kit (the previous one stops working).", {"--force"}, {"--lang"}, 1, 1, kit},
    };
}

} // namespace tavlik::cli

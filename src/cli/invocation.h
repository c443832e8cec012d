#pragma once

#include "cli/cli_vault.h"
#include "core/json.h"
#include "core/vault/item_type.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <functional>

namespace tavlik::cli {

// One parsed command line: the command's arguments and options, the vault.
struct Invocation {
    QStringList args;
    QHash<QString, QStringList> values; // options with a value, in the order given
    QSet<QString> flags;
    CliVault &vault;

    bool flag(const QString &name) const { return flags.contains(name); }
    QStringList all(const QString &name) const { return values.value(name); }
    // The last value given, or nothing.
    std::optional<QString> value(const QString &name) const;
};

// A command: its name (one or two words), its usage line, what it does, the
// options it takes, and whether it needs the sync session (the keychain or
// the session file).
struct Command {
    QString name;
    QString usage;
    QString summary;
    QStringList flags;        // e.g. "--json"
    QStringList valueOptions; // e.g. "--type"
    int minArgs = 0;
    int maxArgs = 0;
    std::function<void(Invocation &)> run;
    bool usesSession = false;
};

// Every command, in the order of the help text.
const QList<Command> &allCommands();
QList<Command> itemCommands();
QList<Command> vaultCommands();
QList<Command> toolCommands();
QList<Command> transferCommands();
QList<Command> accountCommands();

// Standard output, UTF-8. On a terminal, control characters (which an item
// name could use to drive the terminal) are shown escaped.
void printLine(const QString &line);
void printJson(const Json &json);
// Flushes standard output; false when anything written to it was lost.
bool flushStandardOutput();

// Makes a kit whose PDF has been written the vault's. When that fails the PDF
// is removed, as it would open nothing, and the old kit keeps working.
void commitPrintedKit(Invocation &call, PreparedKit kit);

// Runs a sign-in step of the sync service, asking for each code it asks for
// ("email_code_required": the e-mail code; "totp_required": the
// authenticator code) in the order it asks, and trying again with them.
// Failures become one clear line.
using SignInStep = std::function<QCoro::Task<>(std::optional<QString> emailCode, std::optional<QString> totp)>;
void signInWithChallenges(Invocation &call, const SignInStep &step);

// "ssh_server" … "secure_note"; UsageError for any other text.
ItemType parseItemType(const QString &wire);
QStringList itemTypeNames();
// A whole number in [min, max]; UsageError otherwise.
int parseInt(const QString &option, const QString &text, int min, int max);

// The master password rule of the app: at least 60 bits of estimated entropy.
void requireStrongMasterPassword(const QString &password);

} // namespace tavlik::cli

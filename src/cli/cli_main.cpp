// tavlik-cli: the vault on the command line, over the same core as the app.
#include "cli/cli_errors.h"
#include "cli/invocation.h"
#include "core/build_settings.h"
#include "core/huge_page_heap.h"
#include "core/private_file.h"
#include "core/process_hardening.h"
#include "core/vault/local_store.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <memory>

using namespace tavlik;
using namespace tavlik::cli;

namespace {

// Options accepted before or after the command name. An empty passwordFd means secrets are asked
// on the terminal; --password-stdin sets it to descriptor 0.
struct GlobalOptions {
    QString vaultFile;
    std::optional<int> passwordFd;
    bool help = false;
    bool version = false;
};

// The command list is built from allCommands(), so each registered command appears in registry
// order.
QString helpText()
{
    QString text =
        QStringLiteral("Usage: tavlik-cli [--vault PATH] [--password-fd N | --password-stdin] COMMAND [ARGS]\n"
                       "\n"
                       "The Tavlik vault on the command line. By default it works on the desktop\n"
                       "app's vault (~/.local/share/Tavlik/vault.json).\n"
                       "\n"
                       "Secrets (master password, passphrases, recovery key) are read from the\n"
                       "terminal without echo, or one per line from --password-fd N or\n"
                       "--password-stdin. They are never taken from arguments or the environment.\n"
                       "Commands that change the vault refuse while the desktop app has it open.\n"
                       "\n"
                       "ITEM is an item id or an exact item name. TYPE is one of ssh_server,\n"
                       "email_account, website, ssh_key, api_token, crypto_wallet, secure_note.\n"
                       "\n"
                       "Commands:\n");
    // Each command takes two lines: its usage indented two spaces, its summary six.
    for (const Command &command : allCommands())
        text += QStringLiteral("  %1\n      %2\n").arg(command.usage, command.summary);
    text += QStringLiteral("\n"
                           "Exit status: 0 success, 1 the operation failed, 2 wrong usage.\n"
                           "JSON output (--json) is described in the README.\n");
    return text;
}

// Splits off the global options, wherever they stand.
QStringList takeGlobalOptions(QStringList args, GlobalOptions &global)
{
    QStringList rest;
    // Scans every word, so global options after the command name are also taken out, e.g. "list
    // --vault v.json --json" sets vaultFile to v.json and leaves ["list", "--json"].
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        // Advances i past the value so the value is not read again as an option. An option given
        // last throws a UsageError, which exits with 2.
        const auto next = [&]() -> QString {
            if (i + 1 >= args.size())
                throw UsageError(QStringLiteral("%1 needs a value").arg(arg));
            return args[++i];
        };
        if (arg == u"--vault")
            global.vaultFile = next();
        else if (arg == u"--password-fd")
            global.passwordFd = parseInt(arg, next(), 0, 65535);
        else if (arg == u"--password-stdin")
            global.passwordFd = 0;
        else if (arg == u"-h" || arg == u"--help")
            global.help = true;
        else if (arg == u"--version")
            global.version = true;
        else
            rest.append(arg);
    }
    return rest;
}

// The command's own arguments and options, checked against what it takes.
void parseCommandLine(const Command &command, const QStringList &args, Invocation &call)
{
    // After "--" every word is positional, so an item named "--x" can still be passed.
    bool onlyArguments = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (onlyArguments || !arg.startsWith(u"--")) {
            call.args.append(arg);
        } else if (arg == u"--") {
            onlyArguments = true;
        } else if (command.flags.contains(arg)) {
            call.flags.insert(arg);
        } else if (command.valueOptions.contains(arg)) {
            if (i + 1 >= args.size())
                throw UsageError(QStringLiteral("%1 needs a value").arg(arg));
            // A repeated value option keeps every value in order, e.g. "--opt a --opt b" gives
            // ["a", "b"]; a repeated flag counts once.
            call.values[arg].append(args[++i]);
        } else {
            throw UsageError(QStringLiteral("%1 does not take %2").arg(command.name, arg));
        }
    }
    // The count is checked after all options are removed, so positional arguments may sit anywhere
    // among them.
    if (call.args.size() < command.minArgs || call.args.size() > command.maxArgs)
        throw UsageError(QStringLiteral("usage: tavlik-cli %1").arg(command.usage));
}

void printError(const char *message) { std::fprintf(stderr, "tavlik-cli: %s\n", message); }

int runCli(const QStringList &arguments)
{
    GlobalOptions global;
    const QStringList args = takeGlobalOptions(arguments, global);
    // --version is checked before --help, so it wins when both are given.
    if (global.version) {
        std::printf("tavlik-cli %s\n", buildSettings::version);
        return kExitOk;
    }
    // Without a command the help goes to stderr with exit 2; with --help it goes to stdout with
    // exit 0.
    if (global.help || args.isEmpty()) {
        std::fputs(helpText().toUtf8().constData(), global.help ? stdout : stderr);
        return global.help ? kExitOk : kExitUsage;
    }
    const auto &commands = allCommands();
    // "sync", or two words: "account login".
    const auto named = [&](const Command &c) {
        const QStringList words = c.name.split(u' ');
        // Matches a command's words against the leading arguments; find_if takes the first match
        // in allCommands() order.
        return args.size() >= words.size() && args.mid(0, words.size()) == words;
    };
    const auto command = std::find_if(commands.begin(), commands.end(), named);
    if (command == commands.end())
        throw UsageError(QStringLiteral("unknown command \"%1\"; see tavlik-cli --help").arg(args.front()));
    // e.g. "account login" has one space, so two words are skipped and args.mid(2) holds the
    // command's own arguments.
    const qsizetype nameWords = command->name.count(u' ') + 1;

    // A relative --vault is made absolute against the working directory before the vault is
    // opened.
    const QString vaultFile =
        global.vaultFile.isEmpty() ? defaultVaultFile() : QFileInfo(global.vaultFile).absoluteFilePath();
    SecretInput input = global.passwordFd ? SecretInput(*global.passwordFd) : SecretInput();
    // usesSession decides whether CliVault gets a real keychain for the sync session or one that
    // always fails.
    CliVault vault(vaultFile, input, command->usesSession);
    Invocation call{{}, {}, {}, vault};
    parseCommandLine(*command, args.mid(nameWords), call);
    command->run(call);
    // A failed flush, e.g. to a closed pipe, gives exit 1 instead of reporting success.
    if (!flushStandardOutput())
        throw Failure(QStringLiteral("cannot write to standard output"));
    return kExitOk;
}

} // namespace

int main(int argc, char **argv)
{
    // Runs first, before QCoreApplication is created below.
    useHugePageHeap(argv);
    // Before anything holds a secret or writes a file.
    hardenProcess();
    restrictNewFiles();
    QCoreApplication app(argc, argv);
    // Qt's per-application paths and default settings use this name.
    QCoreApplication::setApplicationName(QStringLiteral("Tavlik"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(buildSettings::version));
    try {
        // mid(1) drops the program name.
        return runCli(QCoreApplication::arguments().mid(1));
    } catch (const UsageError &error) {
        printError(error.what());
        return kExitUsage;
    } catch (const Failure &error) {
        printError(error.what());
        return kExitFailure;
    } catch (const std::exception &error) {
        printError(describeFailure(error).toUtf8().constData());
        return kExitFailure;
    }
}

/*
 * Shared plumbing for every CLI command. It assembles the command registry once, from the five
 * group lists in help order. Standard output goes through printLine and printJson, which escape
 * control characters only when stdout is a terminal; printJson then zeroes its text. It also
 * commits a recovery kit after its PDF is written, parses item type names and bounded integers,
 * and applies the master-password entropy rule.
 */
#include "cli/invocation.h"

#include "cli/cli_errors.h"
#include "core/crypto/bytes.h"
#include "core/json.h"
#include "core/passwords/strength.h"

#include <QFile>

#include <sodium.h>

#include <cstdio>
#include <unistd.h>

namespace tavlik::cli {

std::optional<QString> Invocation::value(const QString &name) const
{
    // A missing option gives an empty list, which becomes nullopt.
    const QStringList given = values.value(name);
    if (given.isEmpty())
        return std::nullopt;
    // The last value wins: "--lang fr --lang en" gives "en".
    return given.back();
}

const QList<Command> &allCommands()
{
    // Built once, on first use, by a static local initializer. The append order of the groups is
    // the help order.
    static const QList<Command> commands = [] {
        QList<Command> all;
        all += vaultCommands();
        all += itemCommands();
        all += toolCommands();
        all += transferCommands();
        all += accountCommands();
        return all;
    }();
    return commands;
}

namespace {

bool toTerminal()
{
    // Checked once and cached, so every later print uses the same decision.
    static const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    return terminal;
}

// Covers C0 (below 0x20), DEL (0x7f) and C1 (0x80 to 0x9f).
bool isControl(char16_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

// `\x1b` in text, `\u001b` in JSON (still valid JSON); tabs and line breaks
// of text stay.
QString escapeControls(const QString &text, bool json)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        // Text keeps newlines and tabs. JSON keeps only newlines, which come from the indented
        // layout; the dumped text has no raw tab to keep.
        if (!isControl(code) || (!json && (code == u'\n' || code == u'\t')) || (json && code == u'\n')) {
            shown.append(c);
            continue;
        }
        shown += json ? QStringLiteral("\\u%1").arg(int(code), 4, 16, QLatin1Char('0'))
                      : QStringLiteral("\\x%1").arg(int(code), 2, 16, QLatin1Char('0'));
    }
    return shown;
}

void writeLine(const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
}

} // namespace

// When stdout is not a terminal, the text is written unchanged.
void printLine(const QString &line) { writeLine(toTerminal() ? escapeControls(line, false) : line); }

void printJson(const Json &json)
{
    std::string text = dumpJson(json, 2);
    if (toTerminal()) {
        // C0 controls are escaped already; DEL and C1 would reach the terminal raw.
        QString shown = escapeControls(QString::fromStdString(text), true);
        writeLine(shown);
        zeroString(&shown);
    } else {
        text += '\n';
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
    // The dumped text is zeroed after either branch.
    sodium_memzero(text.data(), text.size()); // revealed fields pass through here
}

// Also false when an earlier write set the stream's error flag, even if this flush succeeds.
bool flushStandardOutput() { return std::fflush(stdout) == 0 && !std::ferror(stdout); }

void commitPrintedKit(Invocation &call, PreparedKit kit)
{
    try {
        // The kit is marked confirmed only after the commit succeeds.
        call.vault.await(call.vault.model().commitRecoveryKit(std::move(kit)));
        call.vault.model().setKitUnconfirmed(false); // the person has it now
    } catch (const Failure &error) {
        // args[0] is the PDF path in both kit and paper. Only Failure is handled; any other
        // exception leaves the file in place.
        QFile::remove(call.args[0]);
        throw Failure(QStringLiteral("%1: the new kit is void and %2 was removed; the previous kit still works")
                          .arg(QString::fromUtf8(error.what()), call.args[0]));
    }
}

ItemType parseItemType(const QString &wire)
{
    // A linear search comparing each type's wire name with the text.
    for (ItemType type : kAllItemTypes)
        if (ItemTypeWire::wire(type) == wire)
            return type;
    throw UsageError(
        QStringLiteral("unknown item type \"%1\" (one of %2)").arg(wire, itemTypeNames().join(QStringLiteral(", "))));
}

QStringList itemTypeNames()
{
    QStringList names;
    for (ItemType type : kAllItemTypes)
        names.append(ItemTypeWire::wire(type));
    return names;
}

int parseInt(const QString &option, const QString &text, int min, int max)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    // Bounds are inclusive. Non-numeric text fails toInt, and out-of-range values fail too:
    // parseInt("--length", "0", 1, 64) throws.
    if (!ok || value < min || value > max)
        throw UsageError(QStringLiteral("%1 takes a whole number from %2 to %3").arg(option).arg(min).arg(max));
    return value;
}

void requireStrongMasterPassword(const QString &password)
{
    // Uses the same 60-bit threshold that the message states.
    if (estimateEntropy(password).bits < 60)
        throw Failure(QStringLiteral("choose a master password of at least 60 bits of entropy"));
}

} // namespace tavlik::cli

#include "cli/invocation.h"

#include "cli/cli_errors.h"
#include "core/passwords/strength.h"

#include <cstdio>

namespace tavlik::cli {

std::optional<QString> Invocation::value(const QString &name) const {
    const QStringList given = values.value(name);
    if (given.isEmpty()) return std::nullopt;
    return given.back();
}

const QList<Command> &allCommands() {
    static const QList<Command> commands = [] {
        QList<Command> all;
        all += vaultCommands();
        all += itemCommands();
        all += toolCommands();
        all += transferCommands();
        return all;
    }();
    return commands;
}

void printLine(const QString &line) {
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
}

void printJson(const Json &json) {
    printLine(QString::fromStdString(json.dump(2)));
}

ItemType parseItemType(const QString &wire) {
    for (ItemType type : kAllItemTypes)
        if (ItemTypeWire::wire(type) == wire) return type;
    throw UsageError(QStringLiteral("unknown item type \"%1\" (one of %2)")
                         .arg(wire, itemTypeNames().join(QStringLiteral(", "))));
}

QStringList itemTypeNames() {
    QStringList names;
    for (ItemType type : kAllItemTypes) names.append(ItemTypeWire::wire(type));
    return names;
}

int parseInt(const QString &option, const QString &text, int min, int max) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < min || value > max)
        throw UsageError(QStringLiteral("%1 takes a whole number from %2 to %3").arg(option).arg(min).arg(max));
    return value;
}

void requireStrongMasterPassword(const QString &password) {
    if (estimateEntropy(password).bits < 60)
        throw Failure(QStringLiteral("choose a master password of at least 60 bits of entropy"));
}

} // namespace tavlik::cli

// Tools over the vault and without it: generate, health.
#include "cli/cli_errors.h"
#include "cli/invocation.h"
#include "core/json.h"
#include "core/passwords/breach_checker.h"
#include "core/passwords/generator.h"
#include "core/vault/health.h"
#include "core/vault/item_listing.h"

namespace tavlik::cli {

namespace {

void generate(Invocation &call)
{
    GeneratorOptions options;
    if (const auto mode = call.value(QStringLiteral("--mode"))) {
        if (*mode == u"password")
            options.mode = GeneratorMode::password;
        else if (*mode == u"pronounceable")
            options.mode = GeneratorMode::pronounceable;
        else if (*mode == u"pin")
            options.mode = GeneratorMode::pin;
        else
            throw UsageError(QStringLiteral("--mode takes password, pronounceable or pin"));
    }
    // The 6-digit default for a PIN is set before --length is read, so an explicit length still
    // overrides it.
    if (options.mode == GeneratorMode::pin)
        options.length = 6;
    if (const auto length = call.value(QStringLiteral("--length"))) {
        // A PIN length must be between 4 and 12; other modes accept 8 to 128.
        options.length = options.mode == GeneratorMode::pin ? parseInt(QStringLiteral("--length"), *length, 4, 12)
                                                            : parseInt(QStringLiteral("--length"), *length, 8, 128);
    }
    // Upper case, digits and symbols are all on by default; each --no- flag turns one of them off.
    options.uppercase = !call.flag(QStringLiteral("--no-uppercase"));
    options.digits = !call.flag(QStringLiteral("--no-digits"));
    options.symbols = !call.flag(QStringLiteral("--no-symbols"));
    printLine(generatePassword(options));
}

// Each entry carries id, name and subtitle only, never a field value.
Json findings(const OrderedSet<QString> &ids, const AppModel &model)
{
    Json list = Json::array();
    for (const QString &id : ids) {
        const ItemData &item = *model.items().find(id);
        list.push_back(Json{{"id", id.toStdString()},
                            {"name", item.name.toStdString()},
                            {"subtitle", itemSubtitle(item).toStdString()}});
    }
    return list;
}

void health(Invocation &call)
{
    call.vault.unlock(Access::read);
    AppModel &model = call.vault.model();
    // Works on copies of the visible items, so trashed items are left out of the report.
    OrderedMap<QString, ItemData> live;
    for (const auto &[id, item] : model.visibleItems())
        live.insert(id, item);
    const HealthReport report = analyzeHealth(live);
    std::optional<OrderedSet<QString>> breached;
    if (call.flag(QStringLiteral("--breaches"))) {
        try {
            // The breach service is reached through the vault's configured server address. await
            // has already turned any error into a Failure, which is rewrapped here as a single
            // line.
            BreachChecker::shared().setServiceAddress(model.serverUrl());
            breached = call.vault.await(BreachChecker::shared().checkAll(live));
        } catch (const Failure &failure) {
            throw Failure(
                QStringLiteral("the breach check is unavailable (%1)").arg(QString::fromUtf8(failure.what())));
        }
    }
    // The copies are wiped once both checks are done. The report keeps only ids, and names are
    // looked up in the model again when printing.
    for (auto &[id, item] : live)
        item.wipe();

    // compromised is null when --breaches was not given. In JSON this tells "not checked" (null)
    // apart from "none found" (an empty array).
    const std::pair<const char *, const OrderedSet<QString> *> sections[] = {
        {"compromised", breached ? &*breached : nullptr},
        {"weak", &report.weak},
        {"reused", &report.reused},
        {"old", &report.old},
    };
    if (call.flag(QStringLiteral("--json"))) {
        Json json = Json::object();
        for (const auto &[name, ids] : sections)
            json[name] = ids ? findings(*ids, model) : Json();
        printJson(json);
        return;
    }
    bool anything = false;
    for (const auto &[name, ids] : sections) {
        // Text output skips sections that were not checked or that found nothing, and prints one
        // summary line when every section was skipped.
        if (!ids || ids->isEmpty())
            continue;
        anything = true;
        printLine(QStringLiteral("%1 (%2):").arg(QLatin1StringView(name)).arg(ids->size()));
        for (const QString &id : *ids)
            printLine(QStringLiteral("  %1  %2").arg(id, model.items().find(id)->name));
    }
    if (!anything)
        printLine(QStringLiteral("No issue found."));
}

} // namespace

QList<Command> toolCommands()
{
    return {
        {"generate",
         "generate [--mode password|pronounceable|pin] [--length N] [--no-uppercase] [--no-digits] [--no-symbols]",
         "Print a new password (no vault needed).",
         {"--no-uppercase", "--no-digits", "--no-symbols"},
         {"--mode", "--length"},
         0,
         0,
         generate},
        {"health",
         "health [--breaches] [--json]",
         "Weak, reused and old passwords; --breaches also asks the k-anonymity breach service.",
         {"--breaches", "--json"},
         {},
         0,
         0,
         health},
    };
}

} // namespace tavlik::cli

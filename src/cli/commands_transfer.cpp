// Moving items in and out: import, export, paper.
#include "cli/cli_errors.h"
#include "cli/invocation.h"
#include "cli/output_file.h"
#include "core/crypto/seal.h"
#include "core/export/paper_pdf.h"
#include "core/export/tvk_file.h"
#include "core/import/import_file.h"
#include "core/json.h"
#include "l10n/localization.h"
#include "l10n/texts.h"

#include <QFile>
#include <QFileInfo>

namespace tavlik::cli {

namespace {

// An answer the CLI already has, as the question's task.
QCoro::Task<std::optional<QString>> answered(QString text) { co_return text; }

// Reads an import file as the app does (the passphrase of an encrypted
// export from the secret input).
ImportResult readImportFile(CliVault &vault, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    // A file over kMaxImportFileBytes is refused before anything is read; the message gives the
    // limit in whole MiB (`>> 20`), so a limit of 10485760 bytes prints as 10.
    if (file.size() > kMaxImportFileBytes)
        throw Failure(QStringLiteral("%1 is larger than %2 MiB").arg(path).arg(kMaxImportFileBytes >> 20));
    const QByteArray bytes = file.readAll();
    // The reader calls this only when it meets an encrypted export, and the kind picks the label
    // in the prompt. The answer is read at once, so it is wrapped in a task that is already done.
    const auto askPassphrase = [&vault](EncryptedExport kind) {
        const QString name =
            kind == EncryptedExport::tavlik ? QStringLiteral("Tavlik (.tvk)") : QStringLiteral("Zembrolt (.zb)");
        return answered(vault.input().ask(QStringLiteral("Export passphrase of this %1 file: ").arg(name)));
    };
    try {
        // blockingWait runs the whole import coroutine here, including any passphrase prompt. An
        // empty result is reported as a missing passphrase.
        std::optional<ImportResult> result = blockingWait(tavlik::readImportFile(path, bytes, askPassphrase));
        if (!result)
            throw Failure(QStringLiteral("no passphrase given"));
        return std::move(*result);
    } catch (const SealException &) {
        throw Failure(QStringLiteral("wrong export passphrase, or a damaged file"));
    } catch (const Failure &) {
        throw;
    } catch (const std::exception &error) {
        throw Failure(QStringLiteral("unreadable file (%1)").arg(describeFailure(error)));
    }
}

// --as SECTION=TYPE, both as item type names.
QHash<ItemType, ItemType> importTypes(const Invocation &call)
{
    QHash<ItemType, ItemType> types;
    for (const QString &mapping : call.all(QStringLiteral("--as"))) {
        // `equals <= 0` rejects both a mapping with no '=' (index -1) and one with an empty
        // SECTION (index 0), so "=ssh_server" is a usage error.
        const qsizetype equals = mapping.indexOf(u'=');
        if (equals <= 0)
            throw UsageError(QStringLiteral("--as takes SECTION=TYPE, e.g. website=ssh_server"));
        // insert replaces an earlier entry, so when one section is given twice with --as, the last
        // mapping wins.
        types.insert(parseItemType(mapping.left(equals)), parseItemType(mapping.mid(equals + 1)));
    }
    return types;
}

void importFile(Invocation &call)
{
    const QString path = call.args[0];
    const bool dryRun = call.flag(QStringLiteral("--dry-run"));
    // The mappings are parsed before unlocking, so a usage error shows before any password prompt.
    const QHash<ItemType, ItemType> types = importTypes(call);
    call.vault.unlock(Access::read);
    ImportResult result = readImportFile(call.vault, path);
    const QString fileName = QFileInfo(path).fileName();
    // Every prompt is answered: only now is the vault locked against other writers.
    if (!dryRun && !result.candidates.isEmpty())
        call.vault.startWriting();

    Json sections = Json::array();
    AppModel::ItemBatch batch;
    // Candidates are grouped by detected type. Each section in the report keeps the detected type
    // and the type it is saved as.
    for (auto &[sectionType, candidates] : result.byType()) {
        // A section not named by --as is imported under its own type.
        const ItemType saveAs = types.value(sectionType, sectionType);
        Json section{{"type", ItemTypeWire::wire(sectionType).toString().toStdString()},
                     {"import_as", ItemTypeWire::wire(saveAs).toString().toStdString()},
                     {"items", Json::array()}};
        for (ImportCandidate &candidate : candidates) {
            // The candidate is retyped before its name and data are taken, so the report and the
            // batch both reflect the target type.
            candidate.retype(saveAs);
            section["items"].push_back(Json{{"name", candidate.data.name.toStdString()}});
            // On a dry run the batch stays empty, so nothing is saved and no ids are assigned.
            if (!dryRun)
                batch.append({std::nullopt, candidate.data});
            candidate.data.wipe();
        }
        sections.push_back(std::move(section));
    }
    for (ImportCandidate &candidate : result.candidates)
        candidate.data.wipe(); // the decrypted copies
    int imported = 0;
    if (!batch.isEmpty()) {
        // One write for the whole file: all of it is imported, or none.
        const QStringList ids = call.vault.await(call.vault.model().saveItems(std::move(batch)));
        imported = int(ids.size());
        // Ids are handed out by position. The sections and their items are walked in the same
        // order the batch was filled. Example: section A with two items and section B with one get
        // ids[0], ids[1] and ids[2], in that order. A dry run has no ids.
        qsizetype next = 0;
        for (Json &section : sections)
            for (Json &entry : section["items"])
                entry["id"] = ids[next++].toStdString();
    }
    // An empty file is reported only after the report or summary is printed, so the output appears
    // and the command still fails.
    const bool nothingFound = result.candidates.isEmpty();
    if (call.flag(QStringLiteral("--json"))) {
        printJson(Json{{"file", fileName.toStdString()},
                       {"format", importFormatLabel(result.format).toStdString()},
                       {"skipped", result.skipped},
                       {"imported", imported},
                       {"sections", sections}});
        if (nothingFound)
            throw Failure(QStringLiteral("no password detected in this file"));
        return;
    }
    // The summary is always in English; --lang only affects printed documents.
    const AppLocalizations &en = lookupAppLocalizations(u"en");
    // The count is the number of candidates found, not the number saved, so a dry run reports the
    // same number as a real import.
    printLine(en.importSummary(fileName, int(result.candidates.size()), importFormatLabel(result.format)));
    if (result.skipped > 0)
        printLine(en.importSkipped(result.skipped));
    // One line per section, e.g. "  website → ssh_server: 3".
    for (const Json &section : sections)
        printLine(QStringLiteral("  %1 → %2: %3")
                      .arg(QString::fromStdString(section["type"].get<std::string>()),
                           QString::fromStdString(section["import_as"].get<std::string>()))
                      .arg(section["items"].size()));
    if (nothingFound)
        throw Failure(QStringLiteral("no password detected in this file"));
    printLine(dryRun ? QStringLiteral("Dry run: nothing was imported.")
                     : QStringLiteral("%1 items imported.").arg(imported));
}

void exportFile(Invocation &call)
{
    // The output path is checked first, so an existing file fails before unlocking or asking for a
    // passphrase.
    const OutputFile output(call.args[0], call.flag(QStringLiteral("--force")));
    call.vault.unlock(Access::read);
    QString passphrase = call.vault.input().askNew(QStringLiteral("Export passphrase (8 characters or more): "),
                                                   QStringLiteral("Confirm the export passphrase: "));
    try {
        // The length check is inside the try, so the passphrase is zeroed on this failure too.
        // size() counts UTF-16 units.
        if (passphrase.size() < 8)
            throw Failure(QStringLiteral("the export passphrase needs at least 8 characters"));
        QList<ItemData> items = call.vault.model().everyItem();
        const QByteArray bytes = call.vault.await(TvkFile::write(items, passphrase));
        // Wiping clears each item's contents but keeps the list, so items.size() is still valid in
        // the message below.
        for (ItemData &item : items)
            item.wipe();
        output.write(bytes);
        zeroString(&passphrase);
        std::fprintf(stderr, "Vault exported to %s (%lld items).\n", qPrintable(call.args[0]),
                     static_cast<long long>(items.size()));
    } catch (...) {
        zeroString(&passphrase);
        throw;
    }
}

void paper(Invocation &call)
{
    const OutputFile output(call.args[0], call.flag(QStringLiteral("--force")));
    const AppLocalizations &l10n = documentLanguage(call);
    const bool withKit = call.flag(QStringLiteral("--with-kit"));
    // A new kit changes the vault, so write access is needed only with --with-kit.
    call.vault.unlock(withKit ? Access::write : Access::read);
    AppModel &model = call.vault.model();
    std::optional<PreparedKit> kit;
    if (withKit)
        kit = call.vault.await(model.prepareRecoveryKit(call.vault.masterPassword()));
    QList<ItemData> items = model.everyItem();
    const std::optional<QString> key = kit ? std::optional<QString>(kit->recoveryKey()) : std::nullopt;
    const QByteArray pdf =
        call.vault.await(buildPaperVaultPdf(model.doc()->accountEmail, items, key, paperTexts(l10n)));
    for (ItemData &item : items)
        item.wipe();
    output.write(pdf);
    if (kit)
        commitPrintedKit(call, std::move(*kit));
    std::fprintf(stderr, "Paper vault written to %s%s. It holds every secret in clear: print it and delete the file.\n",
                 qPrintable(call.args[0]),
                 withKit ? " with a new recovery kit (the previous one no longer works)" : "");
}

} // namespace

QList<Command> transferCommands()
{
    // Each entry gives, in order: name, usage, summary, flags, value options, minimum and maximum
    // argument counts (one FILE each), handler, and whether the sync session is used. Only paper
    // sets the last field.
    return {
        {"import",
         "import FILE [--dry-run] [--as SECTION=TYPE]... [--json]",
         "Import a CSV, XLSX, .tvk or .zb file.",
         {"--dry-run", "--json"},
         {"--as"},
         1,
         1,
         importFile},
        {"export",
         "export FILE.tvk [--force]",
         "Write an encrypted export of every item (trash included).",
         {"--force"},
         {},
         1,
         1,
         exportFile},
        {"paper",
         "paper FILE.pdf [--with-kit] [--lang CODE] [--force]",
         "Write the paper vault PDF (every secret in clear).",
         {"--with-kit", "--force"},
         {"--lang"},
         1,
         1,
         paper,
         true}, // a new kit of a linked vault goes to the account
    };
}

} // namespace tavlik::cli

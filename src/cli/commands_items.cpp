// Reading and changing items: list, show, get, totp, add, edit, rm, restore, purge.
#include "cli/cli_errors.h"
#include "cli/invocation.h"
#include "core/json.h"
#include "core/passwords/generator.h"
#include "core/totp/totp.h"
#include "core/vault/item_listing.h"

namespace tavlik::cli {

namespace {

// The mask has a fixed length, so masked output never shows how long the secret is.
const QString kMask = QString(12, QChar(0x2022)); // twelve bullets, whatever the length

std::string utf8(const QString &text) { return text.toStdString(); }

// Scans the type's field specs in order and returns the first match. A key the type does not
// define gives nullptr.
const FieldSpec *specOf(ItemType type, const QString &key)
{
    for (const FieldSpec &spec : fieldSpecs(type))
        if (spec.key == key)
            return &spec;
    return nullptr;
}

// A key with no spec counts as not secret, so its value is shown unmasked.
bool isSecretField(ItemType type, const QString &key)
{
    const FieldSpec *spec = specOf(type, key);
    return spec && spec->secret;
}

// Used only to list the valid keys in the error message for an unknown field.
QStringList fieldNames(ItemType type)
{
    QStringList names;
    for (const FieldSpec &spec : fieldSpecs(type))
        names.append(spec.key);
    return names;
}

// Shared by list --json and show --json. It holds no field values, so list output never contains a
// secret.
Json listEntry(const QString &id, const ItemData &item, bool trashed)
{
    Json entry = Json::object();
    entry["id"] = utf8(id);
    entry["type"] = utf8(ItemTypeWire::wire(item.type));
    entry["name"] = utf8(item.name);
    entry["subtitle"] = utf8(itemSubtitle(item));
    entry["favorite"] = item.favorite;
    entry["trashed"] = trashed;
    return entry;
}

void list(Invocation &call)
{
    call.vault.unlock(Access::read);
    AppModel &model = call.vault.model();
    const bool trash = call.flag(QStringLiteral("--trash"));
    const bool json = call.flag(QStringLiteral("--json"));
    const auto typeName = call.value(QStringLiteral("--type"));
    // Uses -1 as the no-filter value, because every real type converts to a value of 0 or more.
    const int typeFilter = typeName ? int(parseItemType(*typeName)) : -1; // -1: every type
    const QString query = call.value(QStringLiteral("--search")).value_or(QString());
    Json rows = Json::array();
    // --trash switches to the trashed items in place of the visible ones; the two sets are never
    // listed together.
    for (const auto &[id, item] : trash ? model.trashedItems() : model.visibleItems()) {
        if (typeFilter >= 0 && int(item.type) != typeFilter)
            continue;
        if (!itemMatchesQuery(item, query))
            continue;
        if (json) {
            rows.push_back(listEntry(id, item, trash));
            continue;
        }
        const QString subtitle = itemSubtitle(item);
        // The type is padded to 13 characters so that names line up in a column. The subtitle is
        // shown in parentheses only when it is not empty.
        printLine(QStringLiteral("%1  %2  %3%4")
                      .arg(id, QString(ItemTypeWire::wire(item.type)).leftJustified(13), item.name,
                           subtitle.isEmpty() ? QString() : QStringLiteral("  (%1)").arg(subtitle)));
    }
    // JSON is printed once, after the loop, as a single array; it is an empty array when nothing
    // matches.
    if (json)
        printJson(rows);
}

void show(Invocation &call)
{
    call.vault.unlock(Access::read);
    const QString id = call.vault.resolveItem(call.args[0]);
    // resolveItem fails when no item matches, so the lookup is dereferenced without a check.
    const ItemData &item = *call.vault.model().items().find(id);
    const bool reveal = call.flag(QStringLiteral("--reveal"));
    if (call.flag(QStringLiteral("--json"))) {
        Json json = listEntry(id, item, call.vault.inTrash(id));
        Json fields = Json::object();
        Json hidden = Json::array();
        for (const auto &[key, value] : item.fields) {
            // Without --reveal, a secret field with a value is listed by key in hidden_fields and
            // its value is left out. A secret field that is empty is still printed, with its empty
            // value.
            if (!reveal && isSecretField(item.type, key) && !value.isEmpty())
                hidden.push_back(utf8(key));
            else
                fields[utf8(key)] = utf8(value);
        }
        json["fields"] = std::move(fields);
        json["hidden_fields"] = std::move(hidden);
        json["created_at"] = item.createdAt ? Json(utf8(formatTimestamp(*item.createdAt))) : Json();
        json["updated_at"] = item.updatedAt ? Json(utf8(formatTimestamp(*item.updatedAt))) : Json();
        printJson(json);
        return;
    }
    printLine(QStringLiteral("id: %1").arg(id));
    printLine(QStringLiteral("type: %1").arg(ItemTypeWire::wire(item.type)));
    printLine(QStringLiteral("name: %1").arg(item.name));
    if (item.favorite)
        printLine(QStringLiteral("favorite: yes"));
    if (call.vault.inTrash(id))
        printLine(QStringLiteral("in the trash: yes"));
    // Text output skips empty fields. A multi-line value starts on the line after its key so that
    // its lines stay aligned.
    for (const auto &[key, value] : item.fields) {
        if (value.isEmpty())
            continue;
        const bool masked = !reveal && isSecretField(item.type, key);
        QString shown = masked ? kMask : value;
        if (shown.contains(u'\n'))
            shown = u'\n' + shown;
        printLine(QStringLiteral("%1: %2").arg(key, shown));
    }
}

void get(Invocation &call)
{
    call.vault.unlock(Access::read);
    const QString id = call.vault.resolveItem(call.args[0]);
    // No masking is applied here: get prints secret fields as stored. A missing field and an empty
    // one give the same failure.
    const QString value = call.vault.model().items().find(id)->field(call.args[1]);
    if (value.isEmpty())
        throw Failure(QStringLiteral("\"%1\" has no field \"%2\"").arg(call.args[0], call.args[1]));
    printLine(value);
}

void totp(Invocation &call)
{
    call.vault.unlock(Access::read);
    const QString id = call.vault.resolveItem(call.args[0]);
    const QString key = call.vault.model().items().find(id)->field(QStringLiteral("totp"));
    if (key.isEmpty())
        throw Failure(QStringLiteral("\"%1\" has no authenticator key").arg(call.args[0]));
    // The code is computed locally from the stored key. remaining is the number of seconds left in
    // the current period.
    const TotpCode code = totpNow(key);
    if (call.flag(QStringLiteral("--json"))) {
        printJson(Json{{"code", utf8(code.code)}, {"remaining", code.remaining}, {"period", code.period}});
    } else {
        printLine(QStringLiteral("%1 (%2 s left)").arg(code.code).arg(code.remaining));
    }
}

// Applies --name, --field, --ask, --generate and --favorite to an item.
void applyEdits(Invocation &call, ItemData &item)
{
    if (const auto name = call.value(QStringLiteral("--name")))
        item.name = *name;
    // notes is accepted for every type in addition to the type's own fields. Any other key is a
    // usage error that lists the accepted keys.
    const auto checkedKey = [&](const QString &key) {
        if (key == u"notes" || specOf(item.type, key))
            return key;
        throw UsageError(QStringLiteral("a %1 has no field \"%2\" (fields: %3)")
                             .arg(ItemTypeWire::wire(item.type), key,
                                  (fieldNames(item.type) << QStringLiteral("notes")).join(QStringLiteral(", "))));
    };
    for (const QString &assignment : call.all(QStringLiteral("--field"))) {
        const qsizetype equals = assignment.indexOf(u'=');
        // A result of -1 means there is no '=', and 0 means the key is empty, as in "=x". The
        // value is everything after the first '=', so a value may itself contain '='.
        if (equals <= 0)
            throw UsageError(QStringLiteral("--field takes KEY=VALUE"));
        const QString key = checkedKey(assignment.left(equals));
        const QString value = assignment.mid(equals + 1);
        if (value.isEmpty())
            item.fields.remove(key);
        else
            item.fields.insert(key, value);
    }
    // Each --ask key is prompted for separately, so the value never appears on the command line.
    for (const QString &key : call.all(QStringLiteral("--ask")))
        item.fields.insert(checkedKey(key), call.vault.input().ask(key + QStringLiteral(": ")));
    for (const QString &key : call.all(QStringLiteral("--generate")))
        item.fields.insert(checkedKey(key), generatePassword(GeneratorOptions{}));
    if (const auto favorite = call.value(QStringLiteral("--favorite"))) {
        if (*favorite != u"yes" && *favorite != u"no")
            throw UsageError(QStringLiteral("--favorite takes yes or no"));
        item.favorite = *favorite == u"yes";
    }
    // The key is normalized whenever the item has one, even when this edit did not touch it, so an
    // invalid stored key also fails the edit.
    if (item.fields.contains(QStringLiteral("totp"))) {
        try {
            item.fields.insert(QStringLiteral("totp"), normalizeTotpSecret(item.field(QStringLiteral("totp"))));
        } catch (const TotpException &) {
            throw Failure(QStringLiteral("the authenticator key is not valid base32 or an otpauth link"));
        }
    }
}

void add(Invocation &call)
{
    ItemData item;
    item.type = parseItemType(call.args[0]);
    // Checked before unlocking, so a missing name fails before the password prompt. A name made
    // only of spaces counts as missing.
    if (!call.value(QStringLiteral("--name")) || call.value(QStringLiteral("--name"))->trimmed().isEmpty())
        throw UsageError(QStringLiteral("add needs --name"));
    call.vault.unlock(Access::write);
    applyEdits(call, item);
    // An empty id makes saveItem create the item; the id it returns is what gets printed.
    printLine(call.vault.await(call.vault.model().saveItem(std::nullopt, std::move(item))));
}

void edit(Invocation &call)
{
    call.vault.unlock(Access::write);
    const QString id = call.vault.resolveItem(call.args[0]);
    // Trashed items are refused here; restore moves an item back first.
    if (call.vault.inTrash(id))
        throw Failure(QStringLiteral("\"%1\" is in the trash; restore it first").arg(call.args[0]));
    // A copy is edited, so the stored item stays unchanged if any option is rejected before
    // saveItem.
    ItemData item = call.vault.model().items().find(id)->copy();
    applyEdits(call, item);
    // Checked after the edits, because --name may have set the name to blank.
    if (item.name.trimmed().isEmpty())
        throw UsageError(QStringLiteral("the name cannot be empty"));
    call.vault.await(call.vault.model().saveItem(id, std::move(item)));
}

void remove(Invocation &call)
{
    call.vault.unlock(Access::write);
    const QString id = call.vault.resolveItem(call.args[0]);
    if (call.vault.inTrash(id))
        throw Failure(QStringLiteral("\"%1\" is already in the trash").arg(call.args[0]));
    // Moves the item to the trash; purge deletes it for good in a second step.
    call.vault.await(call.vault.model().deleteItem(id));
}

void restore(Invocation &call)
{
    call.vault.unlock(Access::write);
    const QString id = call.vault.resolveItem(call.args[0]);
    if (!call.vault.inTrash(id))
        throw Failure(QStringLiteral("\"%1\" is not in the trash").arg(call.args[0]));
    call.vault.await(call.vault.model().restoreItem(id));
}

void purge(Invocation &call)
{
    call.vault.unlock(Access::write);
    const QString id = call.vault.resolveItem(call.args[0]);
    // Only a trashed item can be purged, so permanent deletion always takes two commands.
    if (!call.vault.inTrash(id))
        throw Failure(QStringLiteral("\"%1\" is not in the trash; remove it with rm first").arg(call.args[0]));
    call.vault.await(call.vault.model().purgeItem(id));
}

} // namespace

QList<Command> itemCommands()
{
    // The same options are accepted by add and edit; add takes a TYPE argument, edit an ITEM.
    const QStringList editOptions{"--name", "--field", "--ask", "--generate", "--favorite"};
    return {
        {"list",
         "list [--trash] [--type TYPE] [--search TEXT] [--json]",
         "List items (never a secret).",
         {"--trash", "--json"},
         {"--type", "--search"},
         0,
         0,
         list},
        {"show",
         "show ITEM [--reveal] [--json]",
         "Show an item; secrets masked unless --reveal.",
         {"--reveal", "--json"},
         {},
         1,
         1,
         show},
        {"get", "get ITEM FIELD", "Print one field's value.", {}, {}, 2, 2, get},
        {"totp", "totp ITEM [--json]", "Print the current authenticator code.", {"--json"}, {}, 1, 1, totp},
        {"add",
         "add TYPE --name NAME [--field KEY=VALUE]... [--ask KEY]... [--generate KEY]... [--favorite yes|no]",
         "Add an item; prints its id.",
         {},
         editOptions,
         1,
         1,
         add},
        {"edit",
         "edit ITEM [--name NAME] [--field KEY=VALUE]... [--ask KEY]... [--generate KEY]... [--favorite yes|no]",
         "Change an item (KEY= removes a field).",
         {},
         editOptions,
         1,
         1,
         edit},
        {"rm", "rm ITEM", "Move an item to the trash.", {}, {}, 1, 1, remove},
        {"restore", "restore ITEM", "Bring an item back from the trash.", {}, {}, 1, 1, restore},
        {"purge", "purge ITEM", "Delete a trashed item for good.", {}, {}, 1, 1, purge},
    };
}

} // namespace tavlik::cli

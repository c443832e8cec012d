/*
 * Converts ItemData to and from JSON and clears its secrets. toJson builds a tree. Both readers
 * end in itemOf, which reads a parsed DOM through ItemMembers and fieldsOf. fromJson turns its
 * tree into text first, so both input forms go through the same checks. A partly read item is
 * wiped when a check throws, and structurallyDiffers compares everything except the timestamps.
 */
#include "core/vault/item_data.h"

#include "core/crypto/bytes.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/json_dom.h"
#include "core/json_fields.h"

#include <QScopeGuard>
#include <QSet>

#include <sodium.h>

namespace tavlik {

Json ItemData::toJson() const
{
    Json json = Json::object();
    json["type"] = toStd(ItemTypeWire::wire(type));
    json["name"] = toStd(name);
    json["favorite"] = favorite;
    Json fieldsJson = Json::object();
    for (const auto &[key, value] : fields)
        fieldsJson[toStd(key)] = toStd(value);
    json["fields"] = std::move(fieldsJson);
    // An absent timestamp is left out rather than written as null; the readers treat null and
    // absence alike.
    if (createdAt)
        json["created_at"] = toStd(formatTimestamp(*createdAt));
    if (updatedAt)
        json["updated_at"] = toStd(formatTimestamp(*updatedAt));
    return json;
}

namespace {

using simdjson::dom::element;

// The members an item reads, each with its last value; null counts as absent.
struct ItemMembers {
    std::optional<element> type, name, favorite, fields, createdAt, updatedAt;

    explicit ItemMembers(simdjson::dom::object object)
    {
        // A repeated member overwrites its slot, so the last value counts. Unknown members are
        // skipped.
        for (const auto member : object) {
            std::optional<element> *slot = slotFor(member.key);
            if (slot)
                *slot = member.value.is_null() ? std::nullopt : std::optional<element>(member.value);
        }
    }

    std::optional<element> *slotFor(std::string_view key)
    {
        if (key == "type")
            return &type;
        if (key == "name")
            return &name;
        if (key == "favorite")
            return &favorite;
        if (key == "fields")
            return &fields;
        if (key == "created_at")
            return &createdAt;
        if (key == "updated_at")
            return &updatedAt;
        return nullptr;
    }
};

[[noreturn]] void wrongType(const char *key, const char *expected)
{
    throw TypeError(QStringLiteral("\"%1\" must be %2").arg(QLatin1StringView(key), QLatin1StringView(expected)));
}

// An absent or null member reads as an empty text; any other non-string throws TypeError.
QString optionalText(const std::optional<element> &value, const char *key)
{
    if (!value)
        return QString();
    if (!value->is_string())
        wrongType(key, "a text");
    return textOf(std::string_view(*value));
}

std::optional<Timestamp> optionalTime(const std::optional<element> &value)
{
    // Unlike texts, a timestamp of the wrong type or with unreadable text is dropped without
    // failing the item.
    if (!value || !value->is_string())
        return std::nullopt;
    return parseTimestamp(textOf(std::string_view(*value)));
}

// Field values in the object's order; a repeated key keeps its first position
// and its last value, which alone must be a text.
OrderedMap<QString, QString> fieldsOf(simdjson::dom::object object)
{
    OrderedMap<QString, QString> fields;
    // Zeroes every value taken so far if a later step throws.
    auto wipeOnFailure = qScopeGuard([&fields] {
        for (auto &entry : fields)
            zeroString(&entry.second);
    });
    QSet<QString> notTexts;
    for (const auto member : object) {
        const QString key = textOf(member.key);
        // The earlier value is zeroed before the insert below replaces it.
        if (QString *replaced = fields.find(key))
            zeroString(replaced);
        if (member.value.is_string()) {
            fields.insert(key, textOf(std::string_view(member.value)));
            // A later text clears an earlier non-text for the same key: {"a":1,"a":"x"} is
            // accepted, but {"a":"x","a":1} is not.
            notTexts.remove(key);
        } else {
            fields.insert(key, QString()); // holds the key's position
            notTexts.insert(key);
        }
    }
    if (!notTexts.isEmpty()) {
        // Scanned in map order, so the error names the non-text key that appeared first.
        for (const auto &[key, value] : fields)
            if (notTexts.contains(key))
                throw TypeError(QStringLiteral("field \"%1\" must be a text").arg(key));
    }
    wipeOnFailure.dismiss();
    return fields;
}

ItemData itemOf(element root)
{
    if (!root.is_object())
        throw TypeError(QStringLiteral("item must be an object"));
    const ItemMembers members{simdjson::dom::object(root)};
    ItemData item;
    auto wipeOnFailure = qScopeGuard([&item] { item.wipe(); });
    // Checked in the order of the members' listing, so the first fault found
    // is the same whichever way the item was read.
    item.type = ItemTypeWire::parse(optionalText(members.type, "type"));
    item.name = optionalText(members.name, "name");
    if (members.favorite) {
        if (!members.favorite->is_bool())
            wrongType("favorite", "a boolean");
        item.favorite = bool(*members.favorite);
    }
    if (members.fields) {
        if (!members.fields->is_object())
            throw TypeError(QStringLiteral("\"fields\" must be an object"));
        item.fields = fieldsOf(simdjson::dom::object(*members.fields));
    }
    item.createdAt = optionalTime(members.createdAt);
    item.updatedAt = optionalTime(members.updatedAt);
    wipeOnFailure.dismiss();
    return item;
}

} // namespace

ItemData ItemData::fromJson(const Json &json)
{
    json::requireObject(json, "item");
    // One reader for both forms: the tree goes through its text.
    std::string text = dumpJson(json);
    // The serialized text holds the item's secrets, so it is zeroed on every exit, including a
    // throw.
    const auto wipeText = qScopeGuard([&text] { sodium_memzero(text.data(), text.size()); });
    std::optional<ItemData> item = fromJsonText(QByteArrayView(text.data(), qsizetype(text.size())));
    if (!item) // (a text in the tree that is not UTF-8)
        throw FormatError(QStringLiteral("item is not valid JSON"));
    return std::move(*item);
}

std::optional<ItemData> ItemData::fromJsonText(QByteArrayView utf8)
{
    const JsonDom dom(utf8);
    // Text that does not parse gives none; text that parses but has the wrong shape throws from
    // itemOf.
    if (!dom.root())
        return std::nullopt;
    return itemOf(*dom.root());
}

bool ItemData::structurallyDiffers(const ItemData &other) const
{
    // Timestamps are not compared. Equal sizes, plus every key found with an equal value, mean the
    // same set of fields; their order does not count.
    if (type != other.type || name != other.name || favorite != other.favorite || fields.size() != other.fields.size())
        return true;
    for (const auto &[key, value] : fields) {
        const QString *theirs = other.fields.find(key);
        if (!theirs || *theirs != value)
            return true;
    }
    return false;
}

void ItemData::wipe()
{
    // Type, favorite and the timestamps are left as they are.
    zeroString(&name);
    for (auto &entry : fields)
        zeroString(&entry.second);
}

void ItemData::wipeEverywhere()
{
    zeroStringEverywhere(&name);
    for (auto &entry : fields)
        zeroStringEverywhere(&entry.second);
}

} // namespace tavlik

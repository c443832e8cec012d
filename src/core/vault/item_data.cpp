#include "core/vault/item_data.h"

#include "core/crypto/bytes.h"
#include "core/errors.h"
#include "core/json_fields.h"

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
    if (createdAt)
        json["created_at"] = toStd(formatTimestamp(*createdAt));
    if (updatedAt)
        json["updated_at"] = toStd(formatTimestamp(*updatedAt));
    return json;
}

ItemData ItemData::fromJson(const Json &json)
{
    json::requireObject(json, "item");
    ItemData item;
    item.type = ItemTypeWire::parse(json::optionalString(json, "type").value_or(QString()));
    item.name = json::optionalString(json, "name").value_or(QString());
    item.favorite = json::optionalBool(json, "favorite", false);
    if (const Json *fields = json::present(json, "fields")) {
        json::requireObject(*fields, "\"fields\"");
        for (const auto &[key, value] : fields->items()) {
            if (!value.is_string())
                throw TypeError(QStringLiteral("field \"%1\" must be a text").arg(fromStd(key)));
            item.fields.insert(fromStd(key), fromStd(value.get_ref<const std::string &>()));
        }
    }
    item.createdAt = json::optionalTimestamp(json, "created_at");
    item.updatedAt = json::optionalTimestamp(json, "updated_at");
    return item;
}

bool ItemData::structurallyDiffers(const ItemData &other) const
{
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

#pragma once

#include "core/json_fwd.h"
#include "core/ordered_map.h"
#include "core/timestamp.h"
#include "core/vault/item_type.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace tavlik {

// Follows the name of the second of two diverging versions of an item (a
// sync's conflict, an edit overtaken by a sync); the same in every language.
inline constexpr QStringView kConflictSuffix = u" (conflit)";

// One decrypted item. Exists only in memory while the vault is unlocked.
struct ItemData {
    ItemType type = ItemType::secureNote;
    QString name;
    bool favorite = false;
    // Field values by key, in insertion order; usually the keys of the type's
    // field specs, plus anything else an import kept (e.g. "notes").
    OrderedMap<QString, QString> fields;
    std::optional<Timestamp> createdAt;
    std::optional<Timestamp> updatedAt;

    // {"type", "name", "favorite", "fields", "created_at"?, "updated_at"?}.
    Json toJson() const;
    // Absent or null members take their defaults; a field value that is not a
    // text is a TypeError; an unreadable time is none. A repeated member
    // counts with its last value.
    static ItemData fromJson(const Json &json);
    // fromJson() of JSON text, read without building a Json (the parser's
    // copies of the text are zeroed); nothing when the bytes are not
    // well-formed UTF-8 JSON.
    static std::optional<ItemData> fromJsonText(QByteArrayView utf8);

    // An independent copy (the fields are copied too).
    ItemData copy() const { return *this; }
    // The field's value, "" when absent.
    QString field(const QString &key) const { return fields.value(key); }
    // Type, name, favourite or fields differ; timestamps are not compared.
    bool structurallyDiffers(const ItemData &other) const;
    // Overwrites every text that may hold a secret before the item is dropped
    // (texts still shared with other holders are only released).
    void wipe();
    // Overwrites them in place even where others share them: on lock, when no
    // copy may keep a secret.
    void wipeEverywhere();

    bool operator==(const ItemData &) const = default;
};

} // namespace tavlik

#pragma once

#include <QLatin1StringView>
#include <QString>

#include <array>
#include <span>

namespace tavlik {

// The kinds of item, in their canonical order (the index is the value).
enum class ItemType { sshServer, emailAccount, website, sshKey, apiToken, cryptoWallet, secureNote };

inline constexpr std::array<ItemType, 7> kAllItemTypes{
    ItemType::sshServer, ItemType::emailAccount, ItemType::website,    ItemType::sshKey,
    ItemType::apiToken,  ItemType::cryptoWallet, ItemType::secureNote,
};

// Names of the types in JSON.
struct ItemTypeWire {
    static QLatin1StringView wire(ItemType type);
    // The type with that wire name; any other text is a secure note.
    static ItemType parse(QStringView text);
};

// How one field of an item is shown and edited.
struct FieldSpec {
    QLatin1StringView key;
    bool secret = false;    // hidden until revealed; editor hides and disables suggestions
    bool mono = false;      // shown in the monospaced secret style
    bool multiline = false; // may span lines
};

// The fields of each type in display order: the one schema that the detail
// view, the editor and the import mapper share.
std::span<const FieldSpec> fieldSpecs(ItemType type);

} // namespace tavlik

/*
 * Maps each item type to its category colour from the theme tokens and to an icon name; sshKey and
 * apiToken share violet. The return after each switch covers a value outside the listed types,
 * which falls back to the note's slate colour and edit_note icon.
 */
#include "ui/theme/category.h"

namespace tavlik {

QColor categoryColor(ItemType type, const TavlikTokens &tokens)
{
    switch (type) {
    case ItemType::sshServer: return tokens.categoryTeal;
    case ItemType::emailAccount: return tokens.categoryIndigo;
    case ItemType::website: return tokens.categoryBlue;
    case ItemType::sshKey: return tokens.categoryViolet;
    case ItemType::apiToken: return tokens.categoryViolet;
    case ItemType::cryptoWallet: return tokens.categoryMagenta;
    case ItemType::secureNote: return tokens.categorySlate;
    }
    return tokens.categorySlate;
}

QString categoryIcon(ItemType type)
{
    switch (type) {
    case ItemType::sshServer: return QStringLiteral("terminal");
    case ItemType::emailAccount: return QStringLiteral("mail");
    case ItemType::website: return QStringLiteral("language");
    case ItemType::sshKey: return QStringLiteral("key");
    case ItemType::apiToken: return QStringLiteral("confirmation_number");
    case ItemType::cryptoWallet: return QStringLiteral("account_balance_wallet");
    case ItemType::secureNote: return QStringLiteral("edit_note");
    }
    return QStringLiteral("edit_note");
}

} // namespace tavlik

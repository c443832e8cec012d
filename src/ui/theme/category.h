#pragma once

#include "core/vault/item_type.h"
#include "ui/theme/tokens.h"

#include <QColor>
#include <QString>

namespace tavlik {

// The colour and icon of an item type; the label is `categoryLabel` in
// l10n/texts.h.
QColor categoryColor(ItemType type, const TavlikTokens &tokens);
// The icon name: terminal prompt, envelope, globe, key, ticket, wallet, note
// with pencil.
QString categoryIcon(ItemType type);

} // namespace tavlik

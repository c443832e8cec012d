#pragma once

// How items appear in lists: the one-line subtitle and the search rule that
// the vault list, the health report and the CLI share.

#include "core/vault/item_data.h"

namespace tavlik {

// The row subtitle of an item by its type ("user@host:2222",
// "user · example.com", …); "" for a secure note. Never a secret.
QString itemSubtitle(const ItemData &item);

// Whether the item matches a search text: the text trimmed and lower-cased is
// empty, or is found in the lower-cased name or in one of "host",
// "username", "url", "email", "service", "network". No secret is searched.
bool itemMatchesQuery(const ItemData &item, const QString &query);

} // namespace tavlik

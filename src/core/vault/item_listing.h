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

// What the item menu and Ctrl+Shift+C copy as the account: "username" when
// the item has that field (even empty), else "email", else "".
QString accountText(const ItemData &item);
// What Ctrl+C and "Copy password" copy: the first present field of
// "password", "token", "pin"; "" when none is present.
QString secretText(const ItemData &item);

// The command that opens an SSH server item: "ssh", "-p <port>" unless the
// port is empty or "22", and "user@host" (or the host alone). "" without a
// host. The text is meant to be pasted into a shell and the values may come
// from an imported file, so a value with any character outside
// [A-Za-z0-9@._:+-] is single-quoted, and "--" comes before a target that
// begins with "-" (it would be read as an option).
QString sshCommand(const ItemData &item);

} // namespace tavlik

#pragma once

// Item actions shared by the vault list's menu, its shortcuts and the detail
// view: each says what failed instead of losing it.

#include <QCoroTask>
#include <QString>

class QWidget;

namespace tavlik {

class AppScope;

enum class ItemRemoval {
    toTrash,         // "Delete": to the trash, after typing the name
    purge,           // "Delete permanently", titled with the item's name (the list's menu)
    purgeFromDetail, // the same, titled "Delete permanently" (the detail view)
};

// Asks for the item's name, then deletes or purges it. True when done;
// false when the item is gone already, the person did not confirm, or the
// operation failed (then a message says so).
QCoro::Task<bool> confirmAndRemove(AppScope &scope, QWidget *host, QString id, ItemRemoval removal);

// Restores a trashed item; false (with a message) when it failed.
QCoro::Task<bool> restoreFromTrash(AppScope &scope, QString id);

// Asks for the master password before a recovery phrase shows; true when
// it was given and right (a wrong one is said on the message bar).
QCoro::Task<bool> confirmForRecoveryPhrase(AppScope &scope, QWidget *host);

// Inverts the favourite flag and saves, not waited for.
void toggleFavorite(AppScope &scope, const QString &id);

} // namespace tavlik

#pragma once

#include "core/app_model/app_model.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

namespace tavlik {

class AppScope;

// A new recovery kit: the master password first, then the kit screen with a
// prepared kit that becomes the vault's only once it was printed, saved or
// confirmed (until then the old kit keeps working). A wrong password is said
// on the message bar; cancelling does nothing. Returns whether the kit screen
// opened.
QCoro::Task<bool> openNewKit(AppScope &scope, QPointer<QWidget> host);

// The first half: the master password, then a kit prepared in memory
// (nothing saved, nothing sent). Nothing when cancelled, when the password
// is wrong (said on the message bar) or when `host` went meanwhile.
QCoro::Task<std::optional<PreparedKit>> askPreparedKit(AppScope &scope, QPointer<QWidget> host);

} // namespace tavlik

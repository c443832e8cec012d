#pragma once

#include <QCoroTask>
#include <QString>

namespace tavlik {

inline constexpr char kPolkitUnlockAction[] = "org.tavlik.unlock";

// The system authentication prompt through polkit: asks the authority to
// authorise our action for this process, letting it show its dialog (the
// user's own password, a fingerprint where PAM offers one). False when the
// user refuses, when polkit or the action is not installed, or on any error.
QCoro::Task<bool> polkitAuthenticate(QString reason);

} // namespace tavlik

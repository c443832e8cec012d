#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

namespace tavlik {

class AppScope;

// The sync service address as a dialog over `host`: the address (empty for
// the build's), kept only when it is https, or http to this computer (else
// the message bar says so and the dialog stays). Shared by the settings and
// the adopt screen's "Advanced" part.
QCoro::Task<> editServerAddress(AppScope &scope, QPointer<QWidget> host);

} // namespace tavlik

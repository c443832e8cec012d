#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace tavlik {

class AppScope;

// A list of choices, the current one checked: a dialog titled `title` over
// `host` from 840 wide, else a bottom sheet. The chosen value, or nothing
// when dismissed. The layer is named `name`, each option `prefix` + value.
QCoro::Task<std::optional<int>> pickChoice(AppScope &scope, QWidget *host, QString name, QString prefix,
                                           std::function<QString()> title, QList<int> values,
                                           std::function<QString(int)> label, int current);

} // namespace tavlik

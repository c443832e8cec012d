#pragma once

#include <QString>
#include <QStringView>

#include <initializer_list>
#include <utility>

namespace tavlik {

// Replaces each "{name}" of `pattern` by its value in one pass, so a value
// that itself contains "{…}" is inserted unchanged. Unknown names stay.
QString fillMessage(const QString &pattern, std::initializer_list<std::pair<QStringView, QString>> values);

} // namespace tavlik

#pragma once

#include <QHash>
#include <QString>
#include <QUrl>

namespace tavlik {

// A link's query decoded as an HTML form, the reverse of recoveryLink(): split
// on "&" and "=", "+" to a space, then each name and value percent-decoded, in
// that order, so that an encoded "+", "&" or "=" stays in its value. The first
// of a repeated name counts. Callers bound the link's length first.
QHash<QString, QString> formParameters(const QUrl &link);

} // namespace tavlik

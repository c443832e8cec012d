/*
 * Decodes a URL's form-encoded query into a name-to-value hash.
 */
#include "core/recovery_link_query.h"

namespace tavlik {

QHash<QString, QString> formParameters(const QUrl &link)
{
    const auto decode = [](QByteArray part) {
        part.replace('+', ' ');
        return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
    };
    QHash<QString, QString> parameters;
    for (const QByteArray &pair : link.query(QUrl::FullyEncoded).toUtf8().split('&')) {
        // With no "=" the index is −1. left(−1) then yields the whole pair as the name, and the
        // value is a null string.
        const qsizetype equals = pair.indexOf('=');
        const QString name = decode(pair.left(equals));
        if (!parameters.contains(name))
            parameters.insert(name, equals < 0 ? QString() : decode(pair.mid(equals + 1)));
    }
    return parameters;
}

} // namespace tavlik

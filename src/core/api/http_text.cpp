/*
 * Decodes an HTTP body to text from its Content-Type value. The media type and any charset
 * parameter are parsed out, and a fallback is chosen when none is declared; a stateless Qt decoder
 * then refuses an unknown charset or bytes that do not decode.
 */
#include "core/api/http_text.h"

#include <QList>
#include <QStringDecoder>

namespace tavlik {

std::optional<QString> decodeBodyText(const QByteArray &body, const QByteArray &contentType)
{
    QByteArray mimeType;
    QByteArray charset;
    const QList<QByteArray> parts = contentType.split(';');
    if (!parts.isEmpty())
        mimeType = parts.first().trimmed().toLower();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts[i].trimmed();
        // The parameter name matches in any case, and every quote is stripped from the value, so
        // `Charset="UTF-8"` gives UTF-8.
        if (parameter.toLower().startsWith("charset="))
            charset = parameter.mid(8).trimmed().replace('"', "");
    }
    if (charset.isEmpty())
        charset = mimeType == "application/json" ? QByteArray("utf-8") : QByteArray("iso-8859-1");

    QStringDecoder decoder(charset.constData(), QStringDecoder::Flag::Stateless);
    if (!decoder.isValid())
        return std::nullopt;
    QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace tavlik

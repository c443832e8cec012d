#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tavlik {

// The text of an HTTP body: UTF-8 for "application/json" without a charset,
// the declared charset when there is one, Latin-1 otherwise. Nothing when the
// charset is unknown or the bytes do not decode.
std::optional<QString> decodeBodyText(const QByteArray &body, const QByteArray &contentType);

} // namespace tavlik

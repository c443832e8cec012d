#pragma once

#include "core/clock.h"
#include "core/errors.h"

#include <QByteArray>
#include <QString>

namespace tavlik {

// "missing secret", "empty secret" or "invalid base32".
class TotpException : public TypedError {
public:
    explicit TotpException(QString message) : TypedError(QStringLiteral("TotpException"), std::move(message)) {}
    const QString &message() const { return field(); }
};

struct TotpCode {
    QString code;      // six digits, zero-padded
    int remaining = 0; // seconds left in this step, 1 … 30
    int period = 30;

    // "123 456" for a six-digit code, the code itself otherwise.
    QString grouped() const;
};

// RFC 4648 base32, forgiving case, blanks, "-" and trailing "=" padding.
QByteArray base32Decode(const QString &text);
// RFC 4648 base32 without padding.
QString base32Encode(const QByteArray &bytes);

// The key to store: an otpauth link's "secret" parameter, or the typed key
// upper-cased without blanks and hyphens. Throws TotpException when it does
// not decode.
QString normalizeTotpSecret(const QString &input);

// The current RFC 6238 code (HMAC-SHA1, 30-second steps, six digits).
TotpCode totpNow(const QString &key, const Clock &clock = systemClock());

// RFC 4226 HOTP with six digits.
QString _hotp(const QByteArray &key, quint64 counter);

} // namespace tavlik

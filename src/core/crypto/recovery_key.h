#pragma once

#include "core/crypto/bytes.h"
#include "core/errors.h"

#include <QString>

namespace tavlik {

class RecoveryKeyFormatException : public TypedError {
public:
    explicit RecoveryKeyFormatException(QString message)
        : TypedError(QStringLiteral("RecoveryKeyFormatException"), std::move(message))
    {}
    const QString &message() const { return field(); }
};

inline constexpr qsizetype kRecoveryKeyLength = 32;

// 32 fresh random bytes.
SecretBytes newRecoveryKey();

// Crockford base32, 52 symbols in 13 groups of four joined by "-". Throws
// InvalidArgument unless the key is 32 bytes.
QString formatRecoveryKey(QByteArrayView key);

// Forgives case, blanks, "-" and "_", and O/I/L typed for 0/1. Throws
// RecoveryKeyFormatException.
SecretBytes parseRecoveryKey(const QString &text);

} // namespace tavlik

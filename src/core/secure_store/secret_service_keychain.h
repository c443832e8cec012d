#pragma once

#include "core/secure_store/keychain.h"

namespace tavlik {

// The desktop's Secret Service (GNOME Keyring, KWallet…) through QtKeychain,
// with entries filed under the service name "Tavlik". Never falls back to
// storing values in the clear.
class SecretServiceKeychain final : public Keychain {
public:
    KeychainJob *read(const QString &key) override;
    KeychainJob *write(const QString &key, const QString &value) override;
    KeychainJob *remove(const QString &key) override;
};

} // namespace tavlik

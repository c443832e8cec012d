/*
 * Defines the error types' constructors and maps each StateCode to its wire text, which StateError
 * also uses as its what() message.
 */
#include "core/errors.h"

namespace tavlik {

// what_ is built from toString() during construction, which works because name_ and field_ are
// declared, and so initialised, before what_. what() then returns a pointer into this buffer for
// as long as the exception lives.
TypedError::TypedError(QString name, QString field)
    : name_(std::move(name)),
      field_(std::move(field)),
      what_(toString().toUtf8())
{}

TypeError::TypeError(const QString &message) : std::runtime_error(message.toStdString()) {}

InvalidArgument::InvalidArgument(const QString &message) : std::invalid_argument(message.toStdString()) {}

FormatError::FormatError(const QString &message) : std::runtime_error(message.toStdString()) {}

IoError::IoError(const QString &message) : std::runtime_error(message.toStdString()) {}

QString stateCodeText(StateCode code)
{
    switch (code) {
    case StateCode::noVault: return QStringLiteral("no vault");
    case StateCode::locked: return QStringLiteral("locked");
    case StateCode::readOnly: return QStringLiteral("read_only");
    case StateCode::throttled: return QStringLiteral("throttled");
    case StateCode::recoveryKeyWrong: return QStringLiteral("recovery_key_wrong");
    case StateCode::noRecovery: return QStringLiteral("no_recovery");
    case StateCode::kitStale: return QStringLiteral("kit_stale");
    case StateCode::vaultExists: return QStringLiteral("vault_exists");
    case StateCode::accountUnavailable: return QStringLiteral("account_unavailable");
    }
    // This is reached only for a value outside the enumerators, such as an integer cast to
    // StateCode.
    return QStringLiteral("unknown");
}

StateError::StateError(StateCode code) : std::runtime_error(stateCodeText(code).toStdString()), code_(code) {}

} // namespace tavlik
